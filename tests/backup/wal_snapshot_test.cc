// Databases whose newest pages sit in their "-wal": the folded copy in the scratch root, what
// a damaged or strange log does, and whole scans of backups holding such databases, which
// list the rows only the log has and leave the backup exactly as it was.
#include "backup/wal_snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "backup/backup_reader.h"
#include "backup/fixed_file_ids.h"
#include "backup/scan_test_util.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "records/sqlite_db.h"
#include "scan/scan_session.h"
#include "support/hang_guard.h"
#include "support/sample_backup.h"

namespace salvora {
namespace {

namespace fs = std::filesystem;
using salvora::testing::ReadBytes;
using salvora::testing::WriteBytes;
using salvora::testing::SessionScan;
using salvora::testing::Snapshot;

fs::path WithSuffix(const fs::path& path, const char* suffix) {
  fs::path out = path;
  out += suffix;
  return out;
}

// A database file and its log as a phone leaves them: `sql` runs on a copy of `database` in
// WAL mode with automatic checkpoints off, and the files are taken before the connection
// closes (closing would fold the log back into the file).
struct Logged {
  std::string database;
  std::string wal;
  std::string shm;
};

Logged WriteInLog(const fs::path& database, const std::string& sql, const fs::path& work) {
  const fs::path copy = work / "logged.db";
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(WithSuffix(copy, suffix));
  fs::create_directories(work);
  fs::copy_file(database, copy);
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
  // The iOS 5 triggers call read(flags), a function of the phone's own; 1 keeps them quiet.
  sqlite3_create_function(
      db, "read", 1, SQLITE_UTF8, nullptr,
      [](sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_int(context, 1); },
      nullptr, nullptr);
  char* error = nullptr;
  const std::string all = "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; " + sql;
  EXPECT_EQ(sqlite3_exec(db, all.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error != nullptr ? error : "");
  sqlite3_free(error);
  Logged out{ReadBytes(copy), ReadBytes(WithSuffix(copy, "-wal")),
             ReadBytes(WithSuffix(copy, "-shm"))};
  sqlite3_close(db);
  return out;
}

// The rows of `sql` (one integer) as a category reader sees the file: read-only, immutable.
int64_t CountAsReaderSees(const fs::path& path, const char* sql) {
  SqliteDb db;
  if (db.OpenReadOnly(path.string()) != SQLITE_OK) return -1;
  int64_t count = -1;
  if (db.ForEachRow(sql, [&count](int, char** v) { count = v[0] ? std::atoll(v[0]) : -1; }) !=
      SQLITE_OK) {
    return -1;
  }
  return count;
}

// Names in `folder`, recursively.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    names.insert(fs::relative(e.path(), folder).string());
  }
  return names;
}

class WalSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::FreshTestFolder("wal_snapshot_");
    fs::create_directories(dir_ / "scratch");
    folders_ = testing::ReaderFoldersIn(dir_, fs::path(SALVORA_BIN_DIR));
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  BackupReaderFolders folders_;
};

// Three rows in the file and two more in the log, each in a transaction of its own: with 4 KiB
// pages the log is a 32-byte header and two frames of 24 + 4096 bytes.
constexpr size_t kWalHeader = 32;
constexpr size_t kFrame = 24 + 4096;

uint32_t Get32(const std::string& s, size_t at, bool bigEndian) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t byte = static_cast<unsigned char>(s[at + (bigEndian ? i : 3 - i)]);
    v = (v << 8) | byte;
  }
  return v;
}

// Recomputes the log header's checksum (bytes 24..31) over its first 24 bytes: pairs of 32-bit
// words summed as s0 += x0 + s1, s1 += x1 + s0, the words big-endian when the magic number
// (bytes 0..3, always big-endian) ends in 1, else little-endian; the sums stored big-endian.
void SealLogHeader(std::string& wal) {
  const bool bigEndian = (Get32(wal, 0, true) & 1) != 0;
  uint32_t s0 = 0;
  uint32_t s1 = 0;
  for (size_t i = 0; i < 24; i += 8) {
    s0 += Get32(wal, i, bigEndian) + s1;
    s1 += Get32(wal, i + 4, bigEndian) + s0;
  }
  for (int i = 0; i < 4; ++i) {
    wal[24 + i] = static_cast<char>(s0 >> (24 - 8 * i));
    wal[28 + i] = static_cast<char>(s1 >> (24 - 8 * i));
  }
}

