// Fixtures of the sqlite_recover tests: chat stores with the table shapes of the QQ and WeChat
// apps, made with the SQLite library in a scratch folder, with rows deleted as a phone deletes
// them (secure_delete off, which Debian's build turns on by default, so deleted bytes stay in
// the file), and small helpers that read and patch the bytes of the file the way a damaged
// file looks.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace salvora::testing {

// A fresh folder below the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("sqlite_recover_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  [[nodiscard]] std::filesystem::path File(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A column value for Insert.
using Value = std::variant<std::nullptr_t, int64_t, std::string>;

// A database written with the SQLite library: the page size given, no auto-vacuum, a rollback
// journal that goes away, and deleted content left in place. Or, with the path alone, an
// existing database opened read-only to ask it where things are.
class TestDb {
 public:
  explicit TestDb(const std::filesystem::path& path) {
    ok_ = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  }
  TestDb(const std::filesystem::path& path, int page_size) {
    std::filesystem::remove(path);
    ok_ = sqlite3_open(path.c_str(), &db_) == SQLITE_OK;
    Exec("PRAGMA page_size=" + std::to_string(page_size) +
         "; PRAGMA auto_vacuum=NONE; PRAGMA journal_mode=DELETE; PRAGMA secure_delete=OFF;"
         " PRAGMA synchronous=OFF;");
  }
  ~TestDb() { Close(); }
  TestDb(const TestDb&) = delete;
  TestDb& operator=(const TestDb&) = delete;

  void Close() {
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
  }

  void Exec(const std::string& sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error != nullptr ? error : "");
    sqlite3_free(error);
  }

  // Runs `sql` with `values` bound to its parameters, in order.
  void Run(const std::string& sql, const std::vector<Value>& values) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    for (size_t i = 0; i < values.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      if (const auto* v = std::get_if<int64_t>(&values[i])) {
        sqlite3_bind_int64(stmt, n, *v);
      } else if (const auto* t = std::get_if<std::string>(&values[i])) {
        sqlite3_bind_text(stmt, n, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(stmt, n);
      }
    }
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sql;
    sqlite3_finalize(stmt);
  }

  // The first column of the first row of `sql`, as an integer (0 when there is none).
  int64_t Integer(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    int64_t value = 0;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      value = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return value;
  }

  // The integers of the first column of every row of `sql`.
  std::vector<int64_t> Integers(const std::string& sql) {
    std::vector<int64_t> values;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) values.push_back(sqlite3_column_int64(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return values;
  }

  // The root page number of a table or index, and the page numbers of a table's pages of one
  // kind ("leaf", "internal", "overflow"), as SQLite's dbstat table gives them.
  int64_t RootPage(const std::string& name) {
    return Integer("SELECT rootpage FROM sqlite_master WHERE name = '" + name + "'");
  }
  std::vector<int64_t> Pages(const std::string& name, const std::string& kind) {
    return Integers("SELECT pageno FROM dbstat WHERE name = '" + name + "' AND pagetype = '" +
                    kind + "' ORDER BY pageno");
  }

  [[nodiscard]] bool ok() const { return ok_; }

 private:
  sqlite3* db_ = nullptr;
  bool ok_ = false;
};

// WeChat: Friend (13 columns, the user name in column 1) and one "Chat_<32 hex digits>" table
// of 9 columns per conversation; Des 0 marks a message sent from this phone.
inline constexpr char kFriendSql[] =
    "CREATE TABLE Friend (FriendID INTEGER PRIMARY KEY, UsrName TEXT, NickName TEXT, "
    "Uin INTEGER DEFAULT 0, Email TEXT, Mobile TEXT, Sex INTEGER DEFAULT 0, FullPY TEXT, "
    "ShortPY TEXT, Img TEXT, Type INTEGER DEFAULT 0, LastChatTime INTEGER DEFAULT 0, "
    "Draft TEXT)";

inline std::string WeChatChatSql(const std::string& table) {
  return "CREATE TABLE " + table +
         " (TableVer INTEGER DEFAULT 1, MesLocalID INTEGER PRIMARY KEY AUTOINCREMENT, "
         "MesSvrID INTEGER DEFAULT 0, CreateTime INTEGER DEFAULT 0, Message TEXT, "
         "Status INTEGER DEFAULT 0, ImgStatus INTEGER DEFAULT 0, Type INTEGER, Des INTEGER)";
}

// A conversation table name: "Chat_" and 32 lowercase hexadecimal digits made from `seed`
// (the carver takes the name as given; the app's digest of the user name is the extractor's).
inline std::string ChatTable(int seed) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "Chat_";
  uint32_t x = 2166136261u ^ static_cast<uint32_t>(seed);
  for (int i = 0; i < 32; ++i) {
    x = x * 16777619u + 0x9E3779B9u;
    name += kHex[(x >> 13) & 15];
  }
  return name;
}

