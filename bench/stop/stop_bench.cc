// stop-bench: stop latency, the time from a stop request to the end of the scan, with the
// request made at several moments of a scan through the scan session:
//   - in Open, while the manifest is read (right after the guidance layout is shown);
//   - in the photo walk, the messages step, the app-file walk and the WhatsApp step of the
//     given backup (shortly after the step before has sent its tree update);
//   - in the messages step of a small backup built here whose messages query runs for
//     seconds without producing a row (the message table is a view over a long count);
//   - with an encrypted backup: early in the decryption and half-way through it. After those
//     the figure also says how many decryptor processes this program still has running.
//
//   stop-bench BACKUP_FOLDER [ENCRYPTED_FOLDER PASSWORD]
//     for example the builder's large preset (make-sample-backup --preset large OUT) and an
//     encrypted one (make-sample-backup --preset large --encrypted --password P OUT2)
//
// The latency is measured around Stop, which returns once the scan has ended (it looks every
// 50 ms, so a figure is never below what that poll adds).
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "../process_figures.h"
#include "backup/backup_reader.h"
#include "backup/fixed_file_ids.h"
#include "backup/local_buckup_recovery.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "media/file_classifier.h"
#include "scan/scan_session.h"
#include "support/sample_backup.h"

namespace {

using namespace salvora;
namespace fs = std::filesystem;
double Wall() { return bench::WallSeconds(); }

// What the worker has told so far.
struct Events : IScanObserver {
  std::atomic<bool> guidance{false};
  std::atomic<int32_t> lastTree{-1};
  std::atomic<int32_t> percent{0};
  void OnScanMessage(ScanMessage message, int32_t param) override {
    if (message == ScanMessage::kTreeUpdate) lastTree = param;
  }
  void OnProgress(int32_t shown, const CapturedCounts&) override { percent = shown; }
  void OnShowGuidance() override { guidance = true; }
};

// When to ask for the stop: once the trigger has happened, after `delayMs` more.
struct Moment {
  const char* what;
  enum Trigger { kStart, kGuidance, kTree, kPercent } trigger;
  int32_t value;  // the tree update's category (0: Open) or the shown percent
  int delayMs;
};

// Child processes of this process that still exist (running or not yet reaped).
int ChildProcesses() {
  int count = 0;
  const fs::path tasks = "/proc/self/task";
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "children");
    std::string pid;
    while (in >> pid) ++count;
  }
  return count;
}

const char* StepName(const CScanSession& session) {
  static const char* kNames[] = {"Open",     "Photos",      "Messages", "Attachments",
                                 "Contacts", "CallHistory", "Notes",    "AppFiles",
                                 "WhatsApp", "WhatsAppAttachments"};
  for (size_t i = 0; i < kScanStepCount; ++i) {
    int rc = session.StepResult(static_cast<ScanStep>(i));
    if (rc == kStopped || rc == kStoppedSilently) return kNames[i];
  }
  return "(none)";
}

void Measure(BackupReader& reader, const fs::path& folder, bool encrypted,
             const std::u16string& password, const Moment& moment) {
  Events events;
  ScanSessionSetup setup;
  setup.engines.localBackup = CreateLocalBackupEngine;
  setup.reader = &reader;
  setup.splitAppFiles = SplitAppFiles;
  CScanSession session(std::move(setup), &events);
  BackupInfo info;
  info.folderPath = folder;
  info.isEncrypted = encrypted ? 1 : 0;
  session.SetSelectedBackup(info);
  session.SetPassword(password);
  const int childrenBefore = ChildProcesses();
  if (session.Start(ScanSourceBackup) != kOk) {
    std::printf("%-44s could not start\n", moment.what);
    return;
  }
  auto reached = [&] {
    switch (moment.trigger) {
      case Moment::kStart:
        return true;
      case Moment::kGuidance:
        return events.guidance.load();
      case Moment::kTree:
        return events.lastTree.load() == moment.value;
      case Moment::kPercent:
        return events.percent.load() >= moment.value;
    }
    return false;
  };
  while (session.IsRunning() && !reached()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(moment.delayMs));
  if (!session.IsRunning()) {
    std::printf("%-44s the scan ended before the stop\n", moment.what);
    return;
  }
  const double requested = Wall();
  session.Stop();
  const double latency = Wall() - requested;
  std::printf("%-44s %9.3f %-20s %7d", moment.what, latency, StepName(session), session.Result());
  if (encrypted) std::printf(" %9d", ChildProcesses() - childrenBefore);
  std::printf("\n");
  std::fflush(stdout);
  reader.CleanUp();
}

