// carve-bench: throughput and memory of the page-level SQLite reader and carver on a large
// WeChat chat store, against a plain sequential read of the same file in the same run.
//
//   carve-bench [--size-mb N] [--keep DIR] [--runs N]
//
// The store (N MB, default 100) is built with the SQLite library: 4096-byte pages,
// secure_delete off (Debian's build has it on, a phone's has not), a Friend table of a few
// hundred friends and one "Chat_<md5 of the user name>" table per friend, messages of mixed
// lengths (mostly short texts, image and link descriptions, a few long enough to continue on
// overflow pages) written in bursts across the conversations as a phone writes them; then
// 30 % of every conversation's messages are deleted, half as scattered single rows (which
// leave freeblocks) and half as runs (which empty whole pages onto the free list). With
// --keep the store is kept in DIR and reused by later runs; otherwise it is built in a
// temporary folder and removed at the end.
//
// Then, with the file in the page cache (it is read once before anything is timed), as the
// best of N runs (default 3):
//   - plain read: read() of the whole file in 64 KiB chunks;
//   - carving: what the WeChat extractor does: open the file with SqliteFileReader, carve
//     Friend, every friend's "Chat_" table and "Chat_FreePageNumber".
// It prints MB/s of both (MB = 10^6 bytes, wall and CPU time), their ratio (goal: carving
// within 3x of the plain read), live and deleted rows found beside the counts the SQLite
// library gives for the store, and the growth of the resident memory during the first
// carving run beside the size of the rows found (goal: a few pages plus the rows).
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <openssl/evp.h>
#include <sqlite3.h>

#include "../process_figures.h"
#include "core/records.h"
#include "core/text.h"
#include "sqlite_recover/sqlite_file_reader.h"
#include "sqlite_recover/table_carver.h"

namespace {

namespace fs = std::filesystem;
using salvora::bench::CpuSeconds;
using salvora::bench::ResetPeak;
using salvora::bench::StatusKb;
using salvora::bench::WallSeconds;

constexpr int kPageSize = 4096;
constexpr double kDeletedShare = 0.30;

// ---- the store -------------------------------------------------------------------------

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

bool Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql.substr(0, 60).c_str(), error ? error : "?");
    sqlite3_free(error);
    return false;
  }
  return true;
}

Stmt Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql.substr(0, 60).c_str(), sqlite3_errmsg(db));
  }
  return Stmt(s);
}

int64_t QueryInt(sqlite3* db, const std::string& sql) {
  Stmt s = Prepare(db, sql);
  if (s == nullptr || sqlite3_step(s.get()) != SQLITE_ROW) return -1;
  return sqlite3_column_int64(s.get(), 0);
}

// The WeChat name of a friend's message table: "Chat_" and the lowercase MD5 of the name.
std::string ChatTableOf(const std::string& userName) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(userName.data(), userName.size(), digest, &length, EVP_md5(), nullptr) != 1) {
    return {};
  }
  static const char kHex[] = "0123456789abcdef";
  std::string name = "Chat_";
  for (unsigned int i = 0; i < length; ++i) {
    name.push_back(kHex[digest[i] >> 4]);
    name.push_back(kHex[digest[i] & 15]);
  }
  return name;
}

// Message texts of the mix a chat history has.
class MessageMaker {
 public:
  explicit MessageMaker(uint64_t seed) : rng_(seed) {}

  struct Message {
    int type;  // WeChat's: 1 text, 3 image, 49 link or app, 10000 system
    std::string text;
  };

  Message Next() {
    double r = Uniform();
    if (r < 0.68) return {1, Words(Between(2, 40))};
    if (r < 0.88) return {1, Words(Between(40, 200))};
    if (r < 0.92) return {1, Words(Between(200, 1500))};
    if (r < 0.965) return {3, Image()};
    if (r < 0.985) return {49, Link(Between(1500, 4000))};
    if (r < 0.998) return {10000, Words(Between(20, 80))};
    // Long enough to continue on overflow pages of a 4096-byte page.
    return {49, Link(Between(5000, 30000))};
  }

