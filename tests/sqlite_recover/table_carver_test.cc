// CarveTable on chat stores made with the SQLite library: live rows, rows deleted one by one
// (freeblocks, the gap) and as ranges (free-list pages), overflow pages, the peer check of
// QQ free pages, the WeChat free-page pseudo-table and the faults decided for this build.
#include "sqlite_recover/table_carver.h"

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat_store_fixtures.h"
#include "core/date_text.h"
#include "core/result_codes.h"
#include "core/text.h"

namespace salvora {
namespace {

using testing::AddFriend;
using testing::AddWeChatMessage;
using testing::ChatTable;
using testing::Put32;
using testing::ScratchDir;
using testing::TestDb;

constexpr int64_t kBaseTime = 1600000000;

struct Message {
  std::string table;
  int64_t id;
  int64_t time;
  std::string text;
  bool from_me;
  bool deleted = false;
};

// A text of about `length` bytes that names its message, so every text is unique.
std::string MessageText(const std::string& table, int64_t id, size_t length, std::mt19937& rng) {
  static const char* const kWords[] = {"ok",    "see you", "\xE5\xA5\xBD\xE7\x9A\x84",
                                       "where", "now",     "\xE6\x99\x9A\xE5\xAE\x89",
                                       "call",  "me",      "tomorrow"};
  std::string text = "m" + std::to_string(id) + "@" + table.substr(5, 6);
  while (text.size() < length) {
    text += ' ';
    text += kWords[rng() % std::size(kWords)];
  }
  return text;
}

// The lengths a chat has: mostly short, some long enough for a 2-byte payload length, a few
// beyond a page (overflow pages).
size_t MessageLength(std::mt19937& rng, int page_size) {
  const unsigned pick = rng() % 20;
  if (pick < 12) return 8 + rng() % 60;
  if (pick < 18) return 120 + rng() % 300;
  return static_cast<size_t>(page_size) + rng() % 2000;
}

// The rows of one CarveTable call by text, live and deleted apart.
struct Found {
  std::multimap<std::string, ChatStoreRecord> live;
  std::multimap<std::string, ChatStoreRecord> deleted;
};

void Collect(const ChatStoreList& rows, Found& found) {
  for (const ChatStoreRecord& r : rows) {
    (r.isDeleted != 0 ? found.deleted : found.live).emplace(Utf16ToUtf8(r.text), r);
  }
}

// True when one of the rows of `text` carries the message's date and direction.
bool HasRow(const std::multimap<std::string, ChatStoreRecord>& rows, const Message& m) {
  auto [first, last] = rows.equal_range(m.text);
  return std::any_of(first, last, [&](const auto& entry) {
    return entry.second.date == LocalDateText(m.time) &&
           entry.second.isFromMe == (m.from_me ? 1 : 0);
  });
}

// The acceptance scenario: a WeChat store whose conversations lose messages one by one and in
// runs, with new messages written after the deletions. Every deleted message whose text is
// still in the file must come back marked deleted (from its own table or, for whole pages
// given back to the free list, from the free-page pseudo-table), and no live message may be
// marked deleted.
struct Store {
  int page_size;
  unsigned seed;
};

class WeChatDeletionTest : public ::testing::TestWithParam<Store> {};

TEST_P(WeChatDeletionTest, EveryDeletedMessageStillInTheFileIsFound) {
  const int page_size = GetParam().page_size;
  ScratchDir dir;
  const auto path = dir.File("MM.sqlite");
  std::mt19937 rng(GetParam().seed);
  std::vector<Message> messages;
  const std::vector<std::string> tables = {ChatTable(1), ChatTable(2), ChatTable(3), ChatTable(4)};
  {
    TestDb db(path, page_size);
    ASSERT_TRUE(db.ok());
    db.Exec(testing::kFriendSql);
    for (size_t i = 0; i < tables.size(); ++i) {
      AddFriend(db, static_cast<int64_t>(i) + 1, "wxid_friend" + std::to_string(i));
      db.Exec(testing::WeChatChatSql(tables[i]));
    }
    const int counts[] = {400, 150, 40, 150};
    // Written in bursts across the conversations, as a phone writes them. The last
    // conversation's ids take 3 bytes, so a freeblock header leaves part of them.
    std::map<std::string, int64_t> next_id = {{tables[3], 20000}};
    for (int round = 0; round < 10; ++round) {
      for (size_t t = 0; t < tables.size(); ++t) {
        for (int k = 0; k < counts[t] / 10; ++k) {
          const int64_t id = ++next_id[tables[t]];
          Message m{tables[t], id, kBaseTime + id * 60 + static_cast<int64_t>(t),
                    MessageText(tables[t], id, MessageLength(rng, page_size), rng), rng() % 3 == 0};
          AddWeChatMessage(db, m.table, m.id, m.time, m.text, m.from_me);
          messages.push_back(m);
        }
      }
    }
    auto remove = [&](const std::string& table, int64_t from, int64_t to) {
      db.Run("DELETE FROM " + table + " WHERE MesLocalID BETWEEN ? AND ?", {from, to});
      for (Message& m : messages) {
        if (m.table == table && m.id >= from && m.id <= to) m.deleted = true;
      }
    };
    // One by one: each deletion its own transaction.
    for (int64_t id = 3; id <= 400; id += 7) remove(tables[0], id, id);
    for (int64_t id = 2; id <= 150; id += 5) remove(tables[1], id, id);
    for (int64_t id = 20001; id <= 20150; id += 4) remove(tables[3], id, id);
    // Neighbours one by one, upwards and downwards: their freeblocks merge.
    for (int64_t id = 300; id <= 310; ++id) remove(tables[0], id, id);
    for (int64_t id = 330; id >= 320; --id) remove(tables[0], id, id);
    for (int64_t id = 20120; id <= 20130; ++id) remove(tables[3], id, id);
    // Runs: whole pages go back to the free list.
    remove(tables[0], 150, 260);
    remove(tables[1], 60, 100);
    // A conversation of which nothing is left.
    remove(tables[2], 1, 40);
    // New messages after the deletions take some of the freed space.
    for (int k = 0; k < 15; ++k) {
      const int64_t id = ++next_id[tables[1]];
      Message m{tables[1], id, kBaseTime + 100000 + id, MessageText(tables[1], id, 30, rng), false};
      AddWeChatMessage(db, m.table, m.id, m.time, m.text, m.from_me);
      messages.push_back(m);
    }
  }
  const std::vector<uint8_t> file = testing::ReadFileBytes(path);

  SqliteFileReader reader;
  ASSERT_EQ(reader.OpenDatabase(path), kOk);
  std::map<std::string, Found> found;
  for (const std::string& table : tables) {
    ChatStoreList rows;
    ASSERT_EQ(CarveTable(reader, table, rows), kOk) << table;
    Collect(rows, found[table]);
  }
  ChatStoreList unknown;
  ASSERT_EQ(CarveTable(reader, "Chat_FreePageNumber", unknown), kOk);
  Found free_pages;
  Collect(unknown, free_pages);
  EXPECT_TRUE(free_pages.live.empty());

  std::set<std::string> live_texts;
  for (const Message& m : messages) {
    if (!m.deleted) live_texts.insert(m.text);
  }
  int deleted_in_file = 0;
  int recovered = 0;
  for (const Message& m : messages) {
    SCOPED_TRACE(m.table + " #" + std::to_string(m.id) + " (" + std::to_string(m.text.size()) +
                 " bytes)");
    const Found& f = found[m.table];
    if (!m.deleted) {
      EXPECT_EQ(f.live.count(m.text), 1u);
      EXPECT_TRUE(HasRow(f.live, m));
      EXPECT_EQ(f.deleted.count(m.text), 0u) << "a live message marked deleted";
      EXPECT_EQ(free_pages.deleted.count(m.text), 0u) << "a live message on a free page";
      continue;
    }
    EXPECT_EQ(f.live.count(m.text), 0u);
    // Not when overwritten, or continued on overflow pages.
    if (!testing::Holds(file, testing::WeChatRecordTail(m.id, m.time, m.text, m.from_me))) {
      continue;
    }
    ++deleted_in_file;
    const bool back = HasRow(f.deleted, m) || HasRow(free_pages.deleted, m);
    EXPECT_TRUE(back) << "a deleted message still in the file was not found";
    recovered += back ? 1 : 0;
  }
  EXPECT_GT(deleted_in_file, 100);
  std::printf("page size %d, seed %u: %d of %d deleted messages still in the file recovered\n",
              page_size, GetParam().seed, recovered, deleted_in_file);
  // Every row marked deleted is a message that was deleted: nothing live, nothing made up.
  std::set<std::string> deleted_texts;
  for (const Message& m : messages) {
    if (m.deleted) deleted_texts.insert(m.text);
  }
  for (const Found* f :
       {&found[tables[0]], &found[tables[1]], &found[tables[2]], &found[tables[3]], &free_pages}) {
    for (const auto& [text, row] : f->deleted) {
      EXPECT_EQ(live_texts.count(text), 0u) << text;
      EXPECT_EQ(deleted_texts.count(text), 1u) << "not a deleted message: " << text;
      // Carved from free space: the rowid is gone (cells of free pages keep theirs).
      if (f != &free_pages) {
        EXPECT_EQ(row.rowId, 0);
      }
    }
  }
  // The conversation of which nothing is left still has its deleted messages.
  EXPECT_TRUE(found[tables[2]].live.empty());
  EXPECT_FALSE(found[tables[2]].deleted.empty());
}

// Page sizes from the smallest to the largest; the seeds vary the lengths and so the layouts.
INSTANTIATE_TEST_SUITE_P(Stores, WeChatDeletionTest,
                         ::testing::Values(Store{512, 10}, Store{1024, 1}, Store{1024, 2},
                                           Store{4096, 3}, Store{4096, 4}, Store{8192, 5},
                                           Store{65536, 14}));

// A store of one WeChat conversation written with `write`.
std::vector<uint8_t> ChatStore(const std::filesystem::path& path, int page_size,
                               const std::function<void(TestDb&)>& write) {
  {
    TestDb db(path, page_size);
    db.Exec(testing::kFriendSql);
    db.Exec(testing::WeChatChatSql(ChatTable(1)));
    write(db);
  }
  return testing::ReadFileBytes(path);
}

ChatStoreList Carve(const std::filesystem::path& path, const std::string& table,
                    int* result = nullptr, const std::u16string& peer = {}) {
  SqliteFileReader reader;
  EXPECT_EQ(reader.OpenDatabase(path), kOk);
  ChatStoreList rows;
  const int rc = CarveTable(reader, table, rows, peer);
  if (result != nullptr) {
    *result = rc;
  } else {
    EXPECT_EQ(rc, kOk);
  }
  return rows;
}

std::string Text(int64_t id, size_t length) {
  std::string text = "message " + std::to_string(id) + " ";
  while (text.size() < length) text += "abcdefghij";
  text.resize(length);
  return text;
}

TEST(CarveTableTest, ATableWithoutDeletionsGivesItsLiveRowsInOrder) {
  ScratchDir dir;
  const auto path = dir.File("MM.sqlite");
  ChatStore(path, 1024, [](TestDb& db) {
    for (int64_t id = 1; id <= 60; ++id) {
      AddWeChatMessage(db, ChatTable(1), id, kBaseTime + id, Text(id, 20 + id % 50), id % 4 == 0);
    }
  });
  const ChatStoreList rows = Carve(path, ChatTable(1));
  ASSERT_EQ(rows.size(), 60u);
  for (size_t i = 0; i < rows.size(); ++i) {
    const int64_t id = static_cast<int64_t>(i) + 1;
    SCOPED_TRACE(id);
    EXPECT_EQ(rows[i].isDeleted, 0);
    EXPECT_EQ(rows[i].rowId, id);
    EXPECT_EQ(rows[i].text, Utf8ToUtf16(Text(id, 20 + id % 50)));
    EXPECT_EQ(rows[i].date, LocalDateText(kBaseTime + id));
    EXPECT_EQ(rows[i].isFromMe, id % 4 == 0 ? 1 : 0);
  }
}

// A message deleted between two others leaves a freeblock whose 4-byte header covered the
// cell's payload-length and rowid varints and, when those are short, the record's first
// bytes. Each layout gives the message back.
TEST(CarveTableTest, AMessageInAFreeblockInEveryLayout) {
  struct Case {
    const char* what;
    int64_t id;
    size_t length;
    int64_t time;
  } cases[] = {
      {"rowid 1 byte, payload 1 byte: column 0's serial type lost", 5, 30, kBaseTime},
      {"rowid 2 bytes, payload 1 byte: the header length lost", 500, 30, kBaseTime},
      {"rowid 2 bytes, payload 2 bytes: the header survives", 500, 150, kBaseTime},
      {"rowid 3 bytes, payload 1 byte: the header survives", 20000, 30, kBaseTime},
      {"rowid 3 bytes, payload 2 bytes: one rowid byte left", 20000, 150, kBaseTime},
      {"rowid 4 bytes, payload 2 bytes: two rowid bytes left", 3000000, 150, kBaseTime},
      {"a time of 6 bytes", 500, 30, 3000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const auto path = dir.File("MM.sqlite");
    const std::string table = ChatTable(1);
    ChatStore(path, 1024, [&](TestDb& db) {
      for (int64_t id = c.id - 1; id <= c.id + 1; ++id) {
        AddWeChatMessage(db, table, id, c.time + id, Text(id, c.length), id == c.id);
      }
      db.Run("DELETE FROM " + table + " WHERE MesLocalID = ?", {c.id});
    });
    const ChatStoreList rows = Carve(path, table);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].isDeleted + rows[1].isDeleted, 0);
    EXPECT_EQ(rows[2].isDeleted, 1);
    EXPECT_EQ(rows[2].rowId, 0);
    EXPECT_EQ(rows[2].text, Utf8ToUtf16(Text(c.id, c.length)));
    EXPECT_EQ(rows[2].date, LocalDateText(c.time + c.id));
    EXPECT_EQ(rows[2].isFromMe, 1);
  }
}

// An update that changes a row's size moves it: the old cell is freed with the message in
// it, a stale copy that is not a deleted message. A deleted message with the same text but
// another time is one.
TEST(CarveTableTest, StaleCopiesOfLiveRowsAreNotDeletedMessages) {
  ScratchDir dir;
  const auto path = dir.File("MM.sqlite");
  const std::string table = ChatTable(1);
  ChatStore(path, 1024, [&](TestDb& db) {
    for (int64_t id = 1; id <= 5; ++id)
      AddWeChatMessage(db, table, id, kBaseTime + id, "same", false);
    db.Run("UPDATE " + table + " SET Status = 300000 WHERE MesLocalID = 2", {});
    db.Run("DELETE FROM " + table + " WHERE MesLocalID = 4", {});
  });
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(path);
  const ChatStoreList rows = Carve(path, table);
  std::map<std::u16string, int> live;
  std::map<std::u16string, int> deleted;
  for (const ChatStoreRecord& r : rows) ++(r.isDeleted ? deleted : live)[r.date];
  EXPECT_EQ(live, (std::map<std::u16string, int>{{LocalDateText(kBaseTime + 1), 1},
                                                 {LocalDateText(kBaseTime + 2), 1},
                                                 {LocalDateText(kBaseTime + 3), 1},
                                                 {LocalDateText(kBaseTime + 5), 1}}));
  EXPECT_EQ(deleted, (std::map<std::u16string, int>{{LocalDateText(kBaseTime + 4), 1}}));
}

TEST(CarveTableTest, WholePagesOnTheFreeListGoToTheFreePageTableOnly) {
  ScratchDir dir;
  const auto path = dir.File("MM.sqlite");
  const std::string table = ChatTable(1);
  ChatStore(path, 1024, [&](TestDb& db) {
    for (int64_t id = 1; id <= 300; ++id) {
      AddWeChatMessage(db, table, id, kBaseTime + id, Text(id, 60), false);
      testing::AddFriend(db, id, "friend_with_a_name_of_some_length_" + std::to_string(id));
    }
    db.Run("DELETE FROM " + table + " WHERE MesLocalID BETWEEN 50 AND 250", {});
    db.Run("DELETE FROM Friend", {});  // free pages of 13-column rows
  });
  SqliteFileReader reader;
  ASSERT_EQ(reader.OpenDatabase(path), kOk);
  ASSERT_GT(reader.free_pages().size(), 10u);
  const ChatStoreList own = Carve(path, table);
  const ChatStoreList unknown = Carve(path, "Chat_FreePageNumber");
  std::set<std::u16string> from_free_pages;
  for (const ChatStoreRecord& r : unknown) {
    EXPECT_EQ(r.isDeleted, 1);
    from_free_pages.insert(r.text);
  }
  std::set<std::u16string> from_table;
  for (const ChatStoreRecord& r : own) {
    if (r.isDeleted) from_table.insert(r.text);
  }
  // Between them every deleted message still in the file comes back (SQLite reuses some of
  // the pages it frees while it deletes); the free pages give most of them, and the table
  // alone does not read them.
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(path);
  int in_file = 0;
  for (int64_t id = 50; id <= 250; ++id) {
    SCOPED_TRACE(id);
    const std::u16string text = Utf8ToUtf16(Text(id, 60));
    if (!testing::Holds(bytes,
                        testing::WeChatRecordTail(id, kBaseTime + id, Text(id, 60), false))) {
      continue;
    }
    ++in_file;
    EXPECT_TRUE(from_free_pages.count(text) + from_table.count(text) > 0);
  }
  EXPECT_GT(in_file, 150);
  EXPECT_GT(from_free_pages.size(), 150u);
  EXPECT_LT(from_table.size(), 50u);
  // Only message rows: the friends' free pages have another column count.
  for (const std::u16string& text : from_free_pages) {
    EXPECT_EQ(text.rfind(u"message ", 0), 0u) << Utf16ToUtf8(text);
  }
}

TEST(CarveTableTest, QQFreePageRowsGoOnlyToTheirPeer) {
  ScratchDir dir;
  const auto path = dir.File("QQ.db");
  {
    TestDb db(path, 1024);
    db.Exec(testing::kQQTablesSql);
    db.Exec(testing::QQMessageSql("tb_c2cMsg_mixed"));
    db.Exec(testing::QQMessageSql("tb_c2cMsg_10003"));
    for (int64_t id = 1; id <= 200; ++id) {
      testing::AddQQMessage(db, "tb_c2cMsg_mixed", id, id % 2 ? "10001" : "10002", kBaseTime + id,
                            Text(id, 40), id % 3 == 0);
    }
    // A live row of a table is its own even when it names another uin.
    testing::AddQQMessage(db, "tb_c2cMsg_10003", 1, "99999", kBaseTime, "live one", true);
    db.Run("DELETE FROM tb_c2cMsg_mixed", {});
  }
  struct Case {
    std::u16string peer;
    int parity;  // 1: odd ids (10001), 0: even ids (10002), -1: both
  } cases[] = {{u"10001", 1}, {u"10002", 0}, {u"", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.peer));
    // No table of this name: the free pages are all there is.
    const ChatStoreList rows = Carve(path, "tb_c2cMsg_" + Utf16ToUtf8(c.peer), nullptr, c.peer);
    std::set<int64_t> ids;
    for (const ChatStoreRecord& r : rows) {
      EXPECT_EQ(r.isDeleted, 1);
      const int64_t id = std::stoll(Utf16ToUtf8(r.text).substr(8));
      EXPECT_EQ(r.text, Utf8ToUtf16(Text(id, 40)));
      EXPECT_EQ(r.date, LocalDateText(kBaseTime + id));
      EXPECT_EQ(r.isFromMe, id % 3 == 0 ? 1 : 0);
      if (c.parity >= 0) {
        EXPECT_EQ(id % 2, c.parity);
      }
      ids.insert(id);
    }
    EXPECT_GT(ids.size(), c.parity >= 0 ? 60u : 120u);
  }
  const ChatStoreList own = Carve(path, "tb_c2cMsg_10003", nullptr, u"10003");
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own[0].text, u"live one");
  EXPECT_EQ(own[0].isDeleted, 0);
}

