// The QQ and WeChat extractors over stores made with the SQLite library and then thinned out
// by deletions (support/sample_databases.h), the manifest keys of the chat databases and the
// text lines of a conversation.
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/date_text.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "records/chat_stores.h"
#include "records/qq_extractor.h"
#include "records/records_test_env.h"
#include "records/wechat_extractor.h"
#include "support/hang_guard.h"
#include "support/sample_databases.h"

namespace salvora {
namespace {

using sample::ChatRowFate;
using sample::ChatStoreMessage;
using testing::TempDir;

constexpr int64_t kStart = 1690000000;  // 2023-07-22

// `count` messages tagged "<tag> #nnn", one minute apart; those at `alone` deleted one by one,
// those in [rangeFirst, rangeEnd) as one range. The texts are long enough that a few dozen
// fill a page, so a long range empties whole pages.
std::vector<ChatStoreMessage> Messages(const std::string& tag, int count, std::set<int> alone = {},
                                       int rangeFirst = 0, int rangeEnd = 0) {
  std::vector<ChatStoreMessage> out;
  for (int i = 0; i < count; ++i) {
    ChatStoreMessage m;
    m.unix_time = kStart + i * 60;
    m.from_me = i % 2 == 0;
    char number[8];
    std::snprintf(number, sizeof number, "%03d", i);
    m.text = tag + " #" + number + " - a message long enough to take some room on its page";
    if (alone.count(i) != 0) m.fate = ChatRowFate::kDeletedAlone;
    if (i >= rangeFirst && i < rangeEnd) m.fate = ChatRowFate::kDeletedInRange;
    out.push_back(m);
  }
  return out;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where a text survives in a database file: nowhere, only on free-list trunk pages (whose
// first bytes SQLite overwrote with the list of free pages, keeping the old cells after it),
// or on some other page.
enum class Survival { kGone, kOnlyOnTrunkPages, kElsewhere };

Survival WhereIs(const std::string& file, const std::string& text) {
  auto u16 = [&file](size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(file[at])) << 8) |
           static_cast<uint8_t>(file[at + 1]);
  };
  auto u32 = [&](size_t at) { return (u16(at) << 16) | u16(at + 2); };
  // File header: the page size at offset 16 (1 stands for 65536), the first trunk page at 32.
  const size_t pageSize = u16(16) == 1 ? 65536 : u16(16);
  std::set<size_t> trunks;
  for (uint32_t t = u32(32); t != 0 && size_t{t} * pageSize <= file.size();
       t = u32((t - 1) * pageSize)) {
    if (!trunks.insert(t - 1).second) break;  // a trunk page starts with the next one's number
  }
  Survival where = Survival::kGone;
  for (size_t at = file.find(text); at != std::string::npos; at = file.find(text, at + 1)) {
    if (trunks.count(at / pageSize) == 0) return Survival::kElsewhere;
    where = Survival::kOnlyOnTrunkPages;
  }
  return where;
}

// The part of a text that names its message ("anna #007"), which survives when SQLite
// overwrites a few bytes of a deleted row.
std::string TagOf(const std::string& text) { return text.substr(0, text.find(" - ")); }

// What was written, by text and by tag.
struct Written {
  std::map<std::string, ChatStoreMessage> live;
  std::map<std::string, ChatStoreMessage> deleted;
  std::map<std::string, bool> tagIsLive;
  void Add(const std::vector<ChatStoreMessage>& messages) {
    for (const ChatStoreMessage& m : messages) {
      (m.fate == ChatRowFate::kLive ? live : deleted).emplace(m.text, m);
      tagIsLive[TagOf(m.text)] = m.fate == ChatRowFate::kLive;
    }
  }
};

// The promise of the carving extractors against what was written: every live message comes
// out once, live, with its date and direction; every deleted message whose text still lies
// byte for byte in a page of the file (other than a free-list trunk page, see below) comes
// out marked deleted; no live message is ever marked deleted,
// nothing is listed twice, and nothing is invented (a deleted row some of whose bytes SQLite
// overwrote may come out damaged, but still names its deleted message). Each list is in date
// order.
void ExpectFaithful(const ChatStoreMap& conversations, const Written& written,
                    const std::string& fileBytes) {
  std::map<std::string, int> liveSeen;
  std::set<std::string> deletedSeen;
  for (const auto& [key, records] : conversations) {
    SCOPED_TRACE(Utf16ToUtf8(key));
    for (size_t i = 0; i < records.size(); ++i) {
      const ChatStoreRecord& r = records[i];
      const std::string text = Utf16ToUtf8(r.text);
      if (i > 0) {
        EXPECT_LE(CompareNoCase(records[i - 1].date, r.date), 0) << text;
      }
      auto live = written.live.find(text);
      auto deleted = written.deleted.find(text);
      const ChatStoreMessage* m = nullptr;
      if (live != written.live.end()) {
        EXPECT_EQ(r.isDeleted, 0) << "a live message marked deleted: " << text;
        EXPECT_NE(r.rowId, 0) << text;
        ++liveSeen[text];
        m = &live->second;
      } else if (deleted != written.deleted.end()) {
        EXPECT_EQ(r.isDeleted, 1) << "a deleted message listed live: " << text;
        EXPECT_TRUE(deletedSeen.insert(text).second) << "a deleted message listed twice: " << text;
        m = &deleted->second;
      } else {
        auto tag = written.tagIsLive.find(TagOf(text));
        EXPECT_TRUE(tag != written.tagIsLive.end() && !tag->second && r.isDeleted == 1)
            << "not a message that was written, nor a damaged deleted one: " << text;
        continue;
      }
      EXPECT_EQ(r.date, LocalDateText(m->unix_time)) << text;
      EXPECT_EQ(r.isFromMe, m->from_me ? 1 : 0) << text;
    }
  }
  for (const auto& [text, m] : written.live) EXPECT_EQ(liveSeen[text], 1) << text;
  for (const auto& [text, m] : written.deleted) {
    // Gone: overwritten by SQLite. On trunk pages only: DeletedMessagesLeftOnTrunkPages.
    if (WhereIs(fileBytes, text) != Survival::kElsewhere) continue;
    EXPECT_EQ(deletedSeen.count(text), 1u) << "still in the file, but not found: " << text;
  }
}

std::set<std::u16string> Keys(const ChatStoreMap& map) {
  std::set<std::u16string> keys;
  for (const auto& [key, records] : map) keys.insert(key);
  return keys;
}

// A store made with the SQLite library, what was written into it, and its bytes.
struct Store {
  std::filesystem::path path;
  Written written;
  std::string bytes;
};

// Anna's long middle run empties pages, which go to the free list: those rows can only be told
// apart as "Unknown". Gone's table holds nothing but deleted rows.
Store WeChatStore(const TempDir& dir) {
  sample::WeChatStoreData data;
  data.friends = {{"wxid_anna", Messages("anna", 200, {3, 7, 190}, 40, 170)},
                  {"wxid_bo", Messages("bo", 12, {2, 5})},
                  {"wxid_gone", Messages("gone", 3, {0, 1, 2})},
                  {"4711@chatroom", Messages("room", 4)}};
  Store store{dir.path() / "MM.sqlite", {}, {}};
  EXPECT_EQ(sample::WriteWeChatDb(store.path, data), 0);
  for (const auto& f : data.friends) store.written.Add(f.messages);
  store.bytes = ReadFile(store.path);
  return store;
}

// Both long runs end on the free list; a free page of one conversation must add nothing to
// the other.
Store QQStore(const TempDir& dir) {
  sample::QQStoreData data;
  data.conversations = {{"tb_c2cMsg_10001", "10001", Messages("peer10001", 160, {4}, 30, 140)},
                        {"tb_c2cMsg_10002", "10002", Messages("peer10002", 160, {9}, 20, 150)},
                        {"tb_c2cMsg_10003", "10003", Messages("peer10003", 5)}};
  Store store{dir.path() / "QQ.db", {}, {}};
  EXPECT_EQ(sample::WriteQQDb(store.path, data), 0);
  for (const auto& c : data.conversations) store.written.Add(c.messages);
  store.bytes = ReadFile(store.path);
  return store;
}

TEST(WeChatExtractorTest, LiveDeletedAndFreePageMessagesAsWritten) {
  TempDir dir;
  const Store store = WeChatStore(dir);
  const auto& path = store.path;
  const Written& written = store.written;
  ChatStoreMap conversations;
  ASSERT_EQ(WeChatExtractor().Run(path, conversations), kOk);
  ExpectFaithful(conversations, written, store.bytes);

  EXPECT_EQ(Keys(conversations), (std::set<std::u16string>{u"wxid_anna", u"wxid_bo", u"wxid_gone",
                                                           u"4711@chatroom", u"Unknown"}));
  // A friend whose messages were all deleted still has its conversation.
  ASSERT_FALSE(conversations[u"wxid_gone"].empty());
  for (const ChatStoreRecord& r : conversations[u"wxid_gone"]) EXPECT_EQ(r.isDeleted, 1);
  // Free-list pages: only deleted messages, and some of the run deleted as a range.
  for (const ChatStoreRecord& r : conversations[u"Unknown"]) {
    EXPECT_EQ(r.isDeleted, 1);
    EXPECT_EQ(Utf16ToUtf8(r.text).rfind("anna #", 0), 0u) << Utf16ToUtf8(r.text);
  }
}

TEST(WeChatExtractorTest, MessageTableNameIsTheMd5OfTheUserName) {
  // RFC 1321's test suite: MD5("abc") and MD5("").
  EXPECT_EQ(WeChatExtractor::MessageTableName(u"abc"), "Chat_900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(WeChatExtractor::MessageTableName(u""), "Chat_d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(WeChatExtractor::MessageTableName(u"wxid_zoë"), sample::WeChatTableName("wxid_zoë"));
}

TEST(QQExtractorTest, EachConversationHoldsOnlyItsOwnPeersMessages) {
  TempDir dir;
  const Store store = QQStore(dir);
  const auto& path = store.path;
  const Written& written = store.written;
  ChatStoreMap conversations;
  ASSERT_EQ(QQExtractor().Run(path, conversations), kOk);
  ExpectFaithful(conversations, written, store.bytes);
  EXPECT_EQ(Keys(conversations), (std::set<std::u16string>{u"10001", u"10002", u"10003"}));
  for (const auto& [peer, records] : conversations) {
    for (const ChatStoreRecord& r : records) {
      EXPECT_EQ(Utf16ToUtf8(r.text).rfind("peer" + Utf16ToUtf8(peer) + " #", 0), 0u)
          << Utf16ToUtf8(peer) << ": " << Utf16ToUtf8(r.text);
    }
  }
}

// A run deleted as a range leaves whole pages to the free list, and the first of them becomes
// its trunk page: SQLite writes the list of free pages over its first bytes and leaves the
// old cells behind them. Those deleted messages exist nowhere else in the file.
TEST(ChatExtractorTest, DeletedMessagesLeftOnFreeListTrunkPages) {
  TempDir dir;
  for (const Store& store : {WeChatStore(dir), QQStore(dir)}) {
    SCOPED_TRACE(store.path.filename().string());
    ChatStoreMap conversations;
    const int rc = store.path.filename() == "QQ.db"
                       ? QQExtractor().Run(store.path, conversations)
                       : WeChatExtractor().Run(store.path, conversations);
    ASSERT_EQ(rc, kOk);
    std::set<std::string> deleted;
    for (const auto& [key, records] : conversations) {
      for (const ChatStoreRecord& r : records) {
        if (r.isDeleted != 0) deleted.insert(Utf16ToUtf8(r.text));
      }
    }
    int onTrunks = 0;
    for (const auto& [text, m] : store.written.deleted) {
      if (WhereIs(store.bytes, text) != Survival::kOnlyOnTrunkPages) continue;
      ++onTrunks;
      EXPECT_EQ(deleted.count(text), 1u) << "left on a trunk page, but not found: " << text;
    }
    EXPECT_GT(onTrunks, 0);
  }
}

// The key of a conversation is the part of its table name after the last "_".
TEST(QQExtractorTest, ConversationKeyComesFromTheTableName) {
  struct Case {
    const char* table;
    const char16_t* key;
  } cases[] = {
      {"tb_c2cMsg_10001", u"10001"},
      {"tbc2cMsg10001", u""},  // no underscore: the empty key
      {"tb_c2cMsg_", u""},
      {"tb_c2cMsg_10_02", u"02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    TempDir dir;
    sample::QQStoreData data;
    data.conversations = {{c.table, "10001", Messages("m", 3)}};
    ASSERT_EQ(sample::WriteQQDb(dir.path() / "QQ.db", data), 0);
    ChatStoreMap conversations;
    ASSERT_EQ(QQExtractor().Run(dir.path() / "QQ.db", conversations), kOk);
    ASSERT_EQ(Keys(conversations), std::set<std::u16string>{c.key});
    EXPECT_EQ(conversations.begin()->second.size(), 3u);
  }
}

// Two messages stored newest first come out oldest first, in both stores.
TEST(ChatExtractorTest, TwoMessagesComeOutInDateOrder) {
  std::vector<ChatStoreMessage> pair = Messages("pair", 2);
  std::swap(pair[0], pair[1]);
  TempDir dir;
  sample::QQStoreData qq;
  qq.conversations = {{"tb_c2cMsg_7", "7", pair}};
  sample::WeChatStoreData wechat;
  wechat.friends = {{"wxid_pair", pair}};
  ASSERT_EQ(sample::WriteQQDb(dir.path() / "QQ.db", qq), 0);
  ASSERT_EQ(sample::WriteWeChatDb(dir.path() / "MM.sqlite", wechat), 0);

  ChatStoreMap fromQQ;
  ChatStoreMap fromWeChat;
  ASSERT_EQ(QQExtractor().Run(dir.path() / "QQ.db", fromQQ), kOk);
  ASSERT_EQ(WeChatExtractor().Run(dir.path() / "MM.sqlite", fromWeChat), kOk);
  for (const ChatStoreList& list : {fromQQ[u"7"], fromWeChat[u"wxid_pair"]}) {
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(Utf16ToUtf8(list[0].text), pair[1].text);
    EXPECT_EQ(Utf16ToUtf8(list[1].text), pair[0].text);
    EXPECT_LT(list[0].date, list[1].date);
  }
}

// Files that are no database: the system's code or 87, an empty map, and a named pipe is never
// waited on.
TEST(ChatExtractorTest, FilesThatAreNoDatabase) {
  TempDir dir;
  testing::WriteBytes(dir.File("text"), "This is not an SQLite database, just some text.\n");
  testing::WriteBytes(dir.File("empty"), "");
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "folder");
  struct Case {
    const char* name;
    int result;
  } cases[] = {{"text", kInvalidParameter},
               {"empty", kInvalidParameter},
               {"pipe", kInvalidParameter},
               {"folder", kInvalidParameter},
               {"missing", ENOENT}};
  salvora::testing::HangGuard guard("reading a named pipe as a chat store");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatStoreMap qq;
    ChatStoreMap wechat;
    EXPECT_EQ(QQExtractor().Run(dir.path() / c.name, qq), c.result);
    EXPECT_EQ(WeChatExtractor().Run(dir.path() / c.name, wechat), c.result);
    EXPECT_TRUE(qq.empty());
    EXPECT_TRUE(wechat.empty());
  }
}

TEST(ChatStoresTest, WhichManifestKeysAreChatDatabases) {
  const std::string longName = std::string(254, 'a') + "é";  // 256 bytes, é at 254 and 255
  struct Case {
    std::string key;
    bool qq;
    std::u16string account;
    bool wechat;
  } cases[] = {
      {"AppDomain-com.tencent.mqq-Documents/2851001000/QQ.db", true, u"2851001000", false},
      {"AppDomain-com.tencent.mqq-Documents/2851001000/QQ.db-wal", false, u"", false},
      {"AppDomain-com.tencent.mqq-Documents/QQ.dbx", false, u"", false},
      {"AppDomain-com.tencent.mqq-acct/QQ.db", true, u"AppDomain-com.tencent.mqq-acct", false},
      {"/QQ.db", true, u"", false},
      {"AppDomain-x-Documents/" + longName + "/QQ.db", true, Utf8ToUtf16(std::string(254, 'a')),
       false},
      {"AppDomain-com.tencent.xin-Documents/0123456789abcdef0123456789abcdef/DB/MM.sqlite", false,
       u"", true},
      {"AppDomain-com.tencent.xin-Documents/0123/DB/MM.sqlite-shm", false, u"", false},
      {"HomeDomain-Library/SMS/sms.db", false, u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::u16string account;
    EXPECT_EQ(QQAccountOfKey(c.key, account), c.qq);
    if (c.qq) {
      EXPECT_EQ(account, c.account);
    }
    EXPECT_EQ(IsWeChatDatabaseKey(c.key), c.wechat);
  }
}

TEST(ChatStoresTest, LinesOfAConversation) {
  auto record = [](int deleted, int fromMe, const char16_t* date, const char16_t* text) {
    ChatStoreRecord r;
    r.isDeleted = deleted;
    r.isFromMe = fromMe;
    r.date = date;
    r.text = text;
    return r;
  };
  struct Case {
    ChatStoreRecord record;
    const char* line;
  } cases[] = {
      {record(0, 0, u"2023-07-22 10:00:00", u"hi"), "2023-07-22 10:00:00 wxid_bo: hi\n"},
      {record(0, 1, u"2023-07-22 10:00:00", u"hi"), "2023-07-22 10:00:00 Me: hi\n"},
      {record(1, 0, u"2023-07-22 10:00:00", u"gone"),
       "2023-07-22 10:00:00 wxid_bo: gone [deleted]\n"},
      {record(1, 1, u"", u"undated"), "(no date) Me: undated [deleted]\n"},
      {record(0, 0, u"2023-07-22 10:00:00", u"one\ntwo\r\nthree\rfour"),
       "2023-07-22 10:00:00 wxid_bo: one\n  two\n  three\n  four\n"},
      {record(1, 0, u"2023-07-22 10:00:00", u"caf\u00e9 \U0001F600\n"),
       "2023-07-22 10:00:00 wxid_bo: caf\xc3\xa9 \xf0\x9f\x98\x80\n   [deleted]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ChatStoreLine(c.record, u"wxid_bo"), c.line);
  }
}

}  // namespace
}  // namespace salvora
