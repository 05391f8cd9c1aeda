// Running one scan from the command line: the source, the password, the progress bar on a
// terminal, Ctrl-C as the stop request, and the sentence for each way a scan can end. The
// scan and export commands share it.
#pragma once

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_reader.h"
#include "scan/scan_session.h"

namespace salvora::cli {

struct ScanRequest {
  std::filesystem::path source;  // a backup folder
  bool device = false;           // the connected device instead of `source`
  std::optional<std::string> password;
  bool quiet = false;  // no progress bar
  bool recoverDeleted = true;  // false with --no-deleted: no deleted record is listed
};

// The parts of a finished scan that a command reads.
struct ScanRun {
  std::unique_ptr<BackupReader> reader;
  std::unique_ptr<IScanObserver> observer;
  std::unique_ptr<CScanSession> session;
  int result = 0;     // the session's result
  int exitStatus = 0; // kExitDone, kExitSourceUnopenable, kExitStopped, kExitWrongPassword
  std::string message;  // a sentence for the user when the scan did not finish
};

// Parses --password PW and --password-file FILE at args[i] (advancing i). Returns true when
// args[i] was one of them; `error` is set to a sentence for a bad use.
bool ParsePasswordOption(const std::vector<std::string>& args, size_t& i,
                         std::optional<std::string>& password, std::string& error);

// Runs the scan of `request` to its end. Ctrl-C stops it through the stop protocol.
void RunScan(const ScanRequest& request, ScanRun& run);
// The same for the connected device (request.device): connects, turns backup encryption off
// with the password when the device encrypts, scans through the device engine, disconnects.
void RunDeviceScan(const ScanRequest& request, ScanRun& run);

// The exit status and sentence for a backup whose Open returned `open` (the scan's own rule,
// shared with commands that open a source without a scan). kExitDone with an empty message
// when it worked.
[[nodiscard]] int BackupOpenOutcome(const std::filesystem::path& source, const BackupInfo& info,
                                    int open, std::string& message);

// An engine opened on a source without a scan, for commands that call engine operations
// themselves (chats). While it is open, Ctrl-C makes the progress callback answer 2 (stop),
// which ends the running operation; on a terminal a bar shows the progress.
struct OpenedSource {
  OpenedSource() = default;
  ~OpenedSource();  // Close()
  OpenedSource(const OpenedSource&) = delete;
  OpenedSource& operator=(const OpenedSource&) = delete;

  // Frees the engine and the reader, lets the device go and restores Ctrl-C. Returns the
  // warning to show when the device's backup encryption was left off (empty otherwise).
  std::string Close();
  // Ends the progress bar's line, if one was drawn (before the command prints its results).
  void FinishProgress();

  std::unique_ptr<BackupReader> reader;  // the backup folder's reader (none for the device)
  std::unique_ptr<IPhoneRecoveryParse> engine;  // set when Open worked
  int exitStatus = 0;                           // kExitDone when the engine is open
  std::string message;                          // why not, as a sentence

  bool showProgress = false;
  bool progressDrawn = false;
  bool deviceConnected = false;
  bool handlerInstalled = false;
  struct sigaction previousHandler {};
};

// Opens the source of `request` as a scan would (the same sentences and exit statuses for a
// folder that is missing, not a backup, encrypted without a password, ...), but only calls
// the engine's Open. On success `source.engine` is set and `source.exitStatus` is kExitDone.
void OpenSource(const ScanRequest& request, OpenedSource& source);

// The shown count and the counted bytes of every category of a finished scan.
struct CategoryFigures {
  uint32_t count = 0;
  uint64_t bytes = 0;
};
[[nodiscard]] std::vector<CategoryFigures> CategoryTotals(CScanSession& session);

}  // namespace salvora::cli