inline void AddFriend(TestDb& db, int64_t id, const std::string& user_name) {
  db.Run(
      "INSERT INTO Friend (FriendID, UsrName, NickName, Uin, Sex, Type) "
      "VALUES (?, ?, ?, 1000, 1, 3)",
      {id, user_name, "Nick " + user_name});
}

inline void AddWeChatMessage(TestDb& db, const std::string& table, int64_t id, int64_t time,
                             const std::string& text, bool from_me) {
  db.Run("INSERT INTO " + table +
             " (MesLocalID, MesSvrID, CreateTime, Message, Status, Type, Des) "
             "VALUES (?, ?, ?, ?, 2, 1, ?)",
         {id, int64_t{7000000000000} + id, time, text, int64_t{from_me ? 0 : 1}});
}

// The bytes of such a message's record from column 2's serial type on: the serial types of
// MesSvrID (6-byte integer), CreateTime (4-byte integer), Message, Status (1 byte), ImgStatus
// (the constant 0), Type (the constant 1) and Des, then the values. A freeblock header written
// over a deleted cell never reaches them, so while they are in the file the record is intact.
inline std::string WeChatRecordTail(int64_t id, int64_t time, const std::string& text,
                                    bool from_me) {
  std::string tail = {5, 4};
  const uint64_t text_type = 13 + 2 * static_cast<uint64_t>(text.size());
  std::string varint;
  for (uint64_t v = text_type;; v >>= 7) {
    varint.insert(varint.begin(), static_cast<char>((v & 0x7F) | (varint.empty() ? 0 : 0x80)));
    if (v < 0x80) break;
  }
  tail += varint;
  tail += {1, 8, 9, static_cast<char>(from_me ? 8 : 9)};
  const int64_t server_id = int64_t{7000000000000} + id;
  for (int shift = 40; shift >= 0; shift -= 8) tail += static_cast<char>(server_id >> shift);
  for (int shift = 24; shift >= 0; shift -= 8) tail += static_cast<char>(time >> shift);
  return tail + text + '\x02';
}

// QQ: tb_c2cTables (one text column: a conversation's message table name) and
// "tb_c2cMsg_<uin>" tables of 50 columns: the peer's uin (1, text), the time (2), the
// direction (4, 0 = from this phone) and the text (6); the rest filler.
inline constexpr char kQQTablesSql[] = "CREATE TABLE tb_c2cTables (name TEXT)";

inline std::string QQMessageSql(const std::string& table) {
  std::string sql = "CREATE TABLE " + table +
                    " (msgId INTEGER PRIMARY KEY, uin TEXT, time INTEGER, msgSeq INTEGER, "
                    "flag INTEGER, msgType INTEGER, content TEXT";
  for (int i = 7; i < 50; ++i) sql += ", c" + std::to_string(i) + " INTEGER";
  return sql + ")";
}

inline void AddQQMessage(TestDb& db, const std::string& table, int64_t id, const std::string& uin,
                         int64_t time, const std::string& text, bool from_me) {
  db.Run("INSERT INTO " + table +
             " (msgId, uin, time, msgSeq, flag, msgType, content, c7) "
             "VALUES (?, ?, ?, ?, ?, 0, ?, 5)",
         {id, uin, time, id * 3, int64_t{from_me ? 0 : 1}, text});
}

// The bytes of a file, and writing them back.
inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void Put16(std::vector<uint8_t>& bytes, size_t pos, uint32_t value) {
  bytes.at(pos) = static_cast<uint8_t>(value >> 8);
  bytes.at(pos + 1) = static_cast<uint8_t>(value);
}

inline void Put32(std::vector<uint8_t>& bytes, size_t pos, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(pos + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
}

inline uint32_t Read16(const std::vector<uint8_t>& bytes, size_t pos) {
  return static_cast<uint32_t>(bytes.at(pos) << 8 | bytes.at(pos + 1));
}

inline uint32_t Read32(const std::vector<uint8_t>& bytes, size_t pos) {
  return static_cast<uint32_t>(bytes.at(pos)) << 24 |
         static_cast<uint32_t>(bytes.at(pos + 1)) << 16 |
         static_cast<uint32_t>(bytes.at(pos + 2)) << 8 | bytes.at(pos + 3);
}

// True when `text` occurs in `bytes`.
inline bool Holds(const std::vector<uint8_t>& bytes, const std::string& text) {
  const auto* first = reinterpret_cast<const uint8_t*>(text.data());
  return std::search(bytes.begin(), bytes.end(), first, first + text.size()) != bytes.end();
}

}  // namespace salvora::testing
