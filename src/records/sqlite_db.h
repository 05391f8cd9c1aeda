// An owning connection to one SQLite database of the phone, opened read-only and immutable.
//
// "Immutable" tells SQLite that nobody changes the file while we read it: it takes no locks
// and never creates a journal, a WAL, a shared-memory file or anything else beside the
// database, so reading a user's backup leaves the backup folder exactly as it was. A WAL
// file lying beside the database is then not replayed: the backup layer first copies a
// database whose newest pages sit in its "-wal" with that log into the scratch root, where
// OpenCopyWithLog lets SQLite fold the log into the copy, which is then read like any other.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <sqlite3.h>

#include "core/progress.h"

namespace salvora {

class SqliteDb {
 public:
  SqliteDb() = default;
  ~SqliteDb() { Close(); }
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;
  SqliteDb(SqliteDb&& other) noexcept
      : db_(other.db_), stop_(std::move(other.stop_)), stopAnswer_(other.stopAnswer_) {
    other.db_ = nullptr;
  }
  SqliteDb& operator=(SqliteDb&& other) noexcept;

  // Opens `utf8_path` read-only and immutable. Returns SQLITE_OK, or SQLite's open code
  // (SQLITE_CANTOPEN for a missing file, and for anything that is not a regular file, such
  // as a named pipe or a device, which is never opened). A failed open leaves no connection.
  [[nodiscard]] int OpenReadOnly(const std::string& utf8_path);

  // Opens `utf8_path` read-write with SQLite's ordinary write-ahead-log handling: the "-wal"
  // beside it is replayed, and a "-shm" beside it is used or created. Only for a private copy
  // in the scratch root, never for a file of the user's, since SQLite writes beside the file.
  // Read-write rather than read-only because the one caller folds the log into the copy
  // (a checkpoint), so that every reader afterwards opens one self-contained file with
  // OpenReadOnly like any other database. A symbolic link, a missing file or anything but a
  // regular file gives SQLITE_CANTOPEN; the file is never created.
  [[nodiscard]] int OpenCopyWithLog(const std::string& utf8_path);

  // The row callback of sqlite3_exec: column values as UTF-8 texts, NULL as a null pointer.
  using RowCallback = int (*)(void* arg, int columns, char** values, char** names);

  // Lets a stop request end the statements of this connection. A statement can run for long
  // without producing a row (a big sort, a join without an index), and nothing else reports
  // meanwhile; while one runs, `progress` is asked (StopCheck, every kStopCheckPeriod) and a
  // non-zero answer interrupts it: Exec then returns SQLITE_INTERRUPT and StopAnswer() that
  // answer. `progress` is not owned and must outlive the watch; null, or a state without a
  // callback, ends the watch. Survives Close and a later open of another file.
  void WatchStop(const ProgressState* progress);
  // The answer that interrupted the last Exec; 0 when it was not interrupted by a stop.
  [[nodiscard]] int StopAnswer() const { return stopAnswer_; }

  // Runs `sql` through sqlite3_exec. Returns SQLITE_OK, or SQLite's code when the text
  // fails; rows delivered before the failure have reached the callback. `error`, when
  // given, receives SQLite's message. Without a connection the result is SQLITE_MISUSE.
  [[nodiscard]] int Exec(const char* sql, RowCallback callback, void* arg,
                         std::string* error = nullptr);

  // Runs `sql` and calls `row(columns, values)` for each row; `row` returns nothing.
  template <typename Row>
  [[nodiscard]] int ForEachRow(const char* sql, Row&& row, std::string* error = nullptr) {
    return Exec(
        sql,
        [](void* arg, int columns, char** values, char**) -> int {
          (*static_cast<std::remove_reference_t<Row>*>(arg))(columns, values);
          return 0;
        },
        const_cast<void*>(static_cast<const void*>(&row)), error);
  }

  // The column names of `table` in declaration order (PRAGMA table_info). Returns SQLITE_OK
  // (an unknown table gives an empty list), or SQLite's code when the pragma fails.
  [[nodiscard]] int TableColumns(const std::string& table, std::vector<std::string>& names);

  void Close();
  [[nodiscard]] bool is_open() const { return db_ != nullptr; }
  [[nodiscard]] sqlite3* get() const { return db_; }

  // The "file:" URI of a path with mode=ro&immutable=1 (characters that a URI reserves are
  // percent-encoded).
  [[nodiscard]] static std::string ReadOnlyUri(const std::string& utf8_path);

 private:
  // The "file:" URI of a path with `query` appended after "?".
  static std::string FileUri(const std::string& utf8_path, const char* query);
  static int OnVmSteps(void* self);

  sqlite3* db_ = nullptr;
  std::unique_ptr<StopCheck> stop_;  // the watch; the handler holds its address
  int stopAnswer_ = 0;
};

}  // namespace salvora
