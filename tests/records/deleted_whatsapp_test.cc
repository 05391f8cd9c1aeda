// Deleted WhatsApp messages: carved rows joined to their chat sessions, live or carved, and
// the messages deleted for everyone.
#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/date_text.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "records/deleted_whatsapp.h"
#include "records/whatsapp_extractor.h"
#include "records_test_env.h"
#include "support/sample_databases.h"

namespace salvora {
namespace {

using testing::TempDir;

// Dates are Apple seconds, counted from 2001. The tests turn them into text by adding
// kAppleEpochOffset and truncating, so kT + 30.5 is read back as kT + 30.
constexpr double kT = 700000000;  // seconds since 2001

// The error text is copied before sqlite3_free releases it, and the database is closed before the
// final assertion. That way a failing statement still leaves no open handle, and the assertion
// prints SQLite's own message.
void Exec(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// Chat 1 is one-to-one with Ann, chat 2 is the group Friends with members Bob and Cy, and chat 3
// is the chat that kDelete removes along with message 6.
sample::WhatsAppData Store() {
  sample::WhatsAppData data;
  data.chats = {{1, "15550100001@s.whatsapp.net", "Ann", false},
                {2, "120363000000000002@g.us", "Friends", true},
                {3, "15550100007@s.whatsapp.net", "Gone chat", false}};
  data.members = {{1, 2, "15550100002@s.whatsapp.net", "Bob"},
                  {2, 2, "15550100003@s.whatsapp.net", "Cy"}};
  // The message type defaults to 0. Only message 7 passes 14, with no text, and is then listed as
  // deleted with the text "This message was deleted".
  auto msg = [](int64_t pk, int64_t chat, bool mine, double date, sample::OptText push,
                sample::OptText text, int type = 0) {
    sample::WaMessage m;
    m.pk = pk;
    m.chat = chat;
    m.is_from_me = mine;
    m.date = date;
    m.push_name = std::move(push);
    m.text = std::move(text);
    m.message_type = type;
    return m;
  };
  data.messages = {
      msg(1, 1, false, kT + 10, "+15550100001", "hello"),
      msg(2, 1, true, kT + 5, std::nullopt, "deleted hi"),
      msg(3, 1, false, kT + 12, "+15550100001", "in between"),
      msg(4, 2, false, kT + 20, "+15550100003", "group gone"),
      msg(5, 2, true, kT + 60, std::nullopt, "group live"),
      msg(6, 3, false, kT + 30.5, "+15550100007", "in a gone chat"),
      msg(7, 1, false, kT + 40, "+15550100001", std::nullopt, 14),  // deleted for everyone
      msg(8, 1, false, kT + 50, "+15550100001", "edited"),
  };
  // Index 5 is message 6. Its from_jid is what the carved row in the removed chat 3 yields as
  // memberJids (checked at the end of the first test).
  data.messages[5].from_jid = "15550100007@s.whatsapp.net";
  return data;
}

// 8 is edited in place, which leaves its older image in free space (first: its new cell
// would take the space of a row deleted before). 2, 4 and 6 are deleted one by one
// (freeblocks, which keep no Z_PK), 6 with its whole chat (whose row keeps no Z_PK either).
constexpr const char* kDelete =
    "PRAGMA secure_delete=OFF;"
    "UPDATE ZWAMESSAGE SET ZTEXT = 'edited into a much longer text than before' WHERE Z_PK = 8;"
    "DELETE FROM ZWAMESSAGE WHERE Z_PK IN (2, 4, 6);"
    "DELETE FROM ZWACHATSESSION WHERE Z_PK = 3;";

// One expected listed row. A messageId of 0 is not compared, since carved freeblocks lose their
// Z_PK.
struct Listed {
  int32_t messageId;  // 0: may be lost
  int32_t chatId;
  int32_t isDeleted;
  const char16_t* text;
  const char16_t* sender;
  const char16_t* chatName;
};

TEST(DeletedWhatsAppTest, CarvedMessagesJoinTheirChatsMarkedDeleted) {
  TempDir dir;
  const std::string path = dir.File("ChatStorage.sqlite");
  ASSERT_EQ(sample::WriteWhatsAppDb(path, Store()), 0);
  Exec(path, kDelete);

  // Without carving, only live rows with text appear. With carving, deleted messages 2, 4 and 6
  // come back with isDeleted 1, and so does 7. The older image of message 8 adds no row.
  struct Case {
    bool carving;
    std::vector<Listed> expected;  // chats in key order, each in date order
  };
  const Case kCases[] = {
      {false,
       {{1, 1, 0, u"hello", u"Ann", u"Ann"},
        {3, 1, 0, u"in between", u"Ann", u"Ann"},
        {8, 1, 0, u"edited into a much longer text than before", u"Ann", u"Ann"},
        {5, 2, 0, u"group live", u"Me", u"Friends"}}},
      {true,
       {{0, 1, 1, u"deleted hi", u"Me", u"Ann"},
        {1, 1, 0, u"hello", u"Ann", u"Ann"},
        {3, 1, 0, u"in between", u"Ann", u"Ann"},
        {7, 1, 1, u"This message was deleted", u"Ann", u"Ann"},
        {8, 1, 0, u"edited into a much longer text than before", u"Ann", u"Ann"},
        {0, 2, 1, u"group gone", u"Cy", u"Friends"},
        {5, 2, 0, u"group live", u"Me", u"Friends"},
        {0, 3, 1, u"in a gone chat", u"Gone chat", u"Gone chat"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.carving);
    WhatsAppExtractor extractor;
    // The carve source here is the live file itself, whose free space holds what kDelete removed.
    if (c.carving) extractor.SetCarveSource({path, {}});
    ChatMap chats;
    ASSERT_EQ(extractor.Run(path, chats), kOk);
    std::vector<const ChatRecord*> listed;
    // ChatMap iterates in key order, so flattening it gives chats by key and each chat's messages
    // in the order the extractor stored them.
    for (const auto& [key, list] : chats) {
      for (const ChatRecord& m : list) {
        EXPECT_EQ(key, m.chatId);
        listed.push_back(&m);
      }
    }
    ASSERT_EQ(listed.size(), c.expected.size());
    for (size_t i = 0; i < listed.size(); ++i) {
      const ChatRecord& m = *listed[i];
      const Listed& e = c.expected[i];
      SCOPED_TRACE(Utf16ToUtf8(m.text));
      if (e.messageId != 0) {
        EXPECT_EQ(m.messageId, e.messageId);
      }
      EXPECT_EQ(m.chatId, e.chatId);
      EXPECT_EQ(m.isDeleted, e.isDeleted);
      EXPECT_EQ(m.text, e.text);
      EXPECT_EQ(m.senderName, e.sender);
      EXPECT_EQ(m.chatName, e.chatName);
    }
    const DeletionReport& report = extractor.status().deletion;
    // examined is true only when a carve source was read. recovered counts the four rows with
    // isDeleted 1: messages 2, 4, 6 and 7.
    EXPECT_EQ(report.examined, c.carving);
    EXPECT_EQ(report.recovered, c.carving ? 4 : 0);
    EXPECT_EQ(report.contentGone, 0);
    if (!c.carving) continue;
    EXPECT_FALSE(report.freeSpaceZeroed);
    // Message 6 was dated kT + 30.5, and the half second is dropped when the date is turned into
    // text.
    EXPECT_EQ(chats[3][0].date, LocalDateText(static_cast<int64_t>(kT + 30) + kAppleEpochOffset));
    EXPECT_EQ(chats[3][0].memberJids, u"15550100007@s.whatsapp.net");
    // The group's member names follow the order of its member rows: Bob, then Cy.
    EXPECT_EQ(chats[2][0].memberNames, u"Bob,Cy");
  }
}

// Neither a file of 3000 'Z' bytes nor a path that does not exist can be carved. Run still returns
// kOk and keeps every live row.
TEST(DeletedWhatsAppTest, ABadCarveSourceKeepsTheLiveMessages) {
  TempDir dir;
  const std::string path = dir.File("ChatStorage.sqlite");
  ASSERT_EQ(sample::WriteWhatsAppDb(path, Store()), 0);
  testing::WriteBytes(dir.File("garbage"), std::string(3000, '\x5a'));
  for (const std::string& source : {dir.File("garbage"), dir.File("missing")}) {
    SCOPED_TRACE(source);
    WhatsAppExtractor extractor;
    extractor.SetCarveSource({source, {}});
    ChatMap chats;
    ASSERT_EQ(extractor.Run(path, chats), kOk);
    // Every live message with text; 7 is still marked, since the live store says so.
    EXPECT_EQ(chats[1].size(), 5u);
    EXPECT_EQ(chats[2].size(), 2u);
    EXPECT_EQ(chats[3].size(), 1u);
    EXPECT_FALSE(extractor.status().deletion.examined);
    // recovered is 1 because message 7 alone is marked deleted by the live store, even though
    // nothing was examined.
    EXPECT_EQ(extractor.status().deletion.recovered, 1);
  }
}

// WhatsAppDateText truncates toward zero rather than rounding. 700000000.9 gives second 700000000,
// -0.5 gives second 0 (the epoch itself), and NULL gives an empty text.
TEST(DeletedWhatsAppTest, CarvedDatesReadAsTheLiveColumnText) {
  struct Case {
    SqlValue value;
    std::u16string text;
  };
  const Case kCases[] = {
      {{SqlValue::Kind::kInteger, 700000000}, LocalDateText(700000000 + kAppleEpochOffset)},
      {{SqlValue::Kind::kReal, 0, 700000000.9}, LocalDateText(700000000 + kAppleEpochOffset)},
      {{SqlValue::Kind::kReal, 0, -0.5}, LocalDateText(kAppleEpochOffset)},
      {{SqlValue::Kind::kNull}, u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value.real);
    EXPECT_EQ(WhatsAppDateText(c.value), c.text);
  }
}

}  // namespace
}  // namespace salvora
