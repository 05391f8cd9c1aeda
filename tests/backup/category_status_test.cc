// Why a category is empty, through the local-backup engine and the scan session: builder
// backups with one database taken away, replaced by other bytes, damaged or missing a table,
// and the real iOS 5 sms.db, whose layout the messages query does not know.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "backup/backup_reader.h"
#include "backup/fixed_file_ids.h"
#include "backup/scan_test_util.h"
#include "core/category_status.h"
#include "support/sample_backup.h"

namespace salvora {
namespace {

namespace fs = std::filesystem;
using salvora::testing::SessionScan;

class CategoryStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::FreshTestFolder("category_status_");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A fresh tiny backup of generation 15 in `name`.
  fs::path Build(const std::string& name) {
    sample::SampleOptions options;
    EXPECT_TRUE(sample::PresetOptions("tiny", options));
    fs::path folder = dir_ / name;
    EXPECT_EQ(sample::WriteSampleBackup(folder, options, report_), 0) << report_.error;
    return folder;
  }

  fs::path PathOf(const fs::path& folder, const std::string& fileId) const {
    return sample::HashedPath(folder, fileId, report_.two_level);
  }

  // Scans `folder` through the session and hands back each category's status.
  CategoryStatuses Scan(const fs::path& folder) {
    BackupReaderFolders folders;
    folders.backupRoot = dir_ / "root";
    folders.workFolder = dir_ / "work";
    folders.scratchRoot = dir_ / "scratch";
    folders.programFolder = dir_ / "program";
    BackupReader reader(folders);
    SessionScan scan(reader);
    BackupInfo info;
    info.folderPath = folder;
    EXPECT_EQ(scan.Run(info), kOk);
    EXPECT_EQ(scan.session->Result(), kOk);
    CategoryStatuses statuses;
    for (CategoryId c : kAllCategories) statuses[static_cast<size_t>(c)] = scan.session->Status(c);
    return statuses;
  }

  fs::path dir_;
  sample::SampleReport report_;
};

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void Sql(const fs::path& database, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Zeroes the b-tree header of page 2 (the first table the builder creates): SQLite then
// finds the page malformed as soon as a query reads that table.
void DamagePage2(const fs::path& database) {
  std::fstream file(database, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(4096);
  file.write(std::string(16, '\0').data(), 16);
}

TEST_F(CategoryStatusTest, EachCategorySaysWhyItIsEmpty) {
  const std::string sms = FixedFileId(FixedFile::kMessages);
  const std::string addressBook = FixedFileId(FixedFile::kAddressBook);
  const std::string noteStore = FixedFileId(FixedFile::kNotesNewer);
  const std::string whatsApp =
      sample::FileId("AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "ChatStorage.sqlite");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    CategoryId category;
    CategoryStatus expected;
  };
  const Case cases[] = {
      {"as built", [](const fs::path&) {}, CategoryId::Messages, {}},
      {"no sms.db", [&](const fs::path& b) { fs::remove(PathOf(b, sms)); }, CategoryId::Messages,
       AbsentStatus(CategoryId::Messages)},
      {"sms.db of text",
       [&](const fs::path& b) { Write(PathOf(b, sms), std::string(8192, 'x')); },
       CategoryId::Messages,
       {CategoryState::kUnreadable, "file is not a database"}},
      {"sms.db without handle",
       [&](const fs::path& b) { Sql(PathOf(b, sms), "DROP TABLE handle;"); },
       CategoryId::Messages,
       {CategoryState::kUnsupported, "no such table: handle"}},
      {"a folder in place of sms.db",
       [&](const fs::path& b) {
         fs::remove(PathOf(b, sms));
         fs::create_directory(PathOf(b, sms));
       },
       CategoryId::Messages,
       {CategoryState::kUnreadable, "not a regular file"}},
      {"address book without its search content",
       [&](const fs::path& b) {
         Sql(PathOf(b, addressBook), "DROP TABLE ABPersonFullTextSearch_content;");
       },
       CategoryId::Contacts,
       {CategoryState::kUnsupported, "no such table: ABPersonFullTextSearch_content"}},
      {"no call history",
       [&](const fs::path& b) {
         fs::remove(PathOf(b, FixedFileId(FixedFile::kCallHistory)));
         fs::remove(PathOf(b, FixedFileId(FixedFile::kCallHistoryOlder)));
       },
       CategoryId::CallHistory, AbsentStatus(CategoryId::CallHistory)},
      {"damaged note store",
       [&](const fs::path& b) { DamagePage2(PathOf(b, noteStore)); },
       CategoryId::Notes,
       {CategoryState::kUnreadable, "database disk image is malformed"}},
      {"no WhatsApp database", [&](const fs::path& b) { fs::remove(PathOf(b, whatsApp)); },
       CategoryId::WhatsApp, AbsentStatus(CategoryId::WhatsApp)},
      {"no camera roll files",
       [&](const fs::path& b) {
         for (const std::string& key : report_.camera_roll_keys) {
           const size_t dash = key.find('-');
           fs::remove(PathOf(b, sample::FileId(key.substr(0, dash), key.substr(dash + 1))));
         }
       },
       CategoryId::CameraRoll, AbsentStatus(CategoryId::CameraRoll)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path backup = Build("backup" + std::to_string(n++));
    c.change(backup);
    const CategoryStatuses statuses = Scan(backup);
    for (CategoryId category : kAllCategories) {
      SCOPED_TRACE(std::string(CategoryName(category)));
      // The state and its reason; the deletion report is the recovery's own business.
      const CategoryStatus expected = category == c.category ? c.expected : CategoryStatus{};
      const CategoryStatus& got = statuses[static_cast<size_t>(category)];
      EXPECT_EQ(got.state, expected.state) << got.detail;
      EXPECT_EQ(got.detail, expected.detail);
    }
  }
}

// The iOS 5 sms.db keeps its messages in another layout (message.address, msg_group, msg_pieces
// and madrid_* for iMessage): the category is unsupported, with SQLite's message, rather than a
// silent zero.
TEST_F(CategoryStatusTest, TheIos5MessagesDatabaseIsUnsupported) {
  const fs::path fixture = fs::path(SALVORA_FIXTURES_DIR) / "ios5-sms" / "sms.db";
  if (!fs::is_regular_file(fixture)) {
    GTEST_SKIP() << "real fixture ios5-sms/sms.db not found in " SALVORA_FIXTURES_DIR;
  }
  const fs::path backup = Build("backup");
  const fs::path sms = PathOf(backup, FixedFileId(FixedFile::kMessages));
  fs::copy_file(fixture, sms, fs::copy_options::overwrite_existing);
  fs::permissions(sms, fs::perms::owner_write, fs::perm_options::add);
  const CategoryStatus status = Scan(backup)[static_cast<size_t>(CategoryId::Messages)];
  EXPECT_EQ(status.state, CategoryState::kUnsupported);
  EXPECT_EQ(status.detail, "no such table: chat_message_join");
}

}  // namespace
}  // namespace salvora
