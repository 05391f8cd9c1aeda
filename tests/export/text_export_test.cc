/*
 * Checks the text exports: CSV field quoting, message and WhatsApp transcripts, and the message,
 * WhatsApp and contacts tables. Each writer is called on a temporary path and the file is read
 * back and compared byte for byte. Every file starts with a UTF-8 byte order mark and ends its
 * lines with CRLF, and deleted records are marked in both transcripts and tables.
 */
#include "export/text_export.h"

#include <string>

#include <gtest/gtest.h>

#include "core/text.h"
#include "export_test_util.h"

namespace salvora {
namespace {

using testing::ReadFile;
using testing::TempFolder;

// The UTF-8 byte order mark expected at the start of every file, even one that holds no records.
constexpr char kBom[] = "\xEF\xBB\xBF";

// A field is quoted only when it holds a comma, a quote or a line break, and quotes inside are
// doubled. Any line ending (\n, \r\n or a lone \r) becomes \r\n. Empty and non-ASCII fields stay
// bare.
TEST(TextExportTest, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    std::u16string_view in;
    const char* out;
  } cases[] = {
      {u"plain", "plain"},
      {u"", ""},
      {u"a,b", "\"a,b\""},
      {u"say \"hi\"", "\"say \"\"hi\"\"\""},
      {u"two\nlines", "\"two\r\nlines\""},
      {u"crlf\r\nkept", "\"crlf\r\nkept\""},
      {u"cr\ronly", "\"cr\r\nonly\""},
      {u"Zoë", "Zoë"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(CsvField(c.in), c.out);
  }
}

TEST(TextExportTest, MessageTranscriptAlignsLabelsAndUsesCrLf) {
  TempFolder tmp;
  MessageMap messages;
  MessageRecord sent;
  sent.handleId = 4;
  sent.isFromMe = 1;
  sent.contactName = u"Ann";
  sent.address = u"555-12-12";
  sent.date = u"2015-03-07 09:05:02";
  sent.text = u"Line one\nline two";
  // The copy shares handle 4 and the address, so both messages belong to one conversation.
  MessageRecord got = sent;
  got.isFromMe = 0;
  got.contactName = u"Unknown";
  got.text = u"ok";
  messages[4] = {sent, got};
  auto path = tmp.path() / "Message" / "Ann-1" / "Ann(555-12-12).txt";
  ASSERT_EQ(WriteMessageTranscript(sent, messages, path), 0);
  // Labels are right-aligned to 11 characters. A sent message shows "To: name(address)", while a
  // received one shows "From:" with the address only, dropping "Unknown". The embedded newline
  // becomes \r\n, and each message ends with a blank line.
  EXPECT_EQ(ReadFile(path), std::string(kBom) +
                                "        To: Ann(555-12-12)\r\n"
                                "      Data: 2015-03-07 09:05:02\r\n"
                                "   Content: Line one\r\nline two\r\n"
                                "\r\n"
                                "      From: 555-12-12\r\n"
                                "      Data: 2015-03-07 09:05:02\r\n"
                                "   Content: ok\r\n"
                                "\r\n");
  MessageRecord lonely = sent;
  lonely.handleId = 5;
  // Handle 5 has no messages in the map, so the file holds only the BOM.
  ASSERT_EQ(WriteMessageTranscript(lonely, messages, tmp.path() / "empty.txt"), 0);
  EXPECT_EQ(ReadFile(tmp.path() / "empty.txt"), kBom);
}

TEST(TextExportTest, WhatsAppTranscriptAndTable) {
  TempFolder tmp;
  ChatMap chats;
  ChatRecord got;
  got.chatId = 9;
  got.senderName = u"Unknown";
  got.pushName = u"Ann";
  got.date = u"2015-03-07 09:05:02";
  got.text = u"one, two";
  ChatRecord sent = got;
  sent.isFromMe = 1;
  sent.senderName = u"Me";
  sent.pushName = u"";
  sent.text = u"a \"quote\"\nand a line";
  chats[9] = {got, sent};

  ASSERT_EQ(WriteWhatsAppTranscript(got, chats, tmp.path() / "c.txt"), 0);
  std::string transcript = ReadFile(tmp.path() / "c.txt");
  // A received message's "From" shows the pushName, Ann, rather than the senderName "Unknown".
  const std::string first = std::string(kBom) + "      From: Ann\r\n";
  EXPECT_EQ(transcript.substr(0, first.size()), first);
  EXPECT_NE(transcript.find("        To: Me()\r\n"), std::string::npos);

  ASSERT_EQ(WriteWhatsAppTable(got, chats, tmp.path() / "c.csv"), 0);
  // Type is "Received" or "Send", and the Name/Phone column takes the pushName, Ann for one and
  // empty for the other. The second row shows doubled quotes and a CRLF inside a quoted field.
  EXPECT_EQ(ReadFile(tmp.path() / "c.csv"),
            std::string(kBom) +
                "Chats,Name/Phone,Date,Type,Content,Deleted\r\n"
                "Unknown,Ann,2015-03-07 09:05:02,Received,\"one, two\",No\r\n"
                "Me,,2015-03-07 09:05:02,Send,\"a \"\"quote\"\"\r\nand a line\",No\r\n");

  ChatRecord other = got;
  other.chatId = 10;
  // Chat 10 is not in the map, so the table has only its header.
  ASSERT_EQ(WriteWhatsAppTable(other, chats, tmp.path() / "empty.csv"), 0);
  EXPECT_EQ(ReadFile(tmp.path() / "empty.csv"),
            std::string(kBom) + "Chats,Name/Phone,Date,Type,Content,Deleted\r\n");
}

TEST(TextExportTest, MessagesTableListsEveryMessageOfTheExportedConversations) {
  TempFolder tmp;
  MessageMap messages;
  MessageRecord a;
  a.handleId = 1;
  a.contactName = u"Ann, Jr.";
  a.address = u"555";
  a.date = u"2015-01-01 00:00:00";
  a.text = u"hi";
  MessageRecord b = a;
  b.isFromMe = 1;
  b.text = u"yo";
  MessageRecord c = a;
  c.handleId = 2;
  messages[1] = {a, b};
  messages[2] = {c};
  // The one pointer given is b, the last message of handle 1. Both a and b of that conversation
  // are listed, while c of handle 2 is not.
  ASSERT_EQ(WriteMessagesTable({&messages[1].back()}, messages, tmp.path() / "sms.csv"), 0);
  EXPECT_EQ(ReadFile(tmp.path() / "sms.csv"),
            std::string(kBom) +
                "Contact,Address,Date,Direction,Text,Deleted\r\n"
                "\"Ann, Jr.\",555,2015-01-01 00:00:00,Received,hi,No\r\n"
                "\"Ann, Jr.\",555,2015-01-01 00:00:00,Sent,yo,No\r\n");
}

TEST(TextExportTest, ContactsTableFillsFourPhoneAndEmailColumns) {
  // The header has 18 names and ends with a comma before CRLF, as every row does.
  EXPECT_EQ(ContactsTableHeader(),
            "Name,PhoneOne,PhoneTwo,PhoneThree,PhoneFour,EmailOne,EmailTwo,EmailThree,EmailFour,"
            "Address,Url,Social,Company,Department,Job Title,Birthday,Note,Deleted,\r\n");
  ContactRecord c;
  c.name = u"Ann";
  c.phone = u"1\n2";
  c.url = u"u";
  c.organization = u"Org, Inc";
  // The phone is split on '\n' into PhoneOne and PhoneTwo. The organization holds a comma, so it
  // is quoted.
  EXPECT_EQ(ContactsTableRow(c), "Ann,1,2,,,,,,,,u,,\"Org, Inc\",,,,,No,\r\n");
  c.phone = u"1\n2\n3\n4\n5\n6";
  c.email = u"a@x";
  // With six numbers, the first three fill their own columns. The remaining 4, 5 and 6 are joined
  // with CRLF in PhoneFour, which is therefore quoted.
  EXPECT_EQ(ContactsTableRow(c), "Ann,1,2,3,\"4\r\n5\r\n6\",a@x,,,,,u,,\"Org, Inc\",,,,,No,\r\n");

  TempFolder tmp;
  // The file is exactly the BOM, then the header, then one row per contact.
  ASSERT_EQ(WriteContactsTable({&c}, tmp.path() / "Contacts.csv"), 0);
  EXPECT_EQ(ReadFile(tmp.path() / "Contacts.csv"),
            std::string(kBom) + ContactsTableHeader() + ContactsTableRow(c));
}

// Every text file marks a deleted record: the transcripts put "[deleted] " before its
// content, the tables say "Yes" in their last column, "Deleted" (a live record says "No").
TEST(TextExportTest, DeletedRecordsAreMarked) {
  TempFolder tmp;
  MessageMap messages;
  MessageRecord m;
  m.handleId = 1;
  m.address = u"555";
  m.date = u"2015-01-01 00:00:00";
  m.text = u"gone";
  m.isDeleted = 1;
  MessageRecord live = m;
  live.text = u"here";
  live.isDeleted = 0;
  messages[1] = {m, live};
  ChatMap chats;
  ChatRecord c;
  c.chatId = 2;
  c.pushName = u"Ann";
  c.date = m.date;
  c.text = u"gone";
  c.isDeleted = 1;
  chats[2] = {c};
  ContactRecord contact;
  contact.name = u"Bo";
  contact.isDeleted = 1;

  ASSERT_EQ(WriteMessageTranscript(m, messages, tmp.path() / "m.txt"), 0);
  ASSERT_EQ(WriteWhatsAppTranscript(c, chats, tmp.path() / "c.txt"), 0);
  ASSERT_EQ(WriteWhatsAppTable(c, chats, tmp.path() / "c.csv"), 0);
  ASSERT_EQ(WriteMessagesTable({&m}, messages, tmp.path() / "sms.csv"), 0);
  struct Case {
    const char* file;
    std::string expected;  // a piece of the file
  };
  const Case cases[] = {
      {"m.txt", "   Content: [deleted] gone\r\n"},
      {"m.txt", "   Content: here\r\n"},
      {"c.txt", "   Content: [deleted] gone\r\n"},
      {"c.csv", ",2015-01-01 00:00:00,Received,gone,Yes\r\n"},
      {"sms.csv", ",555,2015-01-01 00:00:00,Received,gone,Yes\r\n"},
      {"sms.csv", ",555,2015-01-01 00:00:00,Received,here,No\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.file) + ": " + k.expected);
    EXPECT_NE(ReadFile(tmp.path() / k.file).find(k.expected), std::string::npos);
  }
  // A deleted contact with only a name has every other column empty and "Yes" under Deleted.
  EXPECT_EQ(ContactsTableRow(contact), "Bo,,,,,,,,,,,,,,,,,Yes,\r\n");
}

}  // namespace
}  // namespace salvora
