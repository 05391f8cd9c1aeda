#include "records/sqlite_db.h"

#include <cstdio>

#include "platform/regular_file.h"

namespace salvora {

SqliteDb& SqliteDb::operator=(SqliteDb&& other) noexcept {
  if (this != &other) {
    Close();
    db_ = other.db_;
    other.db_ = nullptr;
    stop_ = std::move(other.stop_);
    stopAnswer_ = other.stopAnswer_;
  }
  return *this;
}

namespace {

// The number of virtual-machine steps between two looks at the clock: small enough that a
// look comes many times per check period, large enough to cost nothing next to the steps.
constexpr int kVmStepsPerLook = 1000;

}  // namespace

void SqliteDb::WatchStop(const ProgressState* progress) {
  auto check = std::make_unique<StopCheck>(progress);
  stop_ = check->active() ? std::move(check) : nullptr;
}

int SqliteDb::OnVmSteps(void* self) {
  auto* db = static_cast<SqliteDb*>(self);
  if (db->stop_ == nullptr) return 0;
  int answer = db->stop_->Poll();
  if (answer == 0) return 0;
  db->stopAnswer_ = answer;
  return 1;  // SQLite interrupts the statement
}

std::string SqliteDb::ReadOnlyUri(const std::string& path) {
  return FileUri(path, "mode=ro&immutable=1");
}

std::string SqliteDb::FileUri(const std::string& path, const char* query) {
  std::string uri = "file:";
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      uri += buf;
    }
  }
  uri += "?";
  uri += query;
  return uri;
}

int SqliteDb::OpenReadOnly(const std::string& utf8_path) {
  Close();
  if (utf8_path.empty()) return SQLITE_CANTOPEN;
  // SQLite opens the file with a blocking open(2): a named pipe in its place would hang the
  // scan there for ever, out of reach of a stop request. A file swapped in after this check
  // is not caught; a backup folder is not expected to change while it is read.
  if (!platform::IsRegularFile(utf8_path)) return SQLITE_CANTOPEN;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(ReadOnlyUri(utf8_path).c_str(), &db,
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);  // a handle is returned even when the open fails
    return rc;
  }
  db_ = db;
  return SQLITE_OK;
}

int SqliteDb::OpenCopyWithLog(const std::string& utf8_path) {
  Close();
  if (utf8_path.empty()) return SQLITE_CANTOPEN;
  if (!platform::IsRegularFile(utf8_path, platform::Links::kRefuse)) return SQLITE_CANTOPEN;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(FileUri(utf8_path, "mode=rw").c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    return rc;
  }
  db_ = db;
  return SQLITE_OK;
}

int SqliteDb::Exec(const char* sql, RowCallback callback, void* arg, std::string* error) {
  stopAnswer_ = 0;
  if (db_ == nullptr) return SQLITE_MISUSE;
  // The handler is set for each statement: the watch may have begun after the open, and the
  // handler's argument is this object, which may have moved since.
  if (stop_ != nullptr) {
    stop_->Restart();
    sqlite3_progress_handler(db_, kVmStepsPerLook, &SqliteDb::OnVmSteps, this);
  } else {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  }
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql, callback, arg, &message);
  if (message != nullptr) {
    if (error != nullptr) *error = message;
    sqlite3_free(message);
    if (rc == SQLITE_OK) rc = SQLITE_ERROR;
  }
  if (stopAnswer_ != 0) rc = SQLITE_INTERRUPT;
  return rc;
}

int SqliteDb::TableColumns(const std::string& table, std::vector<std::string>& names) {
  names.clear();
  // The table name is quoted as an SQL string literal, doubling any quote inside it.
  std::string sql = "PRAGMA table_info('";
  for (char c : table) {
    if (c == '\'') sql.push_back('\'');
    sql.push_back(c);
  }
  sql += "');";
  // table_info rows: cid, name, type, notnull, dflt_value, pk.
  return ForEachRow(sql.c_str(), [&names](int columns, char** values) {
    if (columns > 1 && values[1] != nullptr) names.emplace_back(values[1]);
  });
}

void SqliteDb::Close() {
  if (db_ != nullptr) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

}  // namespace salvora
