// Encrypted backups end to end through the real decryptor, and the scratch root that holds
// their decrypted copies: the user's backup folder stays byte for byte as it was, decrypted
// data lives only in this run's own scratch folder, damage is an error.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backup/backup_reader.h"
#include "backup/decryptor_supervisor.h"
#include "backup/local_buckup_recovery.h"
#include "backup/scan_test_util.h"
#include "backup/scratch_root.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "media/file_classifier.h"
#include "scan/scan_session.h"
#include "support/backup_encryptor.h"
#include "support/sample_backup.h"

namespace salvora {
namespace {

namespace fs = std::filesystem;
using salvora::testing::ReadBytes;
using salvora::testing::SessionScan;
using salvora::testing::Snapshot;

// Collects the plain names of the entries directly inside `folder`. The error_code overload means
// a missing folder gives an empty set instead of throwing, so the scratch checks also pass when
// that folder was never made.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename());
  return names;
}

// Each test gets a fresh folder. User backups go under its `backups` subfolder, so snapshots
// compare only what the reader must never touch. The reader's folders are built inside it with
// SALVORA_BIN_DIR passed as the program folder.
class EncryptedBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::FreshTestFolder("encrypted_");
    fs::create_directories(dir_ / "backups");
    folders_ = testing::ReaderFoldersIn(dir_, fs::path(SALVORA_BIN_DIR));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Builds a tiny encrypted backup of the given generation. The password contains a space and must
  // match the string the scans pass byte for byte.
  fs::path Build(const std::string& name, int generation, sample::SampleReport& report) {
    sample::SampleOptions options;
    EXPECT_TRUE(sample::PresetOptions("tiny", options));
    options.generation = generation;
    options.encrypted = true;
    options.password = "pass word";
    fs::path folder = dir_ / "backups" / name;
    EXPECT_EQ(sample::WriteSampleBackup(folder, options, report), 0) << report.error;
    return folder;
  }

  // Sets only the folder and the encrypted flag, which is what sends the reader down its
  // decrypting path.
  static BackupInfo Encrypted(const fs::path& folder) {
    BackupInfo info;
    info.folderPath = folder;
    info.isEncrypted = 1;
    return info;
  }

  fs::path dir_;
  BackupReaderFolders folders_;
};

// Runs both generations, 9 and 15. The snapshot covers every backup built so far, so a stray write
// beside an earlier generation's folder would also show up.
TEST_F(EncryptedBackupTest, ScanLeavesTheBackupFolderAsItWasAndFindsEverything) {
  for (int generation : {9, 15}) {
    SCOPED_TRACE(generation);
    sample::SampleReport report;
    fs::path folder = Build("gen" + std::to_string(generation), generation, report);
    // Really encrypted: the address book no longer starts with the SQLite signature.
    const fs::path address_book = sample::HashedPath(
        folder, sample::FileId("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb"),
        report.two_level);
    // Checks that the first six bytes are not the plain SQLite header, so the builder did encrypt
    // the file.
    ASSERT_NE(ReadBytes(address_book).substr(0, 6), "SQLite");
    const auto before = Snapshot(dir_ / "backups");
    {
      BackupReader reader(folders_);
      SessionScan scan(reader);
      // The password is handed over as UTF-16, which is the form the scan takes.
      ASSERT_EQ(scan.Run(Encrypted(folder), u"pass word"), kOk);
      ASSERT_EQ(scan.session->StepResult(ScanStep::kOpen), kOk);
      // The decrypted manifest must list as many entries as the builder wrote.
      EXPECT_EQ(reader.manifest().size(), static_cast<size_t>(report.manifest_entries));
      const ScanResults& r = scan.session->Results();
      EXPECT_EQ(r.Count(CategoryId::Contacts), static_cast<uint32_t>(report.contacts));
      EXPECT_EQ(r.Count(CategoryId::CallHistory), static_cast<uint32_t>(report.calls));
      EXPECT_EQ(r.Count(CategoryId::CameraRoll), static_cast<uint32_t>(report.camera_roll));
      EXPECT_EQ(r.Count(CategoryId::Messages), static_cast<uint32_t>(report.message_conversations));
      // The decrypted manifest lives beside the decrypted files, never beside the backup.
      if (report.two_level) {
        // This check runs only when the builder reports the two-level layout.
        EXPECT_TRUE(fs::exists(reader.DecryptedFolder() / kDecryptedManifestName));
      }
    }
    // Nothing written below the backups' folder, and the decrypted copy is gone with the
    // reader: only the decryptor's work copy and the empty scratch root remain.
    EXPECT_EQ(Snapshot(dir_ / "backups"), before);
    EXPECT_TRUE(Names(dir_ / "scratch").empty());
    EXPECT_EQ(Names(dir_ / "work"), std::set<std::string>{kDecryptorWorkCopyName});
  }
}