TEST(CarveTableTest, ConversationListsAndFriendsLiveAndDeleted) {
  ScratchDir dir;
  const auto path = dir.File("QQ.db");
  {
    TestDb db(path, 1024);
    db.Exec(testing::kQQTablesSql);
    db.Exec(testing::kFriendSql);
    int64_t rowid = 500;  // 2-byte rowids: a freeblock header leaves the name's serial type
    for (const char* name : {"tb_c2cMsg_10001", "tb_c2cMsg_10002", "nounderscore",
                             "tb_c2cMsg_10003", "tb_c2cMsg_10004"}) {
      db.Run("INSERT INTO tb_c2cTables (rowid, name) VALUES (?, ?)", {rowid++, std::string(name)});
    }
    db.Run("DELETE FROM tb_c2cTables WHERE name = 'tb_c2cMsg_10002'", {});
    for (int64_t id = 1; id <= 4; ++id) testing::AddFriend(db, id, "wxid_" + std::to_string(id));
    testing::AddFriend(db, 5, "");
    testing::AddFriend(db, 6, "wxid_6");
    db.Run("DELETE FROM Friend WHERE FriendID IN (2, 5)", {});
  }
  SqliteFileReader reader;
  ASSERT_EQ(reader.OpenDatabase(path), kOk);
  std::vector<QQTableEntry> tables;
  ASSERT_EQ(CarveTable(reader, tables), kOk);
  std::vector<std::pair<std::u16string, std::u16string>> got;
  for (const QQTableEntry& e : tables) got.emplace_back(e.tableName, e.peerUin);
  EXPECT_EQ(got, (std::vector<std::pair<std::u16string, std::u16string>>{
                     {u"tb_c2cMsg_10001", u"10001"},
                     {u"nounderscore", u""},
                     {u"tb_c2cMsg_10003", u"10003"},
                     {u"tb_c2cMsg_10004", u"10004"},
                     {u"tb_c2cMsg_10002", u"10002"}}));  // the deleted row, carved
  std::vector<WeChatFriend> friends;
  ASSERT_EQ(CarveTable(reader, friends), kOk);
  std::vector<std::u16string> names;
  for (const WeChatFriend& f : friends) names.push_back(f.userName);
  // The live ones in order, then the deleted ones (an empty name is a row too).
  ASSERT_GE(names.size(), 6u);
  EXPECT_EQ(std::vector<std::u16string>(names.begin(), names.begin() + 4),
            (std::vector<std::u16string>{u"wxid_1", u"wxid_3", u"wxid_4", u"wxid_6"}));
  EXPECT_EQ(std::set<std::u16string>(names.begin() + 4, names.end()),
            (std::set<std::u16string>{u"wxid_2", u""}));
}

