// Deleted messages of sms.db: carved rows mapped into their conversations, the phone's
// "Recently Deleted", and the deletion report.
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/date_text.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "records/deleted_messages.h"
#include "records/message_extractor.h"
#include "records_test_env.h"
#include "support/sample_databases.h"

namespace salvora {
namespace {

using sample::SmsDate;
using testing::TempDir;

constexpr int64_t kT = 1600000000;  // 2020-09-13 12:26:40 UTC

// Runs `sql` on an existing database; each test says per statement whether deleted bytes stay
// (PRAGMA secure_delete=OFF; Debian's library defaults to on).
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

sample::SmsMessage Msg(int64_t rowid, sample::OptText text, int64_t handle, int64_t seconds,
                       std::vector<int64_t> chats, bool fromMe = false) {
  sample::SmsMessage m;
  m.rowid = rowid;
  m.text = std::move(text);
  m.handle_id = handle;
  m.date = SmsDate(12, kT + seconds);
  m.chat_rowids = std::move(chats);
  m.is_from_me = fromMe;
  return m;
}

// Four one-to-one chats and a group (room "chat900"). Messages 11 to 110 are a long run of
// one chat, deleted with one statement: most of their pages go to the free list whole.
constexpr int64_t kRunFirst = 11;
constexpr int64_t kRunLast = 110;

std::string RunText(int64_t rowid) {
  return "mail " + std::to_string(rowid) + " " + std::string(150, 'm');
}

sample::MessagesData Deletions() {
  sample::MessagesData data;
  data.handles = {
      {1, "+15550100001"}, {2, "ann@x.org", "iMessage"}, {3, "+15550100003"}, {4, "+15550100004"}};
  data.chats = {{1, "+15550100001", {}, false, {1}},
                {2, "ann@x.org", {}, false, {2}},
                {3, "group", std::string("Group"), true, {1, 3}},
                {4, "+15550100004", {}, false, {4}}};
  data.messages = {
      Msg(1, "live one", 1, 10, {1}),
      Msg(2, "deleted one", 1, 5, {1}),
      Msg(3, "live two", 1, 20, {1}, true),
      Msg(4, "group gone", 3, 30, {3}),
      Msg(5, "group live", 1, 31, {3}),
      Msg(6, "in between", 2, 35, {2}),
      Msg(7, "gone with its handle", 4, 50, {4}),
      Msg(8, "overwritten", 1, 60, {1}),
      Msg(9, "edited", 1, 70, {1}),
      Msg(10, std::nullopt, 1, 80, {1}),  // deleted, but without text: never listed
  };
  for (int64_t id = kRunFirst; id <= kRunLast; ++id) {
    data.messages.push_back(Msg(id, RunText(id), 2, 100 + id, {2}, id % 2 == 0));
  }
  return data;
}

// The phone deletes a message with its join rows. 8, handle 4 and its chat's member row are
// deleted securely first (later deletions move cells between pages, and a moved copy of 8
// would survive): nothing of them stays. 2, 4 and 7 go one by one (freeblocks, which keep no
// ROWID). 9 is edited in place: its older image stays in free space but is no
// deleted message. 4 names its group's room, as group messages do.
constexpr const char* kDelete =
    "UPDATE chat SET room_name = 'chat900' WHERE ROWID = 3;"
    "UPDATE message SET cache_roomnames = 'chat900' WHERE ROWID IN (4, 5);"
    "PRAGMA secure_delete=ON;"
    "DELETE FROM message WHERE ROWID = 8;"
    "DELETE FROM chat_message_join WHERE message_id = 8;"
    "DELETE FROM handle WHERE ROWID = 4;"
    "DELETE FROM chat_handle_join WHERE handle_id = 4;"
    "PRAGMA secure_delete=OFF;"
    "DELETE FROM message WHERE ROWID IN (2, 4, 7, 10);"
    "DELETE FROM chat_message_join WHERE message_id IN (2, 4, 7, 10);"
    "DELETE FROM message WHERE ROWID BETWEEN 11 AND 110;"
    "DELETE FROM chat_message_join WHERE message_id BETWEEN 11 AND 110;"
    "UPDATE message SET text = 'edited, and now a good deal longer than it was' WHERE ROWID = 9;";

// Where a message must be listed, if it is.
struct Where {
  int32_t rowId;
  int32_t key;  // conversation
  int32_t isDeleted;
  std::u16string address;  // one-to-one: the conversation's; group: the sender's
  bool required;           // its bytes survive in a place every carve reaches
};

std::map<std::u16string, Where> Expected() {
  std::map<std::u16string, Where> expected = {
      {u"live one", {1, 1, 0, u"+15550100001", true}},
      {u"deleted one", {2, 1, 1, u"+15550100001", true}},
      {u"live two", {3, 1, 0, u"+15550100001", true}},
      {u"group gone", {4, -3, 1, u"+15550100003", true}},
      {u"group live", {5, -3, 0, u"+15550100001", true}},
      {u"in between", {6, 2, 0, u"ann@x.org", true}},
      {u"gone with its handle", {7, 4, 1, u"Unknown", true}},
      {u"edited, and now a good deal longer than it was", {9, 1, 0, u"+15550100001", true}},
  };
  // The run: where a page's cells are lost (a free-list trunk's list, merged freeblocks) is
  // the carver's matter; the test asks for nine in ten of them.
  for (int64_t id = kRunFirst; id <= kRunLast; ++id) {
    expected[Utf8ToUtf16(RunText(id))] = {static_cast<int32_t>(id), 2, 1, u"ann@x.org", false};
  }
  return expected;
}

TEST(DeletedMessageTest, CarvedMessagesJoinTheirConversationsMarkedDeleted) {
  TempDir dir;
  const std::string sms = dir.File("sms.db");
  ASSERT_EQ(sample::WriteMessagesDb(sms, 12, Deletions()), 0);
  Exec(sms, kDelete);

  sample::AddressBookData book;
  book.people = {{1, "Ann", "Lee", {}, sample::PhoneSpellings("+15550100001")}};
  ASSERT_EQ(sample::WriteAddressBookDb(dir.path() / "ab.db", 12,
                                       sample::DefaultAddressBookLayout(12), book),
            0);

  MessageExtractor extractor{ProgressState{}};
  extractor.SetCarveSource({sms, {}});
  MessageMap map;
  ASSERT_EQ(extractor.Run(sms, dir.File("ab.db"), map), kOk);

  std::map<std::u16string, Where> expected = Expected();
  std::set<std::u16string> seen;
  int64_t deleted = 0;
  for (const auto& [key, list] : map) {
    for (size_t i = 0; i < list.size(); ++i) {
      const MessageRecord& m = list[i];
      SCOPED_TRACE(Utf16ToUtf8(m.text));
      auto e = expected.find(m.text);
      ASSERT_NE(e, expected.end());  // nothing but what the file held, never "overwritten"
      EXPECT_TRUE(seen.insert(m.text).second);  // listed once
      // A ROWID that did not survive is 0, never another message's.
      EXPECT_TRUE(m.rowId == e->second.rowId || (m.isDeleted != 0 && m.rowId == 0));
      EXPECT_EQ(key, e->second.key);
      EXPECT_EQ(m.isDeleted, e->second.isDeleted);
      EXPECT_EQ(InGroupChat(m) ? m.senderAddress : m.address, e->second.address);
      if (i > 0) {
        EXPECT_LE(list[i - 1].date, m.date);  // live and deleted in one date order
      }
      deleted += m.isDeleted;
    }
  }
  int64_t run = 0;
  for (const auto& [text, where] : expected) {
    if (where.required) {
      EXPECT_TRUE(seen.contains(text)) << Utf16ToUtf8(text);
    }
    if (where.rowId >= kRunFirst && seen.contains(text)) ++run;
  }
  EXPECT_GE(run, (kRunLast - kRunFirst + 1) * 9 / 10);
  EXPECT_EQ(map[-3][0].date, UtcDateText(kT + 30));  // nanoseconds, as the live path reads them
  EXPECT_EQ(map[-3][0].contactName, u"Group");
  for (const MessageRecord& m : map[1]) EXPECT_EQ(m.contactName, u"Ann Lee");  // deleted too

  const DeletionReport& report = extractor.status().deletion;
  EXPECT_TRUE(report.examined);
  EXPECT_EQ(report.recovered, deleted);
  EXPECT_GT(report.freeListPages, 0);
  EXPECT_FALSE(report.freeSpaceZeroed);
  // Of the 105 deleted rows 8 is gone for sure; the count never passes what was not listed.
  EXPECT_GE(report.contentGone, 1);
  EXPECT_LE(report.contentGone + report.recovered, 105);
  EXPECT_TRUE(extractor.status().ok());
}

// The engines read live rows from a copy with the log folded in, and deleted ones from the
// source's own file and log: here the deletions exist only in the log.
TEST(DeletedMessageTest, DeletionsOnlyInTheLogAreRecovered) {
  TempDir dir;
  const std::string sms = dir.File("sms.db");
  ASSERT_EQ(sample::WriteMessagesDb(sms, 12, Deletions()), 0);
  namespace fs = std::filesystem;
  fs::create_directories(dir.path() / "source");
  fs::create_directories(dir.path() / "merged");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(sms.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           "PRAGMA secure_delete=OFF;"
                           "DELETE FROM message WHERE ROWID BETWEEN 11 AND 110;"
                           "DELETE FROM chat_message_join WHERE message_id BETWEEN 11 AND 110;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Copied while the connection is open: closing it would fold the log in.
    for (const char* folder : {"source", "merged"}) {
      fs::copy_file(sms, dir.path() / folder / "sms.db");
      fs::copy_file(sms + "-wal", dir.path() / folder / "sms.db-wal");
    }
    sqlite3_close(db);
  }
  const std::string live = dir.File("live.db");
  const std::string merged = (dir.path() / "merged" / "sms.db").string();
  Exec(merged, ("VACUUM INTO '" + live + "';").c_str());

  MessageExtractor extractor{ProgressState{}};
  const fs::path source = dir.path() / "source" / "sms.db";
  extractor.SetCarveSource({source, dir.path() / "source" / "sms.db-wal"});
  MessageMap map;
  (void)extractor.Run(live, dir.File("none.db"), map);
  int64_t run = 0;
  for (const auto& [key, list] : map) {
    for (const MessageRecord& m : list) {
      SCOPED_TRACE(Utf16ToUtf8(m.text));
      const bool inRun = m.text.starts_with(u"mail ");
      EXPECT_EQ(m.isDeleted, inRun ? 1 : 0);
      if (inRun) {
        EXPECT_EQ(key, 2);
        ++run;
      }
    }
  }
  // Every deleted message comes back: the file's own images of the pages the log replaced
  // still hold them as cells (read without the log, they would all be live).
  EXPECT_EQ(run, kRunLast - kRunFirst + 1);
  EXPECT_EQ(extractor.status().deletion.recovered, run);
}

TEST(DeletedMessageTest, WithoutACarveSourceNothingIsDeletedAndABadOneCostsNothing) {
  TempDir dir;
  const std::string sms = dir.File("sms.db");
  ASSERT_EQ(sample::WriteMessagesDb(sms, 12, Deletions()), 0);
  Exec(sms, kDelete);
  sample::AddressBookData book;
  book.people = {{1, "Ann", "Lee", {}, sample::PhoneSpellings("+15550100001")}};
  ASSERT_EQ(sample::WriteAddressBookDb(dir.path() / "ab.db", 12,
                                       sample::DefaultAddressBookLayout(12), book),
            0);
  testing::WriteBytes(dir.File("garbage.db"), std::string(4096, 'x'));

  struct Case {
    const char* name;
    std::string source;  // empty: none
  };
  const Case kCases[] = {{"none", ""},
                         {"not a database", dir.File("garbage.db")},
                         {"missing", dir.File("missing.db")}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MessageExtractor extractor{ProgressState{}};
    if (!c.source.empty()) extractor.SetCarveSource({c.source, {}});
    MessageMap map;
    ASSERT_EQ(extractor.Run(sms, dir.File("ab.db"), map), kOk);
    size_t total = 0;
    for (const auto& [key, list] : map) {
      for (const MessageRecord& m : list) {
        EXPECT_EQ(m.isDeleted, 0) << m.rowId;
        ++total;
      }
    }
    EXPECT_EQ(total, 5u);  // 1, 3, 5, 6 and 9
    EXPECT_EQ(map[1][0].contactName, u"Ann Lee");
    EXPECT_FALSE(extractor.status().deletion.examined);
    EXPECT_EQ(extractor.status().deletion.recovered, 0);
  }
}

// An archived attributed string as the phone keeps a part's text: the "streamtyped" header,
// the class chain, then the type "+" and the UTF-8 bytes behind their length.
std::string StreamTyped(const std::string& text, bool longLength = false) {
  static constexpr char kHead[] =
      "\x04\x0bstreamtyped\x81\xe8\x03\x84\x01\x40\x84\x84\x84\x12"
      "NSAttributedString\x00\x84\x84\x08NSObject\x00\x85\x92\x84\x84\x84\x08"
      "NSString\x01\x94\x84\x01\x2b";
  std::string bytes(kHead, sizeof kHead - 1);
  if (longLength) {
    bytes += '\x81';
    bytes += static_cast<char>(text.size() & 0xFF);
    bytes += static_cast<char>(text.size() >> 8);
  } else {
    bytes += static_cast<char>(text.size());
  }
  return bytes + text + "\x86\x84\x02iI\x01";
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

TEST(DeletedMessageTest, RecentlyDeletedMessagesAreListedInTheirChat) {
  TempDir dir;
  const std::string sms = dir.File("sms.db");
  sample::MessagesData data = Deletions();
  data.messages.resize(5);  // 1 to 5, all live
  data.messages[1].text = std::nullopt;
  ASSERT_EQ(sample::WriteMessagesDb(sms, 12, data), 0);
  // 2 (no text: its part's plain bytes) and 4 (a group's: an archived part) and 3 (its own
  // text) are in "Recently Deleted": no chat_message_join row, a recoverable one instead.
  const std::string sql =
      "CREATE TABLE chat_recoverable_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON "
      "DELETE CASCADE, message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, "
      "delete_date INTEGER, ck_sync_state INTEGER DEFAULT 0, PRIMARY KEY (chat_id, message_id), "
      "CHECK (delete_date != 0));"
      "CREATE TABLE recoverable_message_part (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE "
      "CASCADE, message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, part_index "
      "INTEGER, delete_date INTEGER, part_text BLOB NOT NULL, ck_sync_state INTEGER DEFAULT 0, "
      "PRIMARY KEY (chat_id, message_id, part_index), CHECK (delete_date != 0));"
      "DELETE FROM chat_message_join WHERE message_id IN (2, 3, 4);"
      "UPDATE message SET text = NULL WHERE ROWID = 4;"
      "INSERT INTO chat_recoverable_message_join VALUES (1, 2, 1, 0), (1, 3, 1, 0), (3, 4, 1, 0);"
      "INSERT INTO recoverable_message_part VALUES (1, 2, 0, 1, CAST('from its part' AS BLOB), 0),"
      " (3, 4, 0, 1, X'" +
      Hex(StreamTyped("archived \xE2\x9C\x93")) + "', 0);";
  Exec(sms, sql.c_str());

  struct Case {
    bool carving;
    std::vector<int32_t> chat1;  // rowids of conversation 1
    std::vector<int32_t> group;  // of the group (-3)
  };
  const Case kCases[] = {{false, {1}, {5}}, {true, {2, 1, 3}, {4, 5}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.carving);
    MessageExtractor extractor{ProgressState{}};
    if (c.carving) extractor.SetCarveSource({sms, {}});
    MessageMap map;
    (void)extractor.Run(sms, dir.File("none.db"), map);
    std::vector<int32_t> chat1, group;
    for (const MessageRecord& m : map[1]) {
      chat1.push_back(m.rowId);
      EXPECT_EQ(m.isDeleted, m.rowId == 1 ? 0 : 1);
    }
    for (const MessageRecord& m : map[-3]) {
      group.push_back(m.rowId);
      EXPECT_EQ(m.isDeleted, m.rowId == 4 ? 1 : 0);
    }
    EXPECT_EQ(chat1, c.chat1);
    EXPECT_EQ(group, c.group);
    if (!c.carving) continue;
    EXPECT_EQ(map[1][0].text, u"from its part");
    EXPECT_EQ(map[1][2].text, u"live two");
    EXPECT_EQ(map[-3][0].text, u"archived \u2713");
    EXPECT_EQ(map[-3][0].senderAddress, u"+15550100003");
    EXPECT_EQ(extractor.status().deletion.recovered, 3);
  }
}

TEST(DeletedMessageTest, PartTextsAndDates) {
  struct PartCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> text;
  };
  const std::string twoHundred(200, 'a');
  std::string truncated = StreamTyped("cut short");
  truncated.resize(truncated.size() - 12);
  const PartCase kParts[] = {
      {"plain", "plain \xC3\xA9", "plain \xC3\xA9"},
      {"archived", StreamTyped("hi"), "hi"},
      {"archived, two-byte length", StreamTyped(twoHundred, true), twoHundred},
      {"archived, cut inside its text", truncated, std::nullopt},
      {"bad UTF-8, no archive", "\xFF\xFE", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const PartCase& c : kParts) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RecoverablePartText(c.bytes), c.text);
  }