// A small backup whose messages query runs for seconds and produces no row: the message table
// is a view over a recursive count that yields nothing.
bool BuildSlowMessagesBackup(const fs::path& folder) {
  sample::SampleOptions options;
  sample::SampleReport report;
  if (!sample::PresetOptions("tiny", options)) return false;
  if (sample::WriteSampleBackup(folder, options, report) != 0) return false;
  const fs::path sms =
      sample::HashedPath(folder, FixedFileId(FixedFile::kMessages), report.two_level);
  fs::remove(sms);
  sqlite3* db = nullptr;
  if (sqlite3_open(sms.c_str(), &db) != SQLITE_OK) return false;
  const char* sql =
      "CREATE TABLE handle(ROWID INTEGER PRIMARY KEY, id TEXT);"
      "CREATE TABLE chat_message_join(chat_id INTEGER, message_id INTEGER);"
      "INSERT INTO handle VALUES(1, '+15550100');"
      "INSERT INTO chat_message_join VALUES(1, 1);"
      "CREATE VIEW message AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
      "WHERE x < 30000000) SELECT x AS rowid, 'text' AS text, 0 AS is_from_me, 0 AS date, "
      "1 AS handle_id FROM n WHERE x < 0;";
  bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: stop-bench BACKUP_FOLDER [ENCRYPTED_FOLDER PASSWORD]\n");
    return 64;
  }
  const fs::path scratch = fs::temp_directory_path() / ("stop-bench-" + std::to_string(::getpid()));
  BackupReaderFolders folders;
  folders.workFolder = scratch / "work";
  folders.scratchRoot = scratch / "scratch";
  folders.backupRoot = scratch / "root";
  folders.programFolder = SALVORA_BIN_DIR;
  BackupReader reader(folders);

  std::printf("%-44s %9s %-20s %7s %9s\n", "stop requested", "latency s", "stopped in", "result",
              "children");
  const Moment plain[] = {
      {"Open: manifest read", Moment::kGuidance, 0, 0},
      {"photo walk", Moment::kTree, 0, 100},
      {"messages", Moment::kTree, static_cast<int32_t>(CategoryId::PhotoStream), 100},
      {"app-file walk", Moment::kTree, static_cast<int32_t>(CategoryId::Notes), 50},
      {"WhatsApp", Moment::kTree, static_cast<int32_t>(CategoryId::AppVideos), 100},
  };
  for (const Moment& m : plain) Measure(reader, argv[1], false, u"", m);

  const fs::path slow = scratch / "slow-messages";
  if (BuildSlowMessagesBackup(slow)) {
    Measure(reader, slow, false, u"",
            {"messages query without rows (built here)", Moment::kTree,
             static_cast<int32_t>(CategoryId::PhotoStream), 100});
  } else {
    std::printf("the slow-messages backup could not be built\n");
  }

  if (argc == 4) {
    const std::u16string password = Utf8ToUtf16(argv[3]);
    const Moment encrypted[] = {
        {"decryption: early", Moment::kStart, 0, 300},
        {"decryption: half-way", Moment::kPercent, 5, 0},
    };
    for (const Moment& m : encrypted) Measure(reader, argv[2], true, password, m);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("child processes still there 1 s after the last stop: %d\n", ChildProcesses());
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return 0;
}