  uint64_t Bits() { return rng_(); }
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  double Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }

 private:
  std::string Words(int bytes) {
    // clang-format off
    static const char* const kWords[] = {
        "ok", "sure", "see you", "tomorrow", "dinner", "at the office", "meeting", "photo",
        "haha", "where are you", "now", "traffic is terrible", "home late", "call me later",
        "thanks", "good night", "weekend", "movie", "coffee", "ticket",
        "好的", "谢谢", "明天", "晚上", "吃饭", "开会", "照片", "哈哈", "在哪", "回家",
        "路上堵车", "周末", "没问题", "辛苦了", "[Smile]", "[Grin]", "😂", "👍"};
    // clang-format on
    std::string text;
    while (static_cast<int>(text.size()) < bytes) {
      if (!text.empty()) text.push_back(' ');
      text += kWords[rng_() % std::size(kWords)];
    }
    return text;
  }

  std::string Hex(int digits) {
    std::string s;
    for (int i = 0; i < digits; ++i) s.push_back("0123456789abcdef"[rng_() & 15]);
    return s;
  }

  std::string Image() {
    return "<?xml version=\"1.0\"?><msg><img aeskey=\"" + Hex(32) +
           "\" encryver=\"1\" cdnthumbaeskey=\"" + Hex(32) + "\" cdnthumburl=\"" +
           Hex(Between(200, 500)) + "\" cdnthumblength=\"" + std::to_string(Between(2000, 9000)) +
           "\" cdnmidimgurl=\"" + Hex(Between(200, 500)) + "\" length=\"" +
           std::to_string(Between(40000, 900000)) + "\" md5=\"" + Hex(32) + "\" /></msg>";
  }

  std::string Link(int bytes) {
    std::string head =
        "<msg><appmsg appid=\"\" sdkver=\"0\"><title>" + Words(Between(10, 60)) + "</title><des>";
    std::string tail = "</des><type>5</type><url>https://mp.example.com/s?__biz=" + Hex(16) +
                       "&amp;mid=" + Hex(10) + "</url></appmsg><fromusername>wxid_" + Hex(14) +
                       "</fromusername></msg>";
    int body = std::max(10, bytes - static_cast<int>(head.size() + tail.size()));
    return head + Words(body) + tail;
  }

  std::mt19937_64 rng_;
};

constexpr const char* kFriendSql =
    "CREATE TABLE Friend (FriendID INTEGER PRIMARY KEY, UsrName TEXT, NickName TEXT, "
    "Uin INTEGER DEFAULT 0, Email TEXT, Mobile TEXT, Sex INTEGER DEFAULT 0, FullPY TEXT, "
    "ShortPY TEXT, Img TEXT, Type INTEGER DEFAULT 0, LastChatTime INTEGER DEFAULT 0, "
    "Draft TEXT)";
constexpr const char* kChatColumns =
    " (TableVer INTEGER DEFAULT 1, MesLocalID INTEGER PRIMARY KEY AUTOINCREMENT, "
    "MesSvrID INTEGER DEFAULT 0, CreateTime INTEGER DEFAULT 0, Message TEXT, "
    "Status INTEGER DEFAULT 0, ImgStatus INTEGER DEFAULT 0, Type INTEGER, Des INTEGER)";

