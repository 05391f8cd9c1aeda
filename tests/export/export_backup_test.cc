// Exports of builder backups through the scan session and the local-backup engine, and the
// command line's export command as a user runs it.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backup/backup_reader.h"
#include "backup/local_buckup_recovery.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "export/output_layout.h"
#include "export/recover_job.h"
#include "export_test_util.h"
#include "media/file_classifier.h"
#include "scan/scan_session.h"
#include "support/run_program.h"
#include "support/sample_backup.h"

namespace salvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadFile;
using testing::TempFolder;

// Each test writes a sample backup under tmp_, scans it with a real CScanSession and the
// local-backup engine, and exports the results through a RecoverJob built from Source(); every
// folder involved lies inside tmp_.
class ExportBackupTest : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT, so the folder is still returned and report.error is printed when
  // the writer fails.
  fs::path Build(sample::SampleOptions options, sample::SampleReport& report) {
    fs::path folder = tmp_.path() / "backup";
    EXPECT_EQ(sample::WriteSampleBackup(folder, options, report), 0) << report.error;
    return folder;
  }

  // Scans `folder` as the window and the command line do.
  void Scan(const fs::path& folder) {
    // All three reader folders sit beside the backup, which is why the tiny-preset test allows
    // exactly these names besides backup and out.
    BackupReaderFolders folders;
    folders.backupRoot = tmp_.path() / "root";
    folders.workFolder = tmp_.path() / "work";
    folders.scratchRoot = tmp_.path() / "scratch";
    // The session gets only a raw pointer to the reader; reader_ is declared before session_, so
    // it is destroyed after it.
    reader_ = std::make_unique<BackupReader>(folders);
    ScanSessionSetup setup;
    setup.engines.localBackup = CreateLocalBackupEngine;
    setup.reader = reader_.get();
    setup.splitAppFiles = SplitAppFiles;
    session_ = std::make_unique<CScanSession>(std::move(setup), nullptr);
    BackupInfo info;
    info.folderPath = folder;
    info.displayName = u"Ann's iPhone";
    session_->SetSelectedBackup(info);
    // A failed assertion here returns from Scan only; callers wrap Scan in ASSERT_NO_FATAL_FAILURE
    // so that the test stops too.
    ASSERT_EQ(session_->Start(ScanSourceBackup), kOk);
    session_->Wait();
    ASSERT_EQ(session_->Result(), kOk);
  }

  // The statistics pointer and the two result maps point into session_, so the job has to run
  // while the session is alive.
  RecoverSource Source() {
    return RecoverSource{session_->WithStatistics([](const CStatisticsObj& s) { return &s; }),
                         session_->Engine(), &session_->Results().messages,
                         &session_->Results().whatsApp, u"Ann's iPhone"};
  }

  TempFolder tmp_;
  std::unique_ptr<BackupReader> reader_;
  std::unique_ptr<CScanSession> session_;
};

TEST_F(ExportBackupTest, ThreePhotosOfWhichTheSecondCannotBeRead) {
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  options.edge_cases = false;
  // Every other category is set to zero, so the three camera-roll photos make up the whole export
  // and the counts below are exactly 3.
  options.handles = options.messages = options.message_attachments = 0;
  options.contacts = options.calls = options.notes = 0;
  options.whatsapp_chats = options.whatsapp_messages = options.whatsapp_media = 0;
  options.camera_roll = 3;
  options.photo_stream = options.app_files = options.missing_files = 0;
  sample::SampleReport report;
  fs::path folder = Build(options, report);
  ASSERT_NO_FATAL_FAILURE(Scan(folder));
  const FileList& photos = session_->Results().cameraRoll;
  ASSERT_EQ(photos.size(), 3u);
  // The second photo goes away between the scan and the export.
  fs::remove(photos[1].path);

  RecoverJob job(tmp_.path() / "out", Source(), nullptr);
  ASSERT_EQ(job.LoadTemplates(fs::path(SALVORA_BIN_DIR)), 0);
  job.Run();
  // done counts the failed photo too: all three were handled and one of them failed.
  EXPECT_EQ(job.Counts().done, 3);
  EXPECT_EQ(job.Counts().failed, 1);
  EXPECT_EQ(job.Counts().total, 3);
  std::vector<RecoverDetailRow> rows = job.DetailRows();
  ASSERT_EQ(rows.size(), 3u);
  // The failed row comes first among the detail rows even though it belongs to the second photo.
  EXPECT_TRUE(rows[0].failed);
  EXPECT_EQ(rows[0].path.filename().string(), Utf16ToUtf8(photos[1].name));
  EXPECT_FALSE(fs::exists(rows[0].path));
  // The two readable photos land under Camera Roll and match their sources byte for byte.
  for (size_t i : {0u, 2u}) {
    fs::path copy = tmp_.path() / "out" / "Camera Roll" / PathOf(photos[i].name);
    EXPECT_EQ(ReadFile(copy), ReadFile(photos[i].path));
  }
  EXPECT_EQ(rows[1].status, u"Success");
  EXPECT_EQ(rows[2].status, u"Success");
}