TEST_F(WalSnapshotTest, WhatTheLogAddsAndWhatADamagedOrStrangeLogLeaves) {
  const fs::path made = dir_ / "made.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(made.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA page_size=4096; CREATE TABLE t(x TEXT);"
                           "INSERT INTO t VALUES('one'),('two'),('three');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const Logged logged = WriteInLog(
      made, "INSERT INTO t VALUES('four'); INSERT INTO t VALUES('five');", dir_ / "work");
  ASSERT_EQ(logged.wal.size(), kWalHeader + 2 * kFrame);

  using Change = std::function<void(const fs::path& backup)>;
  struct Case {
    const char* what;
    Change change;  // applied to the backup folder after the files are written
    int64_t rows;   // what the reader then sees
    bool folded;    // a copy with the log was made
  };
  auto rewriteLog = [](std::function<void(std::string&)> edit) -> Change {
    return [edit](const fs::path& backup) {
      std::string bytes = ReadBytes(backup / "log");
      edit(bytes);
      WriteBytes(backup / "log", bytes);
    };
  };
  const Case cases[] = {
      {"the log as the phone left it", nullptr, 5, true},
      {"no log", [](const fs::path& b) { fs::remove(b / "log"); }, 3, false},
      {"an empty log", rewriteLog([](std::string& s) { s.clear(); }), 3, false},
      {"a link to the log",
       [](const fs::path& b) {
         fs::rename(b / "log", b / "elsewhere");
         fs::create_symlink(b / "elsewhere", b / "log");
       },
       3, false},
      {"a named pipe",
       [](const fs::path& b) {
         fs::remove(b / "log");
         ASSERT_EQ(::mkfifo((b / "log").c_str(), 0600), 0);
       },
       3, false},
      {"no index beside the log", [](const fs::path& b) { fs::remove(b / "index"); }, 5, true},
      {"bytes that are no log", rewriteLog([](std::string& s) { s.assign(9000, 'x'); }), 3, true},
      {"a log header without frames", rewriteLog([](std::string& s) { s.resize(kWalHeader); }), 3,
       true},
      // The second transaction's page fails its checksum: only the first is replayed.
      {"a damaged last frame",
       rewriteLog([](std::string& s) { s[kWalHeader + kFrame + 24 + 100] ^= 0x5A; }), 4, true},
      {"a log cut inside its last frame",
       rewriteLog([](std::string& s) { s.resize(kWalHeader + kFrame + 500); }), 4, true},
      // A header that fails its checksum: the log is ignored.
      {"a log header that fails its checksum", rewriteLog([](std::string& s) { s[7] ^= 0x01; }), 3,
       true},
      // A sealed header of a log format SQLite does not know (bytes 4..7): the copy fails and
      // the file is read as it is.
      {"an unknown log version", rewriteLog([](std::string& s) {
         s[7] ^= 0x01;
         SealLogHeader(s);
       }),
       3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path backup = dir_ / "backup";
    fs::remove_all(backup);
    WriteBytes(backup / "database", logged.database);
    WriteBytes(backup / "log", logged.wal);
    WriteBytes(backup / "index", logged.shm);
    if (c.change) c.change(backup);
    const auto before = Snapshot(backup);
    const DatabaseFiles files{backup / "database", backup / "log", backup / "index"};

    WalSnapshots snapshots;
    fs::path readable;
    {
      testing::HangGuard guard(c.what);
      readable = snapshots.ReadablePath(files, dir_ / "scratch");
    }
    EXPECT_EQ(CountAsReaderSees(readable, "SELECT count(*) FROM t;"), c.rows);
    EXPECT_EQ(readable != files.database, c.folded);
    EXPECT_EQ(snapshots.MadeFor(files.database), readable);
    if (c.folded) {
      // One self-contained file in a folder of its own: no log, index or journal beside it.
      EXPECT_EQ(readable.parent_path().parent_path(), dir_ / "scratch");
      EXPECT_EQ(Names(readable.parent_path()), std::set<std::string>{"database"});
      // Asked again, the same copy.
      EXPECT_EQ(snapshots.ReadablePath(files, dir_ / "scratch"), readable);
    }
    EXPECT_EQ(Snapshot(backup), before);
    snapshots.Clear();
    EXPECT_TRUE(Names(dir_ / "scratch").empty());
  }
}