TEST(CarveTableTest, OverflowPagesAndDamagedChains) {
  ScratchDir dir;
  const auto path = dir.File("MM.sqlite");
  const std::string table = ChatTable(1);
  const std::string long_text = Text(2, 5000);
  const std::vector<uint8_t> original = ChatStore(path, 1024, [&](TestDb& db) {
    AddWeChatMessage(db, table, 1, kBaseTime + 1, "before", false);
    AddWeChatMessage(db, table, 2, kBaseTime + 2, long_text, true);
    AddWeChatMessage(db, table, 3, kBaseTime + 3, "after", false);
  });
  const std::vector<int64_t> overflow = TestDb(path).Pages(table, "overflow");
  ASSERT_GE(overflow.size(), 4u);
  const ChatStoreList whole = Carve(path, table);
  ASSERT_EQ(whole.size(), 3u);
  EXPECT_EQ(whole[1].text, Utf8ToUtf16(long_text));
  EXPECT_EQ(whole[1].isFromMe, 1);

  const uint32_t pages = static_cast<uint32_t>(original.size() / 1024);
  const size_t second = static_cast<size_t>(overflow[1] - 1) * 1024;
  struct Case {
    const char* what;
    uint32_t next;  // the second overflow page's next-page number
    int result;
  } cases[] = {
      {"a chain that loops", static_cast<uint32_t>(overflow[0]), kDatabaseDamaged},
      {"a page past the end", pages + 7, kDatabaseDamaged},
      {"a chain that ends early", 0, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = original;
    Put32(bytes, second, c.next);
    testing::WriteFileBytes(path, bytes);
    int rc = kOk;
    const ChatStoreList rows = Carve(path, table, &rc);
    EXPECT_EQ(rc, c.result);
    std::vector<std::u16string> texts;
    for (const ChatStoreRecord& r : rows) texts.push_back(r.text);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"before", u"after"}));
  }
}

TEST(CarveTableTest, NothingToReadGivesACode) {
  ScratchDir dir;
  SqliteFileReader reader;
  ChatStoreList rows;
  EXPECT_EQ(CarveTable(reader, ChatTable(1), rows), kInvalidParameter);  // not open
  testing::WriteFileBytes(dir.File("notes.txt"), std::vector<uint8_t>(4096, 'x'));
  EXPECT_EQ(reader.OpenDatabase(dir.File("notes.txt")), kInvalidParameter);
  EXPECT_EQ(CarveTable(reader, ChatTable(1), rows), kInvalidParameter);
  // A table that is not there gives nothing, and no error.
  const auto path = dir.File("MM.sqlite");
  ChatStore(path, 1024, [](TestDb&) {});
  EXPECT_TRUE(Carve(path, ChatTable(2)).empty());
  EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace salvora