TEST_F(ExportBackupTest, EverythingOfTheTinyPresetStaysInsideTheRoot) {
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));  // edge cases: hostile names included
  sample::SampleReport report;
  fs::path folder = Build(options, report);
  ASSERT_NO_FATAL_FAILURE(Scan(folder));
  const fs::path out = tmp_.path() / "out";
  RecoverJob job(out, Source(), nullptr);
  ASSERT_EQ(job.LoadTemplates(fs::path(SALVORA_BIN_DIR)), 0);
  job.Run();
  EXPECT_EQ(job.Counts().failed, 0);
  EXPECT_EQ(job.Counts().done, job.Counts().total);
  // Beside the output root lie only the backup and the reader's own folders.
  for (const auto& e : fs::directory_iterator(tmp_.path())) {
    // Any file written outside out, for example through a name containing .., would show up here
    // as an extra entry.
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "backup" || name == "out" || name == "root" || name == "scratch" ||
                name == "work")
        << name;
  }
  EXPECT_TRUE(fs::exists(out / "Message" / "sms.csv"));
  // The exported message database is checked only by its 15-byte header text.
  EXPECT_EQ(ReadFile(out / "Message" / "sms.db").substr(0, 15), "SQLite format 3");
}

TEST_F(ExportBackupTest, ConversationPagesShowTheAttachmentsTheScanFound) {
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  sample::SampleReport report;
  fs::path folder = Build(options, report);
  ASSERT_NO_FATAL_FAILURE(Scan(folder));
  // Counts scanned attachments that have a path, in messages and WhatsApp chats alike; the
  // assertion below keeps the page check from passing with nothing to check.
  size_t found = 0;
  for (const auto& [key, list] : session_->Results().messages) {
    for (const MessageRecord& m : list) {
      for (const MessageAttachment& a : m.attachments) found += a.path.empty() ? 0 : 1;
    }
  }
  for (const auto& [key, list] : session_->Results().whatsApp) {
    for (const ChatRecord& m : list) {
      for (const MessageAttachment& a : m.attachments) found += a.path.empty() ? 0 : 1;
    }
  }
  ASSERT_GT(found, 0u);
  const fs::path out = tmp_.path() / "out";
  RecoverJob job(out, Source(), nullptr);
  ASSERT_EQ(job.LoadTemplates(fs::path(SALVORA_BIN_DIR)), 0);
  job.Run();
  EXPECT_EQ(job.Counts().failed, 0);
  // Every attachment element of every page points at a copy beside the page.
  size_t shown = 0;
  size_t pictures = 0;
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (e.path().extension() != ".html") continue;
    const std::string html = ReadFile(e.path());
    // Right after this mark each attachment element opens a child tag: "a " is a link whose target
    // is read from href, any other tag is read from src, and "img " also counts as a picture.
    const std::string mark = "<div class=\"attachment\"><";
    for (size_t at = html.find(mark); at != std::string::npos; at = html.find(mark, at + 1)) {
      const bool link = html.compare(at + mark.size(), 2, "a ") == 0;
      pictures += html.compare(at + mark.size(), 4, "img ") == 0 ? 1 : 0;
      // 6 and 5 are the lengths of href=" and src="; the search starts at the mark, so it finds
      // the first such attribute after it.
      const size_t value = html.find(link ? "href=\"" : "src=\"", at) + (link ? 6 : 5);
      std::string url = html.substr(value, html.find('"', value) - value);
      std::string decoded;
      // Percent-decodes the URL, so "my%20photo.jpg" becomes "my photo.jpg"; a % within the last
      // two characters is kept as it is.
      for (size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size()) {
          decoded += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          decoded += url[i];
        }
      }
      // Resolved against the page's own folder, so each link must name a copy at or below the
      // page's folder.
      EXPECT_TRUE(fs::is_regular_file(e.path().parent_path() / decoded)) << url;
      ++shown;
    }
  }
  EXPECT_GT(shown, 0u);
  EXPECT_GT(pictures, 0u);
}

