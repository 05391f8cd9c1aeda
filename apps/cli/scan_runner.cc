/*
 * Turns a scan request into a scan session or an opened engine, and translates its result codes
 * into the CLI's exit statuses and messages. RunScan checks the folder, requires a password for an
 * encrypted backup, builds a CScanSession with a progress bar as observer and drives it with
 * StartAndDrive. RunDeviceScan builds the same kind of session for the connected device, between
 * PrepareDeviceScan and FinishDeviceScan. OpenSource makes the same checks but opens an engine
 * directly, and OpenedSource::Close undoes that setup. Each path installs a SIGINT handler that
 * sets one shared flag, through which Ctrl-C stops the work, and restores the previous handler
 * afterwards.
 */
#include "cli/scan_runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

#include "backup/fixed_file_ids.h"
#include "backup/local_buckup_recovery.h"
#include "backup/manifest_reader.h"
#include "cli/commands.h"
#include "cli/device_scan.h"
#include "core/app_services.h"
#include "core/category_id.h"
#include "core/result_codes.h"
#include "core/statistics_obj.h"
#include "core/text.h"
#include "device/device_recovery.h"
#include "media/file_classifier.h"
#include "platform/regular_file.h"

namespace salvora::cli {
namespace {

// Set only by the SIGINT handler. Each run clears it before installing the handler, so one Ctrl-C
// affects only the operation in progress.
std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) { g_interrupted.store(true); }

// Draws a bar on standard error when it is a terminal; otherwise stays silent.
class ProgressBar : public IScanObserver {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() override { Finish(); }

  void OnScanMessage(ScanMessage, int32_t) override {}
  void OnProgress(int32_t percent, const CapturedCounts&) override {
    if (!enabled_) return;
    constexpr int kWidth = 40;
    // For 37 percent, 37 * 40 / 100 gives 14 filled cells: %.*s takes 14 of the 40 hashes and %*s
    // pads with 26 spaces; the carriage return redraws the same line.
    int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\rScanning [%.*s%*s] %3d%%", filled,
                 "########################################", kWidth - filled, "", percent);
    std::fflush(stderr);
    drawn_ = true;
  }
  // Ends the bar's line once; resetting drawn_ makes repeated calls, including the destructor's,
  // harmless.
  void Finish() {
    if (drawn_) std::fputs("\n", stderr);
    drawn_ = false;
  }

 private:
  bool enabled_;
  bool drawn_ = false;
};

