// Shared pieces of the tests of deleted records: changes to a database made as the phone makes
// them, with secure delete off, so that what is deleted stays in the file's free space.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace salvora::testing {

// Runs `sql` (several statements) on the database at `path` with secure delete off (this
// system's SQLite wipes deleted content by default). Fails the test on error.
inline void ChangeKeepingFreeSpace(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc =
      sqlite3_exec(db, ("PRAGMA secure_delete=OFF;" + sql).c_str(), nullptr, nullptr, &error);
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// Runs each of `transactions` on the database at `path` in write-ahead-log mode with secure
// delete off, then copies the log's frames into the file without ending the log: the file is
// the state after the last transaction, and "<path>-wal" keeps every page image each
// transaction wrote (older images of the same pages among them), as a backup taken while the
// phone's database was open can hold.
inline void ChangeWithLog(const std::string& path, const std::vector<std::string>& transactions) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
  std::vector<std::string> steps = {"PRAGMA journal_mode=WAL; PRAGMA secure_delete=OFF;"};
  for (const std::string& sql : transactions) steps.push_back("BEGIN;" + sql + "COMMIT;");
  steps.emplace_back("PRAGMA wal_checkpoint(PASSIVE);");
  for (const std::string& sql : steps) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    EXPECT_EQ(rc, SQLITE_OK) << message;
  }
  sqlite3_close(db);
}

}  // namespace salvora::testing