// salvora-cli export, run as a program.
using Outcome = sample::ProgramOutcome;

// XDG_DATA_HOME is overwritten in this process before the program is started, so under the XDG
// convention the program's per-user data stays inside the test folder; each run gets 60 s.
Outcome RunCli(const std::vector<std::string>& args, const fs::path& data_home) {
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  return sample::RunProgram(fs::path(SALVORA_BIN_DIR) / "salvora-cli", args,
                            std::chrono::seconds(60));
}

TEST_F(ExportBackupTest, CommandLineExport) {
  // Skipped, not failed, when the program was not built.
  if (!fs::exists(fs::path(SALVORA_BIN_DIR) / "salvora-cli")) GTEST_SKIP() << "no salvora-cli";
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  sample::SampleReport report;
  fs::path folder = Build(options, report);
  const fs::path data = tmp_.path() / "data";
  const fs::path out = tmp_.path() / "out";

  Outcome all = RunCli({"export", folder.string(), out.string(), "--json"}, data);
  EXPECT_EQ(all.status, 0) << all.output;
  // rfind at position 0 succeeds only when the output starts with this prefix.
  EXPECT_EQ(all.output.rfind("{\"result\": 0, \"done\": ", 0), 0u) << all.output;
  EXPECT_NE(all.output.find(", \"failed\": 0, \"total\": "), std::string::npos);
  // The JSON ends with the index page and the root, followed by a newline.
  EXPECT_NE(all.output.find("\"index\": \"" + (out / "index.html").string() + "\", \"root\": \"" +
                           out.string() + "\"}\n"),
            std::string::npos)
      << all.output;

  Outcome contacts = RunCli(
      {"export", folder.string(), (tmp_.path() / "c").string(), "--only", "contacts", "--json"},
      data);
  EXPECT_EQ(contacts.status, 0) << contacts.output;
  // With --only contacts, done and total both equal the number of contacts the sample writer
  // reported.
  EXPECT_NE(contacts.output.find("\"done\": " + std::to_string(report.contacts) +
                                 ", \"failed\": 0, \"total\": " + std::to_string(report.contacts)),
            std::string::npos)
      << contacts.output;
  EXPECT_FALSE(fs::exists(tmp_.path() / "c" / "Camera Roll"));

  // The extractors read live rows only, so the deleted-only view exports nothing.
  Outcome deleted = RunCli(
      {"export", folder.string(), (tmp_.path() / "d").string(), "--deleted-only", "--json"}, data);
  EXPECT_EQ(deleted.status, 0) << deleted.output;
  EXPECT_NE(deleted.output.find("\"done\": 0, \"failed\": 0"), std::string::npos);

  Outcome text = RunCli({"export", folder.string(), (tmp_.path() / "t").string()}, data);
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.output.find("The export is in " + (tmp_.path() / "t").string()), std::string::npos)
      << text.output;

  // An unknown --only value ends with status 64; a backup folder that does not exist ends with 1.
  Outcome bad = RunCli({"export", folder.string(), out.string(), "--only", "Photos"}, data);
  EXPECT_EQ(bad.status, 64);
  Outcome missing = RunCli({"export", (tmp_.path() / "none").string(), out.string()}, data);
  EXPECT_EQ(missing.status, 1);
}

}  // namespace
}  // namespace salvora