TEST_F(EncryptedBackupTest, TheRealFixturesLeaveTheirCopyUntouched) {
  const fs::path fixtures = fs::path(SALVORA_FIXTURES_DIR) / "encrypted-synthetic";
  if (!fs::exists(fixtures)) GTEST_SKIP() << "encrypted fixtures not found in " << fixtures;
  // The fixtures are read-only: every run works on a writable copy.
  fs::copy(fixtures, dir_ / "backups" / "fixtures", fs::copy_options::recursive);
  // Adds owner write to every copied entry, directories included. Without it, TearDown's
  // remove_all could not delete entries inside read-only copied folders.
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "backups")) {
    fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
  }
  // UTF-8 bytes, converted by Utf8ToUtf16 before the scan. The non-ASCII bytes must survive that
  // conversion for the password to match.
  const std::string password = "fixture-p\xC3\xA4ssw\xC3\xB6rd 1";
  for (const char* kind : {"modern", "legacy"}) {
    SCOPED_TRACE(kind);
    fs::path folder;
    // Keeps the last directory the iterator yields. Iteration order is unspecified, so this relies
    // on each kind folder holding a single backup directory.
    for (const auto& e : fs::directory_iterator(dir_ / "backups" / "fixtures" / kind)) {
      if (e.is_directory()) folder = e.path();
    }
    ASSERT_FALSE(folder.empty());
    const auto before = Snapshot(dir_ / "backups");
    {
      BackupReader reader(folders_);
      SessionScan scan(reader);
      ASSERT_EQ(scan.Run(Encrypted(folder), Utf8ToUtf16(password)), kOk);
      ASSERT_EQ(scan.session->StepResult(ScanStep::kOpen), kOk);
      // Each fixture backup is expected to hold exactly one camera roll item.
      EXPECT_EQ(scan.session->Results().Count(CategoryId::CameraRoll), 1u);
    }
    EXPECT_EQ(Snapshot(dir_ / "backups"), before);
    EXPECT_TRUE(Names(dir_ / "scratch").empty());
  }
}

TEST_F(EncryptedBackupTest, DamagedKeysWithTheRightPasswordAreAnError) {
  struct Case {
    const char* what;
    int generation;
    testing::EncryptDamage damage;
  };
  const Case cases[] = {
      {"legacy, truncated keybag", 9, testing::EncryptDamage::kKeybagTruncated},
      {"legacy, damaged class key", 9, testing::EncryptDamage::kClassKey},
      {"legacy, damaged file keys", 9, testing::EncryptDamage::kFileKeys},
      {"modern, damaged file keys", 15, testing::EncryptDamage::kFileKeys},
  };
  // The same plain and damaged paths are reused for every case, so both are cleared first. The
  // builder and the encryptor then start from empty folders.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sample::SampleOptions options;
    ASSERT_TRUE(sample::PresetOptions("tiny", options));
    options.generation = c.generation;
    sample::SampleReport report;
    const fs::path plain = dir_ / "plain";
    const fs::path folder = dir_ / "backups" / "damaged";
    fs::remove_all(plain);
    fs::remove_all(folder);
    ASSERT_EQ(sample::WriteSampleBackup(plain, options, report), 0) << report.error;
    testing::EncryptOptions encrypt;
    encrypt.password = "pw";
    encrypt.damage = c.damage;
    std::string error;
    ASSERT_TRUE(testing::EncryptBackup(plain, folder, encrypt, &error)) << error;
    const auto before = Snapshot(folder);

    BackupReader reader(folders_);
    reader.SetCurrentBackup(Encrypted(folder));
    // The password is right, so failing to open must come from the damaged keys. It is reported as
    // damage, not as a wrong password, and the folder must stay unchanged.
    EXPECT_EQ(reader.Open(u"pw"), kEncryptedBackupDamaged);
    EXPECT_EQ(Snapshot(folder), before);
  }
}

