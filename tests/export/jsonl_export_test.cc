// JSON Lines of records: escaping, one object per line, every field under its code name.
#include "export/jsonl_export.h"

#include <string>

#include <gtest/gtest.h>

namespace salvora {
namespace {

// The output starts as "prefix:" so the check also proves AppendJsonString only appends and leaves
// earlier bytes alone. Each case pairs UTF-16 input with the exact JSON literal expected, quotes
// included.
TEST(JsonlExportTest, StringsAreEscapedAndAlwaysValidUtf8) {
  struct Case {
    std::u16string text;
    std::string json;
  };
  const Case cases[] = {
      {u"", "\"\""},
      {u"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {u"a\nb\r\tc\b\f", "\"a\\nb\\r\\tc\\b\\f\""},
      {std::u16string(u"x\0y", 3) + u"\x1f", "\"x\\u0000y\\u001f\""},
      {u"line\u2028para\u2029", "\"line\\u2028para\\u2029\""},
      {u"caf\u00e9 \U0001F600", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      // Unpaired surrogates (high alone, low alone, high at the end) become U+FFFD.
      {u"a\xd800"
       u"b\xdc00"
       u"c\xd83d",
       "\"a\xef\xbf\xbd"
       "b\xef\xbf\xbd"
       "c\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    // Labels a failing check with the expected JSON, so it is clear which case broke.
    SCOPED_TRACE(c.json);
    std::string out = "prefix:";
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, "prefix:" + c.json);
  }
}

// Every field gets a distinct value, so a missing, renamed or misordered key breaks the exact
// comparison. A negative handleId checks that numbers keep their sign.
TEST(JsonlExportTest, EachRecordIsOneLineWithEveryField) {
  MessageRecord message;
  message.isDeleted = 1;
  message.isFromMe = 0;
  message.rowId = 7;
  message.handleId = -3;
  message.date = u"2023-05-01 10:00:00";
  message.address = u"+1 555, a@b.c";
  message.contactName = u"Team";
  message.text = u"two\nlines";
  // The attachment's fourth member, "/x/p", is left out of the expected line, which has only name,
  // mimeType and storedPath. The check below the comparison confirms that it never appears.
  message.attachments.push_back({u"p.jpg", u"image/jpeg", "~/Library/SMS/p.jpg", "/x/p"});
  message.senderAddress = u"+1 555";
  message.senderName = u"Ann";
  ChatRecord chat;
  chat.messageId = 9;
  chat.chatId = 2;
  chat.date = u"2023-05-02 11:00:00";
  chat.senderName = u"Me";
  chat.isFromMe = 1;
  chat.text = u"ok";
  chat.chatName = u"Bob";
  // The expected Contacts line maps these positional values to isDeleted, email, url, phone,
  // organization and name, in that order.
  ContactRecord contact{0, u"e@x", u"http://u", u"1\n2", u"Org", u"Bob"};
  CallRecord call{0, 1, 65, u"2023-05-03 09:00:00", u"+1 555", u"Ann"};
  NoteRecord note{1, u"2023-05-04 08:00:00", u"T", u"body \"q\""};
  // The source paths under "/scratch/" must never reach the output. For the file records, the
  // third argument of JsonlLine supplies the "written" value instead.
  FileRecord file{2048, u"IMG_1.HEIC", "/scratch/abc"};
  AppFileRecord app{10, u"example.app", u"a.png", "/scratch/def"};

  struct Case {
    std::string line;
    std::string expected;
  };
  // The WhatsApp record never sets pushName, memberNames or memberJids, so they appear as empty
  // strings. Its empty attachment list becomes [].
  const Case cases[] = {
      {JsonlLine(CategoryId::Messages, message),
       "{\"category\": \"Messages\", \"isDeleted\": 1, \"isFromMe\": 0, \"rowId\": 7, "
       "\"handleId\": -3, \"date\": \"2023-05-01 10:00:00\", \"address\": \"+1 555, a@b.c\", "
       "\"contactName\": \"Team\", \"text\": \"two\\nlines\", \"attachments\": [{\"name\": "
       "\"p.jpg\", \"mimeType\": \"image/jpeg\", \"storedPath\": \"~/Library/SMS/p.jpg\"}], "
       "\"senderAddress\": \"+1 555\", \"senderName\": \"Ann\"}\n"},
      {JsonlLine(CategoryId::WhatsApp, chat),
       "{\"category\": \"WhatsApp\", \"isDeleted\": 0, \"isFromMe\": 1, \"messageId\": 9, "
       "\"chatId\": 2, \"date\": \"2023-05-02 11:00:00\", \"senderName\": \"Me\", \"text\": "
       "\"ok\", \"pushName\": \"\", \"memberNames\": \"\", \"memberJids\": \"\", \"chatName\": "
       "\"Bob\", \"attachments\": []}\n"},
      {JsonlLine(CategoryId::Contacts, contact),
       "{\"category\": \"Contacts\", \"isDeleted\": 0, \"email\": \"e@x\", \"url\": "
       "\"http://u\", \"phone\": \"1\\n2\", \"organization\": \"Org\", \"name\": \"Bob\"}\n"},
      {JsonlLine(CategoryId::CallHistory, call),
       "{\"category\": \"CallHistory\", \"isDeleted\": 0, \"answered\": 1, \"duration\": 65, "
       "\"date\": \"2023-05-03 09:00:00\", \"address\": \"+1 555\", \"contactName\": "
       "\"Ann\"}\n"},
      {JsonlLine(CategoryId::Notes, note),
       "{\"category\": \"Notes\", \"isDeleted\": 1, \"date\": \"2023-05-04 08:00:00\", "
       "\"title\": \"T\", \"content\": \"body \\\"q\\\"\"}\n"},
      {JsonlLine(CategoryId::CameraRoll, file, u"Camera Roll/IMG_1.jpg"),
       "{\"category\": \"CameraRoll\", \"isDeleted\": 0, \"size\": 2048, \"name\": "
       "\"IMG_1.HEIC\", \"written\": \"Camera Roll/IMG_1.jpg\"}\n"},
      {JsonlLine(CategoryId::AppPhotos, app, u"a.png"),
       "{\"category\": \"AppPhotos\", \"isDeleted\": 0, \"size\": 10, \"appName\": "
       "\"example.app\", \"fileName\": \"a.png\", \"written\": \"a.png\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.line, c.expected);
    // One line: the only line break is the last byte; the source paths never appear.
    EXPECT_EQ(c.line.find('\n'), c.line.size() - 1);
    EXPECT_EQ(c.line.find("/scratch/"), std::string::npos);
    EXPECT_EQ(c.line.find("\"/x/p\""), std::string::npos);
  }
}

}  // namespace
}  // namespace salvora