  struct DateCase {
    SqlValue value;
    std::u16string text;
  };
  const DateCase kDates[] = {
      {{SqlValue::Kind::kInteger, SmsDate(9, kT)}, UtcDateText(kT)},   // seconds
      {{SqlValue::Kind::kInteger, SmsDate(12, kT)}, UtcDateText(kT)},  // nanoseconds
      // Fifteen digits are nanoseconds.
      {{SqlValue::Kind::kInteger, 123456789012345}, UtcDateText(123456 + kAppleEpochOffset)},
      {{SqlValue::Kind::kNull}, u""},
  };
  for (const DateCase& c : kDates) {
    SCOPED_TRACE(c.value.integer);
    EXPECT_EQ(SmsDateText(c.value), c.text);
  }
}

TEST(DeletedMessageTest, ContentGoneIsALowerBound) {
  struct Case {
    const char* name;
    std::vector<int64_t> live;
    int64_t deletedMessagesRows;
    std::optional<int64_t> sequence;
    std::vector<int64_t> carved;  // carved messages' rowids (0: did not survive)
    int64_t gone;
  };
  const Case kCases[] = {
      {"no gap", {1, 2, 3}, 0, 3, {}, 0},
      {"gaps up to the sequence", {1, 3}, 0, 5, {}, 3},
      {"carved rows are not gone", {1, 3}, 0, 5, {2, 5}, 1},
      {"nor those whose rowid is lost", {1, 3}, 0, 5, {2, 0}, 1},
      {"no sequence: deleted_messages", {1, 2}, 4, std::nullopt, {0}, 3},
      {"both name the same deletions", {1}, 2, 3, {}, 2},
      {"more carved than counted", {1}, 1, 1, {0, 0}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int64_t liveInSequence = 0;
    for (int64_t id : c.live) liveInSequence += c.sequence && id >= 1 && id <= *c.sequence;
    DeletedSms deleted;
    deleted.sequence = c.sequence;
    for (int64_t id : c.carved) {
      deleted.messages.push_back({});
      deleted.messages.back().rowId = id;
      if (id != 0) deleted.carvedRowIds.push_back(id);
    }
    EXPECT_EQ(SmsContentGone(c.sequence, liveInSequence, c.deletedMessagesRows, deleted), c.gone);
  }
}

}  // namespace
}  // namespace salvora