// Builds the store at `path` (written as "<path>.part" and renamed when complete).
bool BuildStore(const fs::path& path, int sizeMb) {
  const fs::path part = path.string() + ".part";
  std::error_code ec;
  fs::remove(part, ec);
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(part.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    std::fprintf(stderr, "cannot create %s\n", part.c_str());
    sqlite3_close(raw);
    return false;
  }
  Db db(raw);
  if (!Exec(db.get(), "PRAGMA page_size=" + std::to_string(kPageSize)) ||
      !Exec(db.get(), "PRAGMA secure_delete=OFF") || !Exec(db.get(), "PRAGMA auto_vacuum=NONE") ||
      !Exec(db.get(), "PRAGMA journal_mode=OFF") || !Exec(db.get(), "PRAGMA synchronous=OFF")) {
    return false;
  }
  if (QueryInt(db.get(), "PRAGMA secure_delete") != 0) {
    std::fprintf(stderr, "secure_delete could not be switched off\n");
    return false;
  }

  MessageMaker maker(20240611);
  const int friends = std::clamp(sizeMb * 3, 20, 600);
  std::vector<std::string> tables;
  std::vector<Stmt> inserts;
  if (!Exec(db.get(), "BEGIN") || !Exec(db.get(), kFriendSql)) return false;
  {
    Stmt add = Prepare(db.get(),
                       "INSERT INTO Friend (UsrName, NickName, Uin, Sex, FullPY, ShortPY, Type, "
                       "LastChatTime) VALUES (?, ?, ?, ?, ?, ?, 3, ?)");
    for (int i = 0; i < friends; ++i) {
      std::string user = i == 0 ? "filehelper" : "wxid_";
      for (int k = 0; i > 0 && k < 14; ++k) {
        user.push_back("abcdefghijklmnopqrstuvwxyz0123456789"[maker.Bits() % 36]);
      }
      std::string nick = "Friend " + std::to_string(i);
      sqlite3_bind_text(add.get(), 1, user.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(add.get(), 2, nick.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(add.get(), 3, static_cast<int64_t>(maker.Bits() >> 33));
      sqlite3_bind_int(add.get(), 4, i % 3);
      sqlite3_bind_text(add.get(), 5, ("friend" + std::to_string(i)).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(add.get(), 6, ("f" + std::to_string(i)).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(add.get(), 7, 1500000000 + i);
      if (sqlite3_step(add.get()) != SQLITE_DONE) return false;
      sqlite3_reset(add.get());
      tables.push_back(ChatTableOf(user));
      if (!Exec(db.get(), "CREATE TABLE " + tables.back() + kChatColumns)) return false;
      inserts.push_back(
          Prepare(db.get(), "INSERT INTO " + tables.back() +
                                " (MesSvrID, CreateTime, Message, Status, "
                                "ImgStatus, Type, Des) VALUES (?, ?, ?, ?, ?, ?, ?)"));
      if (inserts.back() == nullptr) return false;
    }
  }

  // Conversations are busy to different degrees: friend i is picked with a weight 1/(i+1).
  std::vector<double> weights;
  for (int i = 0; i < friends; ++i) weights.push_back(1.0 / (i + 1));
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  std::mt19937 pickRng(7);

  const int64_t targetPages = static_cast<int64_t>(sizeMb) * 1000000 / kPageSize;
  int64_t clock = 1500000000;
  int64_t written = 0;
  for (;;) {
    const int t = pick(pickRng);
    sqlite3_stmt* s = inserts[t].get();
    for (int burst = maker.Between(1, 30); burst > 0; --burst) {
      const MessageMaker::Message m = maker.Next();
      clock += maker.Between(1, 600);
      sqlite3_bind_int64(s, 1, static_cast<int64_t>(maker.Bits() >> 1));
      sqlite3_bind_int64(s, 2, clock);
      sqlite3_bind_text(s, 3, m.text.data(), static_cast<int>(m.text.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(s, 4, maker.Between(2, 4));
      sqlite3_bind_int(s, 5, maker.Between(1, 2));
      sqlite3_bind_int(s, 6, m.type);
      sqlite3_bind_int(s, 7, maker.Between(0, 1));
      if (sqlite3_step(s) != SQLITE_DONE) {
        std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db.get()));
        return false;
      }
      sqlite3_reset(s);
      ++written;
    }
    if (written % 64 == 0 && QueryInt(db.get(), "PRAGMA page_count") >= targetPages) break;
  }
  inserts.clear();
  if (!Exec(db.get(), "COMMIT")) return false;

  // 30 % of every conversation: half as runs of rows, half as single rows.
  if (!Exec(db.get(), "BEGIN")) return false;
  for (const std::string& table : tables) {
    const int64_t rows = QueryInt(db.get(), "SELECT max(MesLocalID) FROM " + table);
    if (rows <= 0) continue;
    std::vector<bool> gone(static_cast<size_t>(rows) + 1, false);
    const int64_t target = std::llround(rows * kDeletedShare);
    int64_t marked = 0;
    const int64_t longest = std::max<int64_t>(1, std::min<int64_t>(300, rows / 4));
    while (marked < target / 2) {
      int64_t length = 1 + static_cast<int64_t>(maker.Bits() % static_cast<uint64_t>(longest));
      int64_t start = 1 + static_cast<int64_t>(maker.Bits() % static_cast<uint64_t>(rows));
      for (int64_t id = start; id < start + length && id <= rows && marked < target / 2; ++id) {
        if (!gone[id]) gone[id] = true, ++marked;
      }
    }
    while (marked < target) {
      int64_t id = 1 + static_cast<int64_t>(maker.Bits() % static_cast<uint64_t>(rows));
      if (!gone[id]) gone[id] = true, ++marked;
    }
    Stmt del = Prepare(db.get(), "DELETE FROM " + table + " WHERE MesLocalID = ?");
    for (int64_t id = 1; id <= rows; ++id) {
      if (!gone[id]) continue;
      sqlite3_bind_int64(del.get(), 1, id);
      if (sqlite3_step(del.get()) != SQLITE_DONE) return false;
      sqlite3_reset(del.get());
    }
  }
  if (!Exec(db.get(), "COMMIT")) return false;
  db.reset();
  fs::rename(part, path, ec);
  if (ec) {
    std::fprintf(stderr, "cannot rename %s: %s\n", part.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

// What the SQLite library says the store holds.
struct StoreCounts {
  int64_t friends = 0, tables = 0, written = 0, live = 0, freePages = 0, pages = 0;
  bool ok = false;
};

StoreCounts CountStore(const fs::path& path) {
  StoreCounts c;
  sqlite3* raw = nullptr;
  const std::string uri = "file:" + path.string() + "?mode=ro&immutable=1";
  if (sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(raw);
    return c;
  }
  Db db(raw);
  c.friends = QueryInt(db.get(), "SELECT count(*) FROM Friend");
  c.written = QueryInt(db.get(), "SELECT total(seq) FROM sqlite_sequence");
  c.freePages = QueryInt(db.get(), "PRAGMA freelist_count");
  c.pages = QueryInt(db.get(), "PRAGMA page_count");
  std::vector<std::string> tables;
  {
    Stmt s = Prepare(db.get(),
                     "SELECT name FROM sqlite_master WHERE type = 'table' AND name "
                     "LIKE 'Chat\\_%' ESCAPE '\\'");
    while (s != nullptr && sqlite3_step(s.get()) == SQLITE_ROW) {
      tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
    }
  }
  c.tables = static_cast<int64_t>(tables.size());
  for (const std::string& t : tables) c.live += QueryInt(db.get(), "SELECT count(*) FROM " + t);
  c.ok = c.friends > 0 && c.written > 0;
  return c;
}

// ---- the two passes --------------------------------------------------------------------

// read() of the whole file in 64 KiB chunks; returns the bytes read.
uint64_t PlainRead(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  static char buffer[64 * 1024];
  uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<uint64_t>(n);
  }
  ::close(fd);
  return total;
}

// Heap bytes behind one text: none while it fits the in-place buffer.
int64_t TextHeap(const std::u16string& s) {
  constexpr size_t kInPlace = 15 / sizeof(char16_t);
  return s.capacity() > kInPlace ? static_cast<int64_t>((s.capacity() + 1) * sizeof(char16_t)) : 0;
}

struct CarveFigures {
  int openCode = 0;
  int64_t friendRows = 0, tablesRead = 0;
  int64_t live = 0, deleted = 0, unknown = 0;
  int64_t textBytes = 0;  // UTF-16 bytes of every message text found
  int64_t ownBytes = 0;   // the rows' vectors and their texts' heap blocks
  size_t freePages = 0;
  std::map<int, int> codes;  // CarveTable result codes other than 0, and how often
};

void Count(const salvora::ChatStoreList& rows, CarveFigures& f, bool unknown) {
  f.ownBytes += static_cast<int64_t>(rows.capacity() * sizeof(salvora::ChatStoreRecord));
  for (const auto& r : rows) {
    if (unknown) {
      ++f.unknown;
    } else if (r.isDeleted != 0) {
      ++f.deleted;
    } else {
      ++f.live;
    }
    f.textBytes += static_cast<int64_t>(r.text.size() * sizeof(char16_t));
    f.ownBytes += TextHeap(r.text) + TextHeap(r.date);
  }
}

// What the WeChat extractor does with one database, keeping every list until the end as the
// extractor's map does. `memoryKb`, when given, gets the growth of the resident size.
CarveFigures Carve(const fs::path& path, long* memoryKb) {
  CarveFigures f;
  long before = 0;
  if (memoryKb != nullptr) {
    malloc_trim(0);
    ResetPeak();
    before = StatusKb("VmRSS:");
  }
  {
    salvora::SqliteFileReader reader;
    f.openCode = reader.OpenDatabase(path);
    if (f.openCode != 0) return f;
    f.freePages = reader.free_pages().size();
    std::vector<salvora::WeChatFriend> friends;
    if (int rc = salvora::CarveTable(reader, friends); rc != 0) ++f.codes[rc];
    std::vector<salvora::ChatStoreList> lists;
    std::set<std::u16string> seen;
    for (size_t i = 0; i < friends.size(); ++i) {
      // A friend listed twice (a live row and a stale copy) names the same table.
      if (!seen.insert(friends[i].userName).second) continue;
      lists.emplace_back();
      ++f.tablesRead;
      const std::string table = ChatTableOf(salvora::Utf16ToUtf8(friends[i].userName));
      if (int rc = salvora::CarveTable(reader, table, lists.back()); rc != 0) ++f.codes[rc];
      Count(lists.back(), f, false);
    }
    lists.emplace_back();
    if (int rc = salvora::CarveTable(reader, "Chat_FreePageNumber", lists.back()); rc != 0) {
      ++f.codes[rc];
    }
    Count(lists.back(), f, true);
    f.friendRows = static_cast<int64_t>(friends.size());
    if (memoryKb != nullptr) *memoryKb = StatusKb("VmHWM:") - before;
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int sizeMb = 100;
  int runs = 3;
  fs::path keep;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--size-mb") == 0 && i + 1 < argc) {
      sizeMb = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
      keep = argv[++i];
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: carve-bench [--size-mb N] [--keep DIR] [--runs N]\n");
      return 64;
    }
  }

  std::error_code ec;
  const bool temporary = keep.empty();
  const fs::path folder =
      temporary ? fs::temp_directory_path() / ("carve-bench-" + std::to_string(::getpid())) : keep;
  fs::create_directories(folder, ec);
  const fs::path store = folder / ("wechat-" + std::to_string(sizeMb) + "mb.sqlite");
  int exitCode = 0;
  do {
    if (!fs::exists(store, ec)) {
      std::printf("building %s ...\n", store.c_str());
      std::fflush(stdout);
      double t0 = WallSeconds();
      if (!BuildStore(store, sizeMb)) {
        exitCode = 1;
        break;
      }
      std::printf("  built in %.1f s\n", WallSeconds() - t0);
    } else {
      std::printf("reusing %s\n", store.c_str());
    }
    const StoreCounts counts = CountStore(store);
    if (!counts.ok) {
      std::fprintf(stderr, "%s is not a complete store; remove it and run again\n", store.c_str());
      exitCode = 1;
      break;
    }
    const uint64_t fileSize = fs::file_size(store, ec);
    const double mb = static_cast<double>(fileSize) / 1e6;
    std::printf("store: %.1f MB, %" PRId64 " pages of %d bytes (%" PRId64 " free), %" PRId64
                " friends, %" PRId64 " conversations\n",
                mb, counts.pages, kPageSize, counts.freePages, counts.friends, counts.tables);
    std::printf("  messages written %" PRId64 ", live %" PRId64 ", deleted %" PRId64 "\n",
                counts.written, counts.live, counts.written - counts.live);

    // Warm cache: both passes read what the page cache holds.
    if (PlainRead(store) != fileSize) {
      std::fprintf(stderr, "cannot read %s\n", store.c_str());
      exitCode = 1;
      break;
    }

    long memoryKb = 0;
    CarveFigures found;
    double readWall = 1e30, readCpu = 1e30, carveWall = 1e30, carveCpu = 1e30;
    for (int r = 0; r < runs; ++r) {
      double w = WallSeconds(), c = CpuSeconds();
      (void)PlainRead(store);
      readWall = std::min(readWall, WallSeconds() - w);
      readCpu = std::min(readCpu, CpuSeconds() - c);

      w = WallSeconds();
      c = CpuSeconds();
      // The first run also measures memory, before freed blocks of earlier runs can be reused.
      CarveFigures f = Carve(store, r == 0 ? &memoryKb : nullptr);
      carveWall = std::min(carveWall, WallSeconds() - w);
      carveCpu = std::min(carveCpu, CpuSeconds() - c);
      if (r == 0) found = f;
    }
    if (found.openCode != 0) {
      std::fprintf(stderr, "OpenDatabase: result %d\n", found.openCode);
      exitCode = 1;
      break;
    }

    std::printf("runs %d (best of each; MB = 10^6 bytes)\n", runs);
    std::printf(
        "  plain read (64 KiB read())  wall %8.1f ms %8.0f MB/s   cpu %8.1f ms %8.0f MB/s\n",
        readWall * 1e3, mb / readWall, readCpu * 1e3, mb / readCpu);
    std::printf(
        "  carving                     wall %8.1f ms %8.0f MB/s   cpu %8.1f ms %8.0f MB/s\n",
        carveWall * 1e3, mb / carveWall, carveCpu * 1e3, mb / carveCpu);
    std::printf("  ratio carving / plain read  wall %.2f   cpu %.2f   (goal: 3 or less)\n",
                carveWall / readWall, carveCpu / readCpu);
    std::printf("found\n");
    std::printf("  friend rows %" PRId64 ", conversations read %" PRId64
                ", free-list leaf pages %zu\n",
                found.friendRows, found.tablesRead, found.freePages);
    std::printf("  messages live %" PRId64 " (store: %" PRId64 "), deleted %" PRId64
                " (store: %" PRId64 "), from free pages %" PRId64 "\n",
                found.live, counts.live, found.deleted, counts.written - counts.live,
                found.unknown);
    for (const auto& [code, times] : found.codes) {
      std::printf("  CarveTable returned %d for %d tables\n", code, times);
    }
    std::printf("memory (first carving run)\n");
    std::printf("  resident growth             %8.1f MiB\n", memoryKb / 1024.0);
    std::printf("  rows found: own size        %8.1f MiB (texts %.1f MiB as UTF-16)\n",
                found.ownBytes / 1048576.0, found.textBytes / 1048576.0);
    std::printf("  growth beyond the rows      %8.1f MiB (goal: a few pages)\n",
                (memoryKb * 1024.0 - static_cast<double>(found.ownBytes)) / 1048576.0);
  } while (false);

  if (temporary) fs::remove_all(folder, ec);
  return exitCode;
}
