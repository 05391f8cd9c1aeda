// Where the local engine reads deleted records: the database as the backup holds it (the
// decrypted file of an encrypted backup) with its own listed "-wal", never the folded copy the
// live rows come from; and nothing at all with the recovery switched off.
#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "backup/backup_reader.h"
#include "backup/fixed_file_ids.h"
#include "backup/local_buckup_recovery.h"
#include "backup/scan_test_util.h"
#include "core/category_id.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "scan/scan_session.h"
#include "support/sample_backup.h"

namespace salvora {
namespace {

namespace fs = std::filesystem;

bool Below(const fs::path& path, const fs::path& folder) {
  const std::string inside = path.lexically_relative(folder).string();
  return !inside.empty() && inside.rfind("..", 0) != 0;
}

TEST(CarveSourceTest, TheBackupsOwnDatabaseAndLogNeverTheFoldedCopy) {
  const fs::path dir = testing::FreshTestFolder("carve_source_");
  struct Variant {
    const char* name;
    bool encrypted;
  };
  for (const Variant& v : {Variant{"plain", false}, Variant{"encrypted", true}}) {
    SCOPED_TRACE(v.name);
    if (v.encrypted && !fs::exists(fs::path(SALVORA_BIN_DIR) / "tool")) continue;
    sample::SampleOptions options;
    ASSERT_TRUE(sample::PresetOptions("tiny", options));
    options.generation = 15;
    options.encrypted = v.encrypted;
    options.messages_in_wal = 3;
    sample::SampleReport report;
    const fs::path folder = dir / v.name;
    ASSERT_EQ(sample::WriteSampleBackup(folder, options, report), 0) << report.error;

    BackupReader reader(testing::ReaderFoldersIn(dir / (std::string(v.name) + "-reader"),
                                                 fs::path(SALVORA_BIN_DIR)));
    BackupInfo info;
    info.folderPath = folder;
    info.isEncrypted = v.encrypted ? 1 : 0;
    reader.SetCurrentBackup(info);
    ASSERT_EQ(reader.Open(v.encrypted ? u"sample-password" : u""), kOk);
    // The live rows come from a copy with the log folded in; it exists from here on.
    const fs::path folded = reader.ReadablePath(FixedFile::kMessages);
    ASSERT_TRUE(Below(folded, reader.scratch_root())) << folded;
    // Where the backup's files are read: the folder itself, or the decryptor's flat output.
    auto stored = [&](const std::string& id) {
      return v.encrypted ? reader.DecryptedFolder() / id : sample::HashedPath(folder, id, true);
    };
    const std::string walId = sample::FileId("HomeDomain", "Library/SMS/sms.db-wal");

    struct Case {
      const char* name;
      FixedFile file;
      bool recover;
      fs::path database;
      fs::path wal;
    } cases[] = {
        {"messages with their log", FixedFile::kMessages, true,
         stored(FixedFileId(FixedFile::kMessages)), stored(walId)},
        {"address book without a log",
         FixedFile::kAddressBook,
         true,
         stored(FixedFileId(FixedFile::kAddressBook)),
         {}},
        {"a store the backup lacks", FixedFile::kNotesOlder, true, {}, {}},
        {"recovery off", FixedFile::kMessages, false, {}, {}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      reader.SetRecoverDeleted(c.recover);
      const CarveSource source = reader.CarveSourceFor(c.file);
      EXPECT_EQ(source.database, c.database);
      EXPECT_EQ(source.wal, c.wal);
      EXPECT_EQ(source.enabled(), !c.database.empty());
      EXPECT_NE(source.database, folded);
    }
    // The encrypted backup's files are decrypted ones: SQLite's header, not ciphertext.
    EXPECT_EQ(testing::ReadBytes(stored(FixedFileId(FixedFile::kMessages))).substr(0, 15),
              "SQLite format 3");
    reader.CleanUp();
  }

  // The engine hands its setting to the reader it is attached to, on by default.
  BackupReader reader(testing::ReaderFoldersIn(dir / "shared"));
  reader.SetRecoverDeleted(false);
  CLocalBuckupRecovery engine;
  (void)engine.Attach(&reader);
  EXPECT_TRUE(reader.recover_deleted());
  engine.SetRecoverDeleted(false);
  EXPECT_FALSE(reader.recover_deleted());
  fs::remove_all(dir);
}

// A scan of a backup with deleted rows in every database category lists them with the deleted
// mark and the recovery's report, and a WhatsApp chat written afterwards holds its deleted
// messages as the scan listed them. Switched off, the same scan lists no deleted record and
// reports no recovery. Neither writes into the backup.
TEST(CarveSourceTest, ScansListDeletedRecordsUnlessSwitchedOff) {
  const fs::path dir = testing::FreshTestFolder("carve_scan_");
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  options.generation = 15;
  options.deleted_rows = true;
  sample::SampleReport report;
  const fs::path folder = dir / "backup";
  ASSERT_EQ(sample::WriteSampleBackup(folder, options, report), 0) << report.error;
  const auto before = testing::Snapshot(folder);

  int32_t chat = 0;     // a WhatsApp chat with a deleted message that has a text
  std::u16string gone;  // that text
  for (bool recover : {true, false}) {
    SCOPED_TRACE(recover ? "recovery on" : "recovery off");
    BackupReader reader(testing::ReaderFoldersIn(dir / (recover ? "on" : "off")));
    testing::SessionScan scan(reader);
    scan.session->SetRecoverDeleted(recover);
    BackupInfo info;
    info.folderPath = folder;
    ASSERT_EQ(scan.Run(info), kOk);
    const ScanResults& r = scan.session->Results();
    for (CategoryId category : {CategoryId::Messages, CategoryId::Contacts, CategoryId::CallHistory,
                                CategoryId::Notes, CategoryId::WhatsApp}) {
      SCOPED_TRACE(std::string(CategoryName(category)));
      const int64_t deleted = static_cast<int64_t>(r.Records(category).deleted);
      const DeletionReport& deletion = scan.session->Status(category).deletion;
      EXPECT_EQ(deletion.examined, recover);
      EXPECT_EQ(deletion.recovered, deleted);
      if (recover) {
        EXPECT_GT(deleted, 0);
      } else {
        EXPECT_EQ(deleted, 0);
      }
    }
    if (recover) {
      for (const auto& [id, list] : r.whatsApp) {
        for (const ChatRecord& m : list) {
          if (m.isDeleted != 0 && !m.text.empty() && gone.empty()) {
            chat = id;
            gone = m.text;
          }
        }
      }
      ASSERT_FALSE(gone.empty());
    }
    const fs::path written = dir / (recover ? "on.txt" : "off.txt");
    ASSERT_EQ(scan.session->Engine()->WriteWhatsAppChat(chat, written, nullptr, nullptr), kOk);
    const bool holds = testing::ReadBytes(written).find(Utf16ToUtf8(gone)) != std::string::npos;
    EXPECT_EQ(holds, recover);
  }
  EXPECT_EQ(testing::Snapshot(folder), before);
  fs::remove_all(dir);
}

// An older notes store that holds nothing but deleted notes (which its recovery lists) does
// not stand for the category: the newer store is still read and speaks for it.
TEST(CarveSourceTest, AnOlderNotesStoreWithOnlyDeletedNotesLeavesTheNewerOneRead) {
  const fs::path dir = testing::FreshTestFolder("carve_notes_");
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  options.generation = 9;  // both stores, the notes in the older one
  sample::SampleReport older;
  ASSERT_EQ(sample::WriteSampleBackup(dir / "older", options, older), 0) << older.error;
  options.generation = 15;  // the newer store only
  sample::SampleReport newer;
  ASSERT_EQ(sample::WriteSampleBackup(dir / "newer", options, newer), 0) << newer.error;
  ASSERT_GT(older.notes, 0);
  ASSERT_GT(newer.notes, 0);
  // The older store's notes deleted as a phone deletes them, its file put into the newer backup.
  const fs::path store =
      sample::HashedPath(dir / "older", FixedFileId(FixedFile::kNotesOlder), older.two_level);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA secure_delete=OFF; DELETE FROM ZNOTE; DELETE FROM ZNOTEBODY;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  fs::copy_file(store,
                sample::HashedPath(dir / "newer", FixedFileId(FixedFile::kNotesOlder), true));

  BackupReader reader(testing::ReaderFoldersIn(dir / "reader"));
  BackupInfo info;
  info.folderPath = dir / "newer";
  reader.SetCurrentBackup(info);
  ASSERT_EQ(reader.Open(u""), kOk);
  NoteList notes;
  EXPECT_EQ(reader.ReadNotes(notes), kOk);
  const auto live = std::count_if(notes.begin(), notes.end(),
                                  [](const NoteRecord& n) { return n.isDeleted == 0; });
  EXPECT_EQ(live, newer.notes);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace salvora
