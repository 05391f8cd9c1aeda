// The messages category.
#include <set>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "core/date_text.h"
#include "core/result_codes.h"
#include "records/message_extractor.h"
#include "records_test_env.h"
#include "support/sample_databases.h"

namespace salvora {
namespace {

using sample::SmsDate;
using testing::TempDir;

constexpr int64_t kT = 1600000000;  // 2020-09-13 12:26:40 UTC

// Three handles: a number that a contact knows, an e-mail address, an unknown number.
sample::MessagesData Messages() {
  sample::MessagesData data;
  data.handles = {{1, "+15550100001"}, {2, "ann@x.org", "iMessage"}, {3, "+15550100003"}};
  data.chats = {{1, "+15550100001", {}, false, {1}},
                {2, "ann@x.org", {}, false, {2}},
                {3, "group", std::string("Group"), true, {1, 3}}};
  auto msg = [](int64_t rowid, sample::OptText text, int64_t handle, std::optional<int64_t> date,
                std::vector<int64_t> chats, bool fromMe = false) {
    sample::SmsMessage m;
    m.rowid = rowid;
    m.text = std::move(text);
    m.handle_id = handle;
    m.date = date;
    m.chat_rowids = std::move(chats);
    m.is_from_me = fromMe;
    return m;
  };
  data.messages = {
      msg(10, "in seconds", 1, SmsDate(9, kT + 100), {1}),  // 9 digits
      msg(11, "in nanoseconds", 1, SmsDate(12, kT), {1}),   // 18 digits
      msg(12, std::nullopt, 1, SmsDate(12, kT), {1}),       // no text
      msg(13, "", 1, SmsDate(12, kT), {1}),                 // empty text
      msg(14, "no handle", 0, SmsDate(12, kT), {1}),        // handle id 0
      msg(15, "no chat", 2, SmsDate(12, kT), {}),           // in no chat
      msg(16, "mail", 2, SmsDate(12, kT + 5), {2}),
      msg(17, "twice", 3, SmsDate(12, kT + 7), {1, 3}),  // in two chats
      msg(18, "mine", 1, SmsDate(12, kT + 50), {1}, true),
      msg(19, "no date", 3, std::nullopt, {3}),
      msg(20, "mine in the group", 0, SmsDate(12, kT), {3}, true),
  };
  return data;
}

sample::AddressBookData People() {
  sample::AddressBookData book;
  book.people = {{1, "Ann", "Lee", {}, sample::PhoneSpellings("+15550100001"), {}, "ann@x.org"},
                 {2, "Nobody", {}, {}, std::string("+15550100002")}};
  return book;
}

std::vector<int32_t> RowIds(const MessageList& list) {
  std::vector<int32_t> ids;
  for (const MessageRecord& m : list) ids.push_back(m.rowId);
  return ids;
}

TEST(MessageExtractorTest, GroupsNamedMessagesByHandleInDateOrder) {
  struct Case {
    sample::AddressBookLayout layout;
    int code;
  };
  constexpr Case kCases[] = {{sample::AddressBookLayout::kC16Phone, kOk},
                             {sample::AddressBookLayout::kC15Phone, kSqlFailed}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    TempDir dir;
    ASSERT_EQ(sample::WriteMessagesDb(dir.File("sms.db"), 12, Messages()), 0);
    ASSERT_EQ(sample::WriteAddressBookDb(dir.File("ab.db"), 15, c.layout, People()), 0);

    MessageMap map;
    ASSERT_EQ(MessageExtractor(ProgressState{}).Run(dir.File("sms.db"), dir.File("ab.db"), map),
              c.code);
    ASSERT_EQ(map.size(), 4u);
    // The message stored in seconds is 100 s after the one stored in nanoseconds.
    EXPECT_EQ(RowIds(map[1]), (std::vector<int32_t>{11, 18, 10}));
    EXPECT_EQ(map[1][0].date, UtcDateText(kT));
    EXPECT_EQ(map[1][1].isFromMe, 1);
    EXPECT_EQ(map[1][2].date, UtcDateText(kT + 100));
    EXPECT_EQ(map[1][2].text, u"in seconds");
    for (const MessageRecord& m : map[1]) {
      EXPECT_EQ(m.address, u"+15550100001");
      EXPECT_EQ(m.contactName, u"Ann Lee");
      EXPECT_EQ(m.handleId, 1);
      EXPECT_EQ(m.isDeleted, 0);
    }
    // An e-mail handle is its own conversation; an e-mail never names anyone.
    EXPECT_EQ(RowIds(map[2]), (std::vector<int32_t>{16}));
    EXPECT_EQ(map[2][0].contactName, u"");
    // Listed once, with the first of its two chats (one-to-one: keyed by its handle).
    EXPECT_EQ(RowIds(map[3]), (std::vector<int32_t>{17}));
    EXPECT_EQ(map[3][0].contactName, u"");
    // The group chat is one conversation; a NULL date sorts first with an empty date text.
    EXPECT_EQ(RowIds(map[-3]), (std::vector<int32_t>{19, 20}));
    EXPECT_EQ(map[-3][0].date, u"");
  }
}

// Group chats against one-to-one chats. Chat 1 is a group while handle 1 has a one-to-one chat
// of its own, so the key of a group must stay apart from every handle's.
sample::MessagesData GroupChats() {
  sample::MessagesData data;
  data.handles = {{1, "+15550100001"},
                  {2, "ann@x.org", "iMessage"},
                  {3, "+15550100003"},
                  {4, "+15550100004"},
                  {-2, "+15550100666"}};  // a crafted negative ROWID
  data.chats = {{1, "chat1", std::string("Friends \xF0\x9F\x91\xAA"), true, {3, 1}},
                {2, "chat2", std::string(), true, {1, 2, 3}},  // no display name
                {5, "+15550100004", {}, false, {4}},
                {6, "+15550100001", {}, false, {1}},
                {7, "+15550100007", {}, false, {}},  // no member at all
                {8, "+15550100666", {}, false, {-2}}};
  auto msg = [](int64_t rowid, int64_t handle, std::vector<int64_t> chats, bool fromMe) {
    sample::SmsMessage m;
    m.rowid = rowid;
    m.text = "text " + std::to_string(rowid);
    m.handle_id = handle;
    m.date = SmsDate(12, kT + rowid);
    m.chat_rowids = std::move(chats);
    m.is_from_me = fromMe;
    return m;
  };
  data.messages = {msg(101, 0, {1}, true),   msg(102, 1, {1}, false),  msg(103, 3, {1}, false),
                   msg(104, 0, {1}, false),  msg(105, 99, {1}, false), msg(106, 2, {2}, false),
                   msg(107, 0, {5}, true),   msg(108, 1, {6}, false),  msg(109, 0, {7}, true),
                   msg(110, -2, {8}, false), msg(111, 0, {8}, true),   msg(112, 1, {6, 1}, false),
                   msg(113, 3, {2}, true)};
  return data;
}

TEST(MessageExtractorTest, AGroupChatIsOneConversationWithMyMessagesAndNamedSenders) {
  TempDir dir;
  ASSERT_EQ(sample::WriteMessagesDb(dir.File("sms.db"), 12, GroupChats()), 0);
  ASSERT_EQ(sample::WriteAddressBookDb(dir.File("ab.db"), 15, sample::AddressBookLayout::kC16Phone,
                                       People()),
            0);
  MessageMap map;
  ASSERT_EQ(MessageExtractor(ProgressState{}).Run(dir.File("sms.db"), dir.File("ab.db"), map), kOk);

  struct MessageCase {
    int32_t rowId;
    int32_t key;  // 0: not listed
    const char16_t* senderName;
    const char16_t* senderAddress;
  };
  constexpr MessageCase kMessages[] = {
      {101, -1, u"", u""},                     // mine in a group: handle 0, still listed
      {102, -1, u"Ann Lee", u"+15550100001"},  // a received one names its sender
      {103, -1, u"", u"+15550100003"},         // a sender the address book does not know
      {104, 0, u"", u""},                      // received without a handle: nobody sent it
      {105, 0, u"", u""},                      // received from a handle row that is missing
      {106, -2, u"", u"ann@x.org"},
      {107, 4, u"", u""},  // mine with handle 0 in a one-to-one chat: its member's
      {108, 1, u"", u""},  // one-to-one: keyed by the handle as always
      {109, 0, u"", u""},  // mine with handle 0 in a chat without members
      {110, 0, u"", u""},  // a handle key of 0 or below is never a conversation
      {111, 0, u"", u""},  // ... nor is a member with such a ROWID
      {112, -1, u"Ann Lee", u"+15550100001"},  // in two chats: the first (lowest ROWID)
      {113, -2, u"", u""},                     // mine with a handle in a group: no sender
  };
  size_t listed = 0;
  for (const MessageCase& c : kMessages) {
    SCOPED_TRACE(c.rowId);
    int found = 0;
    for (const auto& [key, list] : map) {
      for (const MessageRecord& m : list) {
        if (m.rowId != c.rowId) continue;
        ++found;
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(m.handleId, c.key);
        EXPECT_EQ(m.senderName, c.senderName);
        EXPECT_EQ(m.senderAddress, c.senderAddress);
      }
    }
    EXPECT_EQ(found, c.key != 0 ? 1 : 0);
    listed += static_cast<size_t>(found);
  }
  size_t total = 0;
  for (const auto& [key, list] : map) total += list.size();
  EXPECT_EQ(total, listed);

  struct ConversationCase {
    int32_t key;
    std::vector<int32_t> rowIds;  // date order
    const char16_t* contactName;
    const char16_t* address;
  };
  const ConversationCase kConversations[] = {
      {-2,
       {106, 113},
       u"Ann Lee, ann@x.org, +15550100003",  // members' names, else addresses
       u"+15550100001, ann@x.org, +15550100003"},
      {-1, {101, 102, 103, 112}, u"Friends \U0001F46A", u"+15550100001, +15550100003"},
      {1, {108}, u"Ann Lee", u"+15550100001"},
      {4, {107}, u"", u"+15550100004"},
  };
  ASSERT_EQ(map.size(), std::size(kConversations));
  for (const ConversationCase& c : kConversations) {
    SCOPED_TRACE(c.key);
    ASSERT_EQ(map.count(c.key), 1u);
    EXPECT_EQ(RowIds(map[c.key]), c.rowIds);
    for (const MessageRecord& m : map[c.key]) {
      EXPECT_EQ(m.contactName, c.contactName);
      EXPECT_EQ(m.address, c.address);
      EXPECT_EQ(InGroupChat(m), c.key < 0);
    }
  }
  EXPECT_EQ(map[-1][0].isFromMe, 1);
  EXPECT_EQ(map[4][0].isFromMe, 1);
}

TEST(MessageExtractorTest, AHugeGroupGivesBoundedNames) {
  // Every message of a group carries its name and member list, so a crafted chat of many
  // members must not multiply its size by the number of messages.
  sample::MessagesData data;
  data.chats = {{1, "chat1", {}, true, {}}};
  for (int64_t h = 1; h <= 500; ++h) {
    data.handles.push_back({h, "+1555" + std::to_string(1000000 + h)});
    data.chats[0].handle_rowids.push_back(h);
  }
  sample::SmsMessage m;
  m.rowid = 1;
  m.text = "hello all";
  m.is_from_me = true;
  m.date = SmsDate(12, kT);
  m.chat_rowids = {1};
  data.messages = {m};
  TempDir dir;
  ASSERT_EQ(sample::WriteMessagesDb(dir.File("sms.db"), 12, data), 0);
  MessageMap map;
  (void)MessageExtractor(ProgressState{}).Run(dir.File("sms.db"), dir.File("none"), map);
  ASSERT_EQ(map[-1].size(), 1u);
  const MessageRecord& group = map[-1][0];
  EXPECT_LT(group.contactName.size(), 1100u);
  EXPECT_LT(group.address.size(), 1100u);
  EXPECT_EQ(group.contactName.substr(0, 26), u"+15551000001, +15551000002");
  EXPECT_EQ(group.address.substr(group.address.size() - 3), u", \u2026");
}

TEST(MessageExtractorTest, RawDateLengthPicksTheUnit) {
  TempDir dir;
  // Fractional raw values reach the 14/15-character boundary with valid second counts.
  testing::WriteRawDb(dir.File("sms.db"),
                      "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT);"
                      "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT, is_from_me "
                      "INTEGER, date, handle_id INTEGER);"
                      "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER);"
                      "INSERT INTO handle VALUES (1, '+15550100001');"
                      "INSERT INTO message VALUES (1, 'fourteen', 0, 123456789.1234, 1),"
                      " (2, 'fifteen', 0, 123456789.12345, 1), (3, 'zero', 0, 0, 1),"
                      " (4, 'real flag', '1.9', 999999999, 1);"
                      "INSERT INTO chat_message_join VALUES (1, 1), (1, 2), (1, 3), (1, 4);");
  MessageMap map;
  EXPECT_EQ(MessageExtractor(ProgressState{}).Run(dir.File("sms.db"), dir.File("none"), map),
            SQLITE_CANTOPEN);  // no address book: still grouped, without names
  ASSERT_EQ(map[1].size(), 4u);
  struct Case {
    int32_t rowId;
    const char16_t* date;
  };
  constexpr Case kCases[] = {
      {1, u"2004-11-29 21:33:09"},  // 14 characters: seconds
      {2, u"2001-01-01 00:00:00"},  // 15 characters: nanoseconds
      {3, u"2001-01-01 00:00:00"},  // 0: the start of Apple's clock, UTC
      {4, u"2032-09-09 01:46:39"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rowId);
    bool found = false;
    for (const MessageRecord& m : map[1]) {
      if (m.rowId != c.rowId) continue;
      found = true;
      EXPECT_EQ(m.date, c.date);
      if (c.rowId == 4) {
        EXPECT_EQ(m.isFromMe, 1);  // integer rule on "1.9"
      }
    }
    EXPECT_TRUE(found);
  }
}

struct Reports {
  std::vector<int> seen;
  std::vector<int> answers;  // answer of each call; 0 when the list runs out
  static int Callback(void* self, int percent) {
    auto* r = static_cast<Reports*>(self);
    size_t i = r->seen.size();
    r->seen.push_back(percent);
    return i < r->answers.size() ? r->answers[i] : 0;
  }
};

TEST(MessageExtractorTest, ReportsProgressAndStops) {
  TempDir dir;
  ASSERT_EQ(sample::WriteMessagesDb(dir.File("sms.db"), 12, Messages()), 0);
  ASSERT_EQ(sample::WriteAddressBookDb(dir.File("ab.db"), 15, sample::AddressBookLayout::kC16Phone,
                                       People()),
            0);
  struct Case {
    std::vector<int> answers;
    std::vector<int> seen;
    int code;
    size_t conversations;
  };
  const Case kCases[] = {
      {{}, {22, 22, 30}, kOk, 4},
      {{2, 2}, {22, 30}, kStopped, 0},  // stop at the first report: nothing added
      {{2, 0}, {22, 30}, kStopped, 0},  // the stop comes back even if the last answer is 0
      {{0, 0, 2}, {22, 22, 30}, kStopped, 4},
      {{0, -1}, {22, 22, 30}, kStoppedSilently, 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    Reports reports{{}, c.answers};
    ProgressState progress{&Reports::Callback, &reports, 20, 10};
    MessageMap map;
    EXPECT_EQ(MessageExtractor(progress).Run(dir.File("sms.db"), dir.File("ab.db"), map), c.code);
    EXPECT_EQ(reports.seen, c.seen);
    EXPECT_EQ(map.size(), c.conversations);
  }
  // A failed query with a callback: the failure comes back, and the final report is made.
  Reports reports;
  MessageMap map;
  EXPECT_EQ(MessageExtractor({&Reports::Callback, &reports, 20, 10})
                .Run(dir.File("ab.db"), dir.File("ab.db"), map),
            kSqlFailed);
  EXPECT_EQ(reports.seen, (std::vector<int>{30}));
}

// Attachments of handle 1's chat. Message 30's join rows name attachment 2 before 1, so the
// list follows the join, not the attachment rows.
sample::MessagesData WithAttachments() {
  sample::MessagesData data;
  data.handles = {{1, "+15550100001"}};
  data.chats = {{1, "+15550100001", {}, false, {1}}};
  auto attachment = [](int64_t rowid, sample::OptText filename, sample::OptText transfer) {
    sample::SmsAttachment a;
    a.rowid = rowid;
    a.filename = std::move(filename);
    a.transfer_name = std::move(transfer);
    a.mime_type = std::string("image/heic");
    return a;
  };
  data.attachments = {
      attachment(1, std::string("~/Library/SMS/Attachments/0a/10/G1/IMG_1.HEIC"),
                 std::string("IMG_1.HEIC")),
      attachment(2, std::string("~/Library/SMS/Attachments/0b/11/G2/voice.caf"), std::nullopt),
      attachment(3, std::string("/var/mobile/Library/SMS/Attachments/0c/12/G3/a.pdf"),
                 std::string("")),
      attachment(4, std::string("~/Library/SMS/Attachments/0d/13/G4/b.jpg"), std::nullopt),
      attachment(5, std::nullopt, std::nullopt),  // names nothing
  };
  auto msg = [](int64_t rowid, sample::OptText text, std::vector<int64_t> attachments) {
    sample::SmsMessage m;
    m.rowid = rowid;
    m.text = std::move(text);
    m.handle_id = 1;
    m.date = SmsDate(12, kT + rowid);
    m.chat_rowids = {1};
    m.attachment_rowids = std::move(attachments);
    return m;
  };
  data.messages = {
      msg(30, std::nullopt, {2, 1}),
      msg(31, std::string("\xEF\xBF\xBC"), {3}),  // only the place holder
      msg(32, std::string("look\xEF\xBF\xBC here"), {4}),
      msg(33, std::string("kept \xEF\xBF\xBC"), {}),  // no attachment: the text as stored
      msg(34, std::nullopt, {5}),
      msg(35, std::nullopt, {}),
  };
  return data;
}

TEST(MessageExtractorTest, AttachmentsGoWithTheirMessagesAndNameTheEmptyOnes) {
  TempDir dir;
  ASSERT_EQ(sample::WriteMessagesDb(dir.File("sms.db"), 12, WithAttachments()), 0);
  MessageMap map;
  ASSERT_EQ(MessageExtractor(ProgressState{}).Run(dir.File("sms.db"), "", map), SQLITE_CANTOPEN);
  struct Case {
    int32_t rowId;
    std::u16string text;
    std::vector<std::u16string> names;
    std::vector<std::string> storedPaths;
  };
  const Case kCases[] = {
      {30,
       u"voice.caf, IMG_1.HEIC",
       {u"voice.caf", u"IMG_1.HEIC"},
       {"~/Library/SMS/Attachments/0b/11/G2/voice.caf",
        "~/Library/SMS/Attachments/0a/10/G1/IMG_1.HEIC"}},
      {31, u"a.pdf", {u"a.pdf"}, {"/var/mobile/Library/SMS/Attachments/0c/12/G3/a.pdf"}},
      {32, u"look here", {u"b.jpg"}, {"~/Library/SMS/Attachments/0d/13/G4/b.jpg"}},
      {33, u"kept \uFFFC", {}, {}},
  };
  // 34 (an attachment without any name) and 35 (nothing) are not listed.
  ASSERT_EQ(RowIds(map[1]), (std::vector<int32_t>{30, 31, 32, 33}));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.rowId);
    const MessageRecord& m = map[1][i];
    EXPECT_EQ(m.text, c.text);
    std::vector<std::u16string> names;
    std::vector<std::string> stored;
    for (const MessageAttachment& a : m.attachments) {
      names.push_back(a.name);
      stored.push_back(a.storedPath);
      EXPECT_EQ(a.mimeType, u"image/heic");
      EXPECT_TRUE(a.path.empty());  // the engine finds the files
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(stored, c.storedPaths);
  }

  // A database without the attachment tables (an older phone): no attachments, no error, and
  // the attachment-only message is not listed.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.File("sms.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "DROP TABLE message_attachment_join;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  MessageMap old;
  MessageExtractor extractor(ProgressState{});
  ASSERT_EQ(extractor.Run(dir.File("sms.db"), "", old), SQLITE_CANTOPEN);
  EXPECT_EQ(extractor.status().state, CategoryState::kOk);
  EXPECT_EQ(RowIds(old[1]), (std::vector<int32_t>{31, 32, 33}));
  EXPECT_EQ(old[1][0].text, u"\uFFFC");
  for (const MessageRecord& m : old[1]) EXPECT_TRUE(m.attachments.empty());
}

TEST(MessageExtractorTest, RunningTwiceAppendsEveryMessageTwice) {
  TempDir dir;
  ASSERT_EQ(sample::WriteMessagesDb(dir.File("sms.db"), 12, Messages()), 0);
  MessageMap map;
  for (int i = 0; i < 2; ++i) {
    (void)MessageExtractor(ProgressState{}).Run(dir.File("sms.db"), dir.File("ab.db"), map);
  }
  EXPECT_EQ(RowIds(map[1]), (std::vector<int32_t>{11, 18, 10, 11, 18, 10}));
}

TEST(MessageExtractorTest, RealSmsDatabases) {
  {
    REQUIRE_FIXTURE(path, "ios12-sms/sms.db");
    MessageMap map;
    ASSERT_EQ(MessageExtractor(ProgressState{}).Run(path, "", map), SQLITE_CANTOPEN);
    size_t total = 0;
    std::set<int32_t> rows;
    for (const auto& [handle, list] : map) {
      total += list.size();
      EXPECT_GT(handle, 0);  // only one-to-one chats: every key is a handle
      for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].handleId, handle);
        EXPECT_EQ(list[i].date.size(), 19u);
        if (i > 0) {
          EXPECT_LE(list[i - 1].date, list[i].date);
        }
        rows.insert(list[i].rowId);
      }
    }
    EXPECT_EQ(total, 105u);
    EXPECT_EQ(rows.size(), 105u);
    EXPECT_EQ(map.size(), 7u);
    // Nanosecond dates in UTC: message 26 was received 2020-01-01 18:17:26 UTC.
    ASSERT_EQ(map.count(10), 1u);
    ASSERT_FALSE(map[10].empty());
    EXPECT_EQ(map[10].front().rowId, 26);
    EXPECT_EQ(map[10].front().date, u"2020-01-01 18:17:26");
    EXPECT_EQ(map[10].front().address, u"+12092664939");
  }
  {
    REQUIRE_FIXTURE(path, "ios5-sms/sms.db");
    MessageMap map;
    MessageExtractor extractor(ProgressState{});
    EXPECT_EQ(extractor.Run(path, "", map), kSqlFailed);
    EXPECT_TRUE(map.empty());
    // Not a silent zero: the layout is one the query does not know, in SQLite's words.
    EXPECT_EQ(extractor.status(),
              (CategoryStatus{CategoryState::kUnsupported, "no such table: chat_message_join"}));
  }
}

}  // namespace
}  // namespace salvora