// The device engine's copies: "<copy>" beside earlier "-wal", "-shm" and "-journal" files of
// another run, which are replaced (a stale journal would roll the copy back).
TEST_F(WalSnapshotTest, CopyReplacesWhatLiesAtTheCopysNames) {
  const fs::path made = dir_ / "made.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(made.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  const Logged logged = WriteInLog(made, "INSERT INTO t VALUES(2);", dir_ / "work");
  WriteBytes(dir_ / "backup" / "database", logged.database);
  WriteBytes(dir_ / "backup" / "log", logged.wal);
  const fs::path copy = dir_ / "root" / "sms";
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    WriteBytes(WithSuffix(copy, suffix), "left by an earlier run");
  }
  const DatabaseFiles files{dir_ / "backup" / "database", dir_ / "backup" / "log", {}};
  ASSERT_EQ(CopyDatabaseWithLog(files, copy), kOk);
  EXPECT_EQ(CountAsReaderSees(copy, "SELECT count(*) FROM t;"), 2);
  EXPECT_EQ(Names(dir_ / "root"), std::set<std::string>{"sms"});

  // A database that is not a regular file: nothing copied, nothing left.
  const DatabaseFiles pipe{dir_ / "backup" / "pipe", dir_ / "backup" / "log", {}};
  ASSERT_EQ(::mkfifo(pipe.database.c_str(), 0600), 0);
  EXPECT_EQ(CopyDatabaseWithLog(pipe, copy), kInvalidParameter);
  EXPECT_TRUE(Names(dir_ / "root").empty());
}

// A real iOS 5 sms.db (already in WAL mode, four messages) with a message that only its log
// holds, written by SQLite itself.
TEST_F(WalSnapshotTest, RealIos5MessagesDatabaseWithItsLog) {
  const fs::path fixture = fs::path(SALVORA_FIXTURES_DIR) / "ios5-sms" / "sms.db";
  if (!fs::exists(fixture)) GTEST_SKIP() << "fixture " << fixture << " is absent";
  const Logged logged = WriteInLog(fixture,
                                   "INSERT INTO message (address, date, text, flags) "
                                   "VALUES ('+12095981933', 1335490000, 'Only in the log', 3);",
                                   dir_ / "work");
  // The phone's file itself is unchanged: in WAL mode a write goes to the log alone.
  EXPECT_EQ(logged.database, ReadBytes(fixture));
  ASSERT_FALSE(logged.wal.empty());

  const fs::path backup = dir_ / "backup";
  WriteBytes(backup / "sms.db", logged.database);
  WriteBytes(backup / "sms.db-wal-id", logged.wal);
  const auto before = Snapshot(backup);
  const DatabaseFiles files{backup / "sms.db", backup / "sms.db-wal-id", {}};
  const char* count = "SELECT count(*) FROM message;";
  EXPECT_EQ(CountAsReaderSees(files.database, count), 4);

  WalSnapshots snapshots;
  const fs::path readable = snapshots.ReadablePath(files, dir_ / "scratch");
  EXPECT_EQ(CountAsReaderSees(readable, count), 5);
  EXPECT_EQ(CountAsReaderSees(readable,
                              "SELECT count(*) FROM message WHERE text = "
                              "'Only in the log';"),
            1);
  EXPECT_EQ(Snapshot(backup), before);
}