std::string FolderText(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

// What stands under a name where a regular file belongs, for "... is not a regular file (it
// is a named pipe)".
const char* KindText(platform::FileKind kind) {
  switch (kind) {
    case platform::FileKind::kDirectory:
      return "a folder";
    case platform::FileKind::kSymlink:
      return "a symbolic link";
    case platform::FileKind::kFifo:
      return "a named pipe";
    case platform::FileKind::kSocket:
      return "a socket";
    case platform::FileKind::kCharDevice:
    case platform::FileKind::kBlockDevice:
      return "a device";
    default:
      return "something else";
  }
}

// What is wrong with the manifest of `folder` ("Manifest.mbdb is empty"), or empty when a look
// at the file finds nothing wrong (the open failed for another reason, or there is none).
// The content of an encrypted backup's own Manifest.db is not judged: it is not SQLite until
// the decryptor has run.
std::string ManifestProblem(const std::filesystem::path& folder, bool encrypted) {
  ManifestChoice choice;
  // If no manifest can be chosen, there is nothing to judge, and the caller falls back to its
  // generic messages.
  if (ChooseManifest(folder, choice) != kOk) return {};
  const std::string name = choice.file.filename().string();
  // A plain backup's manifest always has its header checked; an encrypted one's only when the
  // chosen file is the decrypted copy.
  const bool check_header = !encrypted || name == "Manifest.db-decypted";
  ManifestFileCheck check = CheckManifestFile(choice.file, choice.isManifestDb, check_header);
  switch (check.fault) {
    case ManifestFileCheck::Fault::kNone:
    // A missing manifest yields no sentence here; BackupOpenOutcome then explains it through its
    // kInvalidParameter case or its closing fallback.
    case ManifestFileCheck::Fault::kMissing:
      return {};
    case ManifestFileCheck::Fault::kNotRegular:
      return name + " is not a regular file (it is " + KindText(check.kind) + ")";
    case ManifestFileCheck::Fault::kUnreadable:
      return name + " cannot be read (no permission, or an input/output error)";
    case ManifestFileCheck::Fault::kEmpty:
      return name + " is empty";
    case ManifestFileCheck::Fault::kWrongHeader:
      return name + (choice.isManifestDb ? " is not a database (wrong header)"
                                         : " is not a backup manifest (wrong header)");
  }
  return {};
}

// One sentence for each of the phone's databases that the scan passed over because something
// other than a regular file (a named pipe, a device, a folder) stands under its name; a
// missing database is ordinary in a partial backup and is not mentioned.
std::string SkippedDatabases(const BackupReader& reader) {
  std::string text;
  auto look = [&](const std::string& what, const std::filesystem::path& path) {
    platform::FileKind kind = platform::KindOf(path);
    // Only a kind other than a regular file is reported; missing, regular and kUnknown entries
    // give no sentence.
    if (kind == platform::FileKind::kMissing || kind == platform::FileKind::kRegular ||
        kind == platform::FileKind::kUnknown) {
      return;
    }
    // lexically_relative gives an empty path when no relative form exists, and then the full path
    // is shown.
    std::filesystem::path shown = path.lexically_relative(reader.current_folder());
    if (shown.empty()) shown = path;
    if (!text.empty()) text += "\n";
    text += "The backup's file " + what + " (" + shown.string() +
            ") is not a regular file (it is " + KindText(kind) + "), so it was not read.";
  };
  for (FixedFile file : kAllFixedFiles) {
    look(std::string(FixedFileKey(file)), reader.DatabasePath(FixedFileId(file)));
  }
  // WhatsApp is looked at only when the reader gives a path for its database.
  if (std::string whatsapp = reader.WhatsAppDatabasePath(); !whatsapp.empty()) {
    look("ChatStorage.sqlite of WhatsApp", whatsapp);
  }
  return text;
}

// Starts the session's scan of `source` and runs it to its end; Ctrl-C stops it through the
// stop protocol. False (with the exit status and message set) when it cannot start.
bool StartAndDrive(ScanRun& run, int source, ProgressBar* bar) {
  ReportFirstRun();
  // Clearing the flag first keeps an interrupt left over from an earlier operation in this process
  // from stopping this scan at once.
  g_interrupted.store(false);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // The previous disposition is saved so that both returns below can put it back.
  struct sigaction previous {};
  ::sigaction(SIGINT, &action, &previous);

  // A failed start restores the handler before returning, and the exit status and message set here
  // describe the failure.
  if (run.session->Start(source) != kOk) {
    ::sigaction(SIGINT, &previous, nullptr);
    run.exitStatus = kExitSourceUnopenable;
    run.message = "The scan could not be started.";
    return false;
  }
  // Stop is requested once: the flag stays set, so stopping keeps later polls, every 50 ms, from
  // calling Stop again; the bar's line is ended first so the notice starts on its own line.
  bool stopping = false;
  while (run.session->IsRunning()) {
    if (g_interrupted.load() && !stopping) {
      stopping = true;
      if (bar != nullptr) bar->Finish();
      std::fputs("Stopping the scan...\n", stderr);
      run.session->Stop();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The handler stays installed until Wait returns, so a Ctrl-C during this final wait only sets
  // the flag instead of taking the default action of ending the process.
  run.session->Wait();
  ::sigaction(SIGINT, &previous, nullptr);
  if (bar != nullptr) bar->Finish();
  return true;
}

}  // namespace

// Order matters: stop, wrong password, damaged keys and failed decryption are judged from the code
// alone, and only then does a fault found in the manifest file win over the generic messages. For
// example, kInvalidParameter with an empty Manifest.mbdb gives "... could not be opened:
// Manifest.mbdb is empty."
int BackupOpenOutcome(const std::filesystem::path& source, const BackupInfo& info, int open,
                      std::string& message) {
  const std::string folder = FolderText(source);
  message.clear();
  // An open step that never ran counts as done and leaves the message empty.
  if (open == kOk || open == CScanSession::kNotRun) return kExitDone;
  if (open == kStopped || open == kStoppedSilently) {
    message = "Opening the backup in " + folder + " was stopped.";
    return kExitStopped;
  }
  if (open == kWrongPassword) {
    message = "The password does not open the encrypted backup in " + folder + ".";
    return kExitWrongPassword;
  }
  if (open == kEncryptedBackupDamaged) {
    message = "The encrypted backup in " + folder +
              " is damaged: the password opens it, but its keybag or the keys of its files "
              "do not unwrap, so it cannot be decrypted completely.";
    return kExitSourceUnopenable;
  }
  if (open == kDecryptionFailed) {
    message = "The encrypted backup in " + folder +
              " could not be decrypted: its Manifest.plist or manifest is missing or "
              "unreadable, or the decryptor ended abnormally.";
    return kExitSourceUnopenable;
  }
  if (std::string problem = ManifestProblem(source, info.isEncrypted != 0); !problem.empty()) {
    message = "The backup in " + folder + " could not be opened: " + problem + ".";
    return kExitSourceUnopenable;
  }
  if (open == kInvalidParameter) {
    // The error_code overloads keep a permission error from throwing; a failed check counts as
    // absent.
    std::error_code e;
    bool has_manifest = std::filesystem::exists(source / "Manifest.db", e) ||
                        std::filesystem::exists(source / "Manifest.mbdb", e);
    message = has_manifest ? "The backup in " + folder +
                                 " could not be opened: its decryptor could not be started or a "
                                 "required file is missing."
                           : "The folder " + folder +
                                 " holds neither Manifest.db nor Manifest.mbdb, so it is not a "
                                 "complete backup folder.";
    return kExitSourceUnopenable;
  }
  message = "The manifest of the backup in " + folder +
            " could not be read (it is damaged or not a manifest; error " + std::to_string(open) +
            ").";
  return kExitSourceUnopenable;
}

// Returns true whenever args[i] is one of the two options, even on failure, with error set. The
// caller must test error; on success, i points at the consumed value.
bool ParsePasswordOption(const std::vector<std::string>& args, size_t& i,
                         std::optional<std::string>& password, std::string& error) {
  if (args[i] == "--password") {
    if (i + 1 >= args.size()) {
      error = "--password needs the password after it.";
      return true;
    }
    password = args[++i];
    return true;
  }
  if (args[i] == "--password-file") {
    if (i + 1 >= args.size()) {
      error = "--password-file needs the name of a file after it.";
      return true;
    }
    std::ifstream in(args[++i], std::ios::binary);
    if (!in) {
      error = "The password file \"" + args[i] + "\" cannot be read.";
      return true;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Only trailing \n and \r are removed: "pw\r\n" gives "pw", spaces stay, and an empty file
    // still sets an empty password.
    password = text;
    return true;
  }
  return false;
}

// Each return before the session is built leaves run.session null, with exitStatus and message
// filled in.
void RunScan(const ScanRequest& request, ScanRun& run) {
  if (request.device) {
    RunDeviceScan(request, run);
    return;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(request.source, ec)) {
    run.exitStatus = kExitSourceUnopenable;
    run.message =
        "The folder " + FolderText(request.source) + " does not exist or is not a folder.";
    return;
  }
  run.reader = std::make_unique<BackupReader>();
  BackupInfo info;
  if (run.reader->ReadFolder(request.source, info) != kOk) {
    // A partial copy of a backup may lack its Info.plist; the manifest decides whether it
    // can be scanned.
    info = BackupInfo{};
    info.folderPath = request.source;
    info.isEncrypted = static_cast<uint8_t>(BackupReader::ProbeEncryption(request.source));
  }
  // A missing password is a usage error, reported before any session or progress bar exists.
  if (info.isEncrypted != 0 && !request.password) {
    run.exitStatus = kExitUsage;
    run.message = "The backup in " + FolderText(request.source) +
                  " is encrypted. Give its password with --password or --password-file.";
    return;
  }

  // The bar draws only when not quiet and standard error is a terminal, so redirected output gets
  // no carriage-return lines.
  auto bar = std::make_unique<ProgressBar>(!request.quiet && ::isatty(STDERR_FILENO) == 1);
  ProgressBar* bar_ptr = bar.get();
  run.observer = std::move(bar);
  ScanSessionSetup setup;
  setup.engines.localBackup = CreateLocalBackupEngine;
  setup.reader = run.reader.get();
  setup.splitAppFiles = SplitAppFiles;
  run.session = std::make_unique<CScanSession>(std::move(setup), run.observer.get());
  run.session->SetSelectedBackup(info);
  run.session->SetPassword(request.password ? Utf8ToUtf16(*request.password) : u"");
  run.session->SetRecoverDeleted(request.recoverDeleted);

  if (!StartAndDrive(run, ScanSourceBackup, bar_ptr)) return;

  run.result = run.session->Result();
  // A stop counts when the session reports kStopped overall or the open step was stopped silently;
  // anything else goes through BackupOpenOutcome.
  const int open = run.session->StepResult(ScanStep::kOpen);
  if (run.result == kStopped || open == kStoppedSilently) {
    run.exitStatus = kExitStopped;
    run.message = "The scan was stopped before it finished; the categories read so far are listed.";
  } else {
    run.exitStatus = BackupOpenOutcome(request.source, info, open, run.message);
    // After a clean open, the message carries the skipped-database sentences, empty when there are
    // none.
    if (run.exitStatus == kExitDone) run.message = SkippedDatabases(*run.reader);
  }
}

// FinishDeviceScan runs on both paths once the session is built, but not when PrepareDeviceScan
// fails.
void RunDeviceScan(const ScanRequest& request, ScanRun& run) {
  run.exitStatus = PrepareDeviceScan(request.password, run.message);
  if (run.exitStatus != kExitDone) return;

  auto bar = std::make_unique<ProgressBar>(!request.quiet && ::isatty(STDERR_FILENO) == 1);
  ProgressBar* bar_ptr = bar.get();
  run.observer = std::move(bar);
  ScanSessionSetup setup;
  setup.engines.device = CreateDeviceEngine;
  setup.splitAppFiles = SplitAppFiles;
  run.session = std::make_unique<CScanSession>(std::move(setup), run.observer.get());
  run.session->SetPassword(request.password ? Utf8ToUtf16(*request.password) : u"");
  run.session->SetRecoverDeleted(request.recoverDeleted);

  if (!StartAndDrive(run, ScanSourceDevice, bar_ptr)) {
    std::string warning = FinishDeviceScan();
    if (!warning.empty()) run.message += "\n" + warning;
    return;
  }

  run.result = run.session->Result();
  const int open = run.session->StepResult(ScanStep::kOpen);
  // Unlike a backup scan, a stop counts here only once the open step succeeded; a stop during open
  // is left to DeviceOpenOutcome.
  if (run.result == kStopped && open == kOk) {
    run.exitStatus = kExitStopped;
    run.message = "The scan was stopped before it finished; the categories read so far are listed.";
  } else {
    run.exitStatus = DeviceOpenOutcome(open == CScanSession::kNotRun ? kOk : open, run.message);
  }
  std::string warning = FinishDeviceScan();
  if (!warning.empty()) run.message += (run.message.empty() ? "" : "\n") + warning;
}

namespace {

// The progress of an engine used without a scan: a bar on a terminal, and Ctrl-C as the stop
// answer (2), which every operation hands back.
int SourceProgress(void* userData, int percent) {
  // Once Ctrl-C has set the flag, every later report answers kStopped.
  if (g_interrupted.load()) return kStopped;
  auto* source = static_cast<OpenedSource*>(userData);
  if (source->showProgress) {
    constexpr int kWidth = 40;
    // The device engine's plan runs past 100; what is shown stops at 99 until the end.
    const int shown = std::clamp(percent, 0, 99);
    const int filled = shown * kWidth / 100;
    std::fprintf(stderr, "\rReading  [%.*s%*s] %3d%%", filled,
                 "########################################", kWidth - filled, "", shown);
    std::fflush(stderr);
    source->progressDrawn = true;
  }
  return 0;
}

}  // namespace

void OpenedSource::FinishProgress() {
  if (progressDrawn) std::fputs("\n", stderr);
  progressDrawn = false;
}

// The destructor drops Close's device warning; a caller that wants the warning calls Close first,
// after which this call finds only cleared state.
OpenedSource::~OpenedSource() { (void)Close(); }

std::string OpenedSource::Close() {
  FinishProgress();
  std::string warning;
  // The engine is released before the device is finished and before the reader it was attached to;
  // the SIGINT handler is restored last.
  engine.reset();
  if (deviceConnected) warning = FinishDeviceScan();
  deviceConnected = false;
  reader.reset();
  if (handlerInstalled) ::sigaction(SIGINT, &previousHandler, nullptr);
  handlerInstalled = false;
  return warning;
}

// Setup runs in order: source checks, engine and Attach, the SIGINT handler and progress callback,
// then Open; an early return leaves the engine null.
void OpenSource(const ScanRequest& request, OpenedSource& source) {
  source.showProgress = !request.quiet && ::isatty(STDERR_FILENO) == 1;
  BackupInfo info;
  if (request.device) {
    source.exitStatus = PrepareDeviceScan(request.password, source.message);
    if (source.exitStatus != kExitDone) return;
    source.deviceConnected = true;
    source.engine = CreateDeviceEngine();
    (void)source.engine->Attach(nullptr);
  } else {
    std::error_code ec;
    if (!std::filesystem::is_directory(request.source, ec)) {
      source.exitStatus = kExitSourceUnopenable;
      source.message =
          "The folder " + FolderText(request.source) + " does not exist or is not a folder.";
      return;
    }
    source.reader = std::make_unique<BackupReader>();
    if (source.reader->ReadFolder(request.source, info) != kOk) {
      // As for a scan: a partial copy may lack its Info.plist.
      info = BackupInfo{};
      info.folderPath = request.source;
      info.isEncrypted = static_cast<uint8_t>(BackupReader::ProbeEncryption(request.source));
    }
    if (info.isEncrypted != 0 && !request.password) {
      source.exitStatus = kExitUsage;
      source.message = "The backup in " + FolderText(request.source) +
                       " is encrypted. Give its password with --password or --password-file.";
      return;
    }
    source.reader->SetCurrentBackup(info);
    source.engine = CreateLocalBackupEngine();
    (void)source.engine->Attach(source.reader.get());
  }

  g_interrupted.store(false);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &source.previousHandler);
  source.handlerInstalled = true;
  ReportFirstRun();

  (void)source.engine->SetProgressCallback(SourceProgress, &source);
  source.engine->SetRecoverDeleted(request.recoverDeleted);
  const int open =
      source.engine->Open(request.password ? Utf8ToUtf16(*request.password) : std::u16string());
  // The bar's line is ended only on failure, so the error message starts on a fresh line.
  if (open != kOk) source.FinishProgress();
  if (request.device) {
    source.exitStatus = DeviceOpenOutcome(open, source.message);
  } else {
    source.exitStatus = BackupOpenOutcome(request.source, info, open, source.message);
  }
  // On failure, only the engine is released here; the reader, the device connection and the SIGINT
  // handler stay for Close or the destructor to undo.
  if (source.exitStatus != kExitDone) source.engine.reset();
}

// Counts come from the results. Bytes are summed from statistics entries, where a category value v
// adds to totals[v-1], so value 1 fills kAllCategories[0]'s slot. Group entries and values outside
// 1 to the number of slots are skipped.
std::vector<CategoryFigures> CategoryTotals(CScanSession& session) {
  std::vector<CategoryFigures> totals(kAllCategories.size());
  for (size_t i = 0; i < kAllCategories.size(); ++i) {
    totals[i].count = session.Results().Count(kAllCategories[i]);
  }
  session.WithStatistics([&](const CStatisticsObj& statistics) {
    for (StatKey key = 0; key < statistics.EntryCount(); ++key) {
      StatEntry entry = statistics.Entry(key);
      int value = static_cast<int>(entry.category);
      if (entry.group || value < 1 || value > static_cast<int>(totals.size())) continue;
      totals[static_cast<size_t>(value - 1)].bytes += entry.size;
    }
    return 0;
  });
  return totals;
}

}  // namespace salvora::cli
