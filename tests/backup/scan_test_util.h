// Helpers of the engine tests: a folder's complete state, to show that a scan left a backup
// as it was, and a whole scan through the scan session, as the command line and the window
// run it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_reader.h"
#include "backup/local_buckup_recovery.h"
#include "core/result_codes.h"
#include "media/file_classifier.h"
#include "scan/scan_session.h"

namespace salvora::testing {

// A fresh, empty folder of the running test below the temporary folder: `prefix`, the process
// id and the test's name, so that tests running at once never share one.
inline std::filesystem::path FreshTestFolder(const std::string& prefix) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      (prefix + std::to_string(::getpid()) + "_" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The reader's folders inside a test folder. The program folder is `program` when given (the
// build's, where the decryptor lies), else an empty "program" folder.
inline BackupReaderFolders ReaderFoldersIn(const std::filesystem::path& dir,
                                           std::optional<std::filesystem::path> program = {}) {
  BackupReaderFolders folders;
  folders.backupRoot = dir / "root";
  folders.workFolder = dir / "work";
  folders.scratchRoot = dir / "scratch";
  folders.programFolder = program ? *program : dir / "program";
  return folders;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Everything about a folder that a reader could change: names, kinds, sizes, times, bytes.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string facts = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) facts += " " + ReadBytes(entry.path());
    state[std::filesystem::relative(entry.path(), folder).string()] = facts;
  }
  return state;
}

// Records every progress report of an engine; answers "stop" to a value above `stopAbove`.
struct Recorder {
  std::vector<int> reports;
  int stopAbove = 1000;
  static int Callback(void* self, int percent) {
    auto* r = static_cast<Recorder*>(self);
    r->reports.push_back(percent);
    return percent > r->stopAbove ? kStopped : 0;
  }
};

// Runs a whole scan of a backup through the session.
struct SessionScan {
  explicit SessionScan(BackupReader& reader) {
    ScanSessionSetup setup;
    setup.engines.localBackup = CreateLocalBackupEngine;
    setup.reader = &reader;
    setup.splitAppFiles = SplitAppFiles;
    session = std::make_unique<CScanSession>(std::move(setup), nullptr);
  }
  // Returns Start's code; the scan has ended when it returns.
  int Run(const BackupInfo& info, const std::u16string& password = {}) {
    session->SetSelectedBackup(info);
    session->SetPassword(password);
    int rc = session->Start(ScanSourceBackup);
    session->Wait();
    return rc;
  }
  std::unique_ptr<CScanSession> session;
};

}  // namespace salvora::testing