TEST_F(EncryptedBackupTest, ADecryptedManifestLeftByAnEarlierProgramIsStillRead) {
  // A modern backup whose manifest an earlier program decrypted beside it; the decryptor of
  // this run (a stand-in that decrypts nothing) leaves none in its output folder.
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  sample::SampleReport report;
  const fs::path folder = dir_ / "backups" / "leftover";
  ASSERT_EQ(sample::WriteSampleBackup(folder, options, report), 0) << report.error;
  // The real manifest moves to the decrypted name. In its place go 4096 bytes that are not a
  // SQLite database, so only the leftover file can supply the entries.
  fs::rename(folder / "Manifest.db", folder / kDecryptedManifestName);
  std::ofstream(folder / "Manifest.db", std::ios::binary) << std::string(4096, '\x5A');
  const auto before = Snapshot(folder);

  // The program folder is switched before the reader is constructed, because the reader copies
  // `folders_` when it is built.
  folders_.programFolder = fs::path(SALVORA_FAKE_DECRYPTOR_DIR);
  BackupReader reader(folders_);
  reader.SetCurrentBackup(Encrypted(folder));
  ASSERT_EQ(reader.Open(u"out:Count: 1\\n"), kOk);
  EXPECT_EQ(reader.manifest().size(), static_cast<size_t>(report.manifest_entries));
  EXPECT_EQ(Snapshot(folder), before);
}

// Worked example for the 10 GiB case. /data and /mnt/usb (200 GiB each) keep their input order,
// then / (50 GiB) follows. /home drops out because it holds the cache, and /boot (1 GiB) drops
// out. The final argument 1000 becomes the folder suffix.
TEST(ScratchRootTest, CandidatesFromMeasuredFigures) {
  const uint64_t gib = uint64_t{1} << 30;
  const fs::path cache = "/home/u/.cache";
  const fs::path base = cache / kCacheScratchFolder;
  const std::vector<platform::MountedVolume> volumes = {{"/", 50 * gib},
                                                        {"/home", 10 * gib},
                                                        {"/data", 200 * gib},
                                                        {"/mnt/usb", 200 * gib},
                                                        {"/boot", gib}};
  struct Case {
    const char* what;
    fs::path cache;
    std::optional<uint64_t> cache_free;
    std::vector<fs::path> expected;
  };
  const Case cases[] = {
      {"enough room in the cache: only the cache", cache, 16 * gib, {base}},
      {"little room: larger volumes first (the first on a tie), the cache's own volume and "
       "smaller ones left out, the cache last",
       cache,
       10 * gib,
       {"/data/salvora-scratch-1000", "/mnt/usb/salvora-scratch-1000", "/salvora-scratch-1000",
        base}},
      {"unreadable free space counts as none",
       cache,
       std::nullopt,
       {"/data/salvora-scratch-1000", "/mnt/usb/salvora-scratch-1000", "/salvora-scratch-1000",
        "/boot/salvora-scratch-1000", base}},
      {"no cache folder known",
       fs::path(),
       std::nullopt,
       {"/data/salvora-scratch-1000", "/mnt/usb/salvora-scratch-1000", "/salvora-scratch-1000",
        "/home/salvora-scratch-1000", "/boot/salvora-scratch-1000"}},
  };
  // With no free-space figure, /boot comes back in while /home is still excluded. With no cache
  // path, /home returns and no cache base is appended.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ScratchRootCandidates(c.cache, c.cache_free, volumes, 1000), c.expected);
  }
}

TEST(ScratchRootTest, InstanceFoldersAreTheUsersOwnAndStaleOnesGo) {
  // Putting the pid in the folder name keeps test processes that run at the same time out of each
  // other's folders.
  const fs::path dir = fs::temp_directory_path() / ("scratch_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path base = dir / "fresh/home/.cache" / kCacheScratchFolder;
  ASSERT_TRUE(PrepareScratchBase(base));  // missing parents are made
  // Permissions must be exactly owner read, write and execute, with nothing for group or others.
  EXPECT_EQ(fs::status(base).permissions(), fs::perms::owner_all);

  // A link planted under the base's name is refused, never followed.
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "planted");
  EXPECT_FALSE(PrepareScratchBase(dir / "planted"));

  // The instance name starts with the pid and a dash. A second call must give a different folder,
  // so one process can hold several.
  const fs::path mine = CreateScratchInstance(base);
  ASSERT_FALSE(mine.empty());
  EXPECT_EQ(fs::status(mine).permissions(), fs::perms::owner_all);
  EXPECT_EQ(mine.filename().string().rfind(std::to_string(::getpid()) + "-", 0), 0u);
  EXPECT_NE(CreateScratchInstance(base), mine);

  // A folder of a process that is gone (pids never reach 999999999) goes; this process's own
  // folders and names that are not instance folders stay.
  fs::create_directories(base / "999999999-0badc0de" / "left");
  fs::create_directories(base / "keep-me");
  // The count returned is the number of folders removed, here only the one with the dead process
  // id.
  EXPECT_EQ(RemoveStaleScratchFolders(base), 1);
  EXPECT_FALSE(fs::exists(base / "999999999-0badc0de"));
  EXPECT_TRUE(fs::exists(base / "keep-me"));
  EXPECT_TRUE(fs::exists(mine));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace salvora