// The whole scan: the builder's newest messages lie only in "sms.db-wal", as the manifest lists
// it beside sms.db. Every one is listed, the exported sms.db holds them, and neither the scan
// nor the export writes anything into the backup; the copies go with the reader.
TEST_F(WalSnapshotTest, ScanListsTheMessagesOnlyTheLogHoldsAndLeavesTheBackupAsItWas) {
  struct Case {
    int generation;
    bool encrypted;
  };
  for (const Case& c : {Case{9, false}, Case{15, false}, Case{15, true}}) {
    SCOPED_TRACE(::testing::Message()
                 << "generation " << c.generation << (c.encrypted ? ", encrypted" : ""));
    if (c.encrypted && !fs::exists(fs::path(SALVORA_BIN_DIR) / "tool")) continue;
    sample::SampleOptions options;
    ASSERT_TRUE(sample::PresetOptions("tiny", options));
    options.generation = c.generation;
    options.encrypted = c.encrypted;
    options.messages_in_wal = 6;
    sample::SampleReport report;
    const fs::path folder =
        dir_ / "backups" / ("g" + std::to_string(c.generation) + (c.encrypted ? "e" : ""));
    ASSERT_EQ(sample::WriteSampleBackup(folder, options, report), 0) << report.error;
    ASSERT_FALSE(report.wal_message_texts.empty());
    const auto before = Snapshot(dir_ / "backups");

    {
      BackupReader reader(folders_);
      SessionScan scan(reader);
      BackupInfo info;
      info.folderPath = folder;
      info.isEncrypted = c.encrypted ? 1 : 0;
      ASSERT_EQ(scan.Run(info, c.encrypted ? u"sample-password" : u""), kOk);
      ASSERT_EQ(scan.session->StepResult(ScanStep::kOpen), kOk);
      const ScanResults& r = scan.session->Results();
      std::vector<std::string> texts;
      for (const auto& [key, list] : r.messages) {
        for (const MessageRecord& m : list) texts.push_back(Utf16ToUtf8(m.text));
      }
      EXPECT_EQ(texts.size(), static_cast<size_t>(report.messages));
      EXPECT_EQ(r.Count(CategoryId::Messages), static_cast<uint32_t>(report.message_conversations));
      for (const std::string& text : report.wal_message_texts) {
        EXPECT_TRUE(std::find(texts.begin(), texts.end(), text) != texts.end()) << text;
      }
      // The other categories read as ever.
      EXPECT_EQ(r.Count(CategoryId::Contacts), static_cast<uint32_t>(report.contacts));

      // The raw database of the export is the folded copy.
      const fs::path exported = dir_ / "export" / "sms.db";
      ASSERT_EQ(reader.CopyMessageDatabase(exported), kOk);
      SqliteDb db;
      ASSERT_EQ(db.OpenReadOnly(exported.string()), SQLITE_OK);
      std::set<std::string> stored;
      ASSERT_EQ(db.ForEachRow("SELECT text FROM message WHERE text IS NOT NULL;",
                              [&stored](int, char** v) { stored.insert(v[0]); }),
                SQLITE_OK);
      for (const std::string& text : report.wal_message_texts) EXPECT_EQ(stored.count(text), 1u);
    }
    EXPECT_EQ(Snapshot(dir_ / "backups"), before);
    EXPECT_TRUE(Names(dir_ / "scratch").empty());
  }
}

// WhatsApp's ChatStorage.sqlite with a message only its log holds, and the manifest listing
// "ChatStorage.sqlite-wal" before the database (manifests keep no order): the database is
// still the one read, with its log.
TEST_F(WalSnapshotTest, WhatsAppStoreWithItsLogListedFirst) {
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  sample::SampleReport report;
  const fs::path folder = dir_ / "backups" / "phone";
  ASSERT_EQ(sample::WriteSampleBackup(folder, options, report), 0) << report.error;
  const std::string domain = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";
  const fs::path store =
      sample::HashedPath(folder, sample::FileId(domain, "ChatStorage.sqlite"), true);
  const Logged logged = WriteInLog(store,
                                   "CREATE TEMP TABLE late AS SELECT * FROM ZWAMESSAGE WHERE "
                                   "ZCHATSESSION <> 0 AND ZTEXT <> '' ORDER BY Z_PK LIMIT 1;"
                                   "UPDATE late SET Z_PK = Z_PK + 100000, ZTEXT = 'Only in the "
                                   "WhatsApp log';"
                                   "INSERT INTO ZWAMESSAGE SELECT * FROM late;",
                                   dir_ / "work");
  WriteBytes(store, logged.database);
  const std::string walId = sample::FileId(domain, "ChatStorage.sqlite-wal");
  WriteBytes(sample::HashedPath(folder, walId, true), logged.wal);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "Manifest.db").c_str(), &db), SQLITE_OK);
    const std::string row =
        "INSERT INTO Files (rowid, fileID, domain, relativePath, flags) "
        "VALUES (-1, '" +
        walId + "', '" + domain + "', 'ChatStorage.sqlite-wal', 1);";
    EXPECT_EQ(sqlite3_exec(db, row.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  const auto before = Snapshot(dir_ / "backups");

  BackupReader reader(folders_);
  SessionScan scan(reader);
  BackupInfo info;
  info.folderPath = folder;
  ASSERT_EQ(scan.Run(info), kOk);
  ASSERT_EQ(reader.manifest().front().key, domain + "-ChatStorage.sqlite-wal");
  EXPECT_EQ(reader.WhatsAppDatabasePath(), store.string());
  size_t messages = 0;
  size_t late = 0;
  for (const auto& [chat, list] : scan.session->Results().whatsApp) {
    for (const ChatRecord& m : list) {
      ++messages;
      late += m.text == u"Only in the WhatsApp log" ? 1 : 0;
    }
  }
  EXPECT_EQ(messages, static_cast<size_t>(report.whatsapp_messages) + 1);
  EXPECT_EQ(late, 1u);
  EXPECT_EQ(Snapshot(dir_ / "backups"), before);
}

}  // namespace
}  // namespace salvora
