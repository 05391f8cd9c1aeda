/*
 * Provides the fixtures the window suites share. ScriptedDialogs records each message box and
 * answers it from a queue, while every other dialog call only counts as unscripted and declines. A
 * single temporary root per process holds the test program folder, made once by
 * InstallTestProgramFolder, and every folder that NewTestFolder hands out. ScanSampleBackup writes
 * the "tiny" sample backup and scans it to its end, SelectEverything resets the selection between
 * tests, and SaveShot stores pictures only when asked to.
 */
#include "windows_test_support.h"

#include <QPixmap>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "backup/local_buckup_recovery.h"
#include "core/app_services.h"
#include "core/statistics_obj.h"
#include "media/file_classifier.h"
#include "support/sample_backup.h"

namespace fs = std::filesystem;

namespace salvora::ui::testing {

int ScriptedDialogs::ShowMessageBox(MessageBoxKind kind, const QString& /*caption*/,
                                    const QString& text, int width, int height) {
  boxes.push_back(Box{kind, text, width, height});
  // Answers are taken first in, first out; with none queued, the box is declined with kCloseCancel
  // and counted.
  if (answers.empty()) {
    ++unscripted;
    return kCloseCancel;
  }
  const int answer = answers.front();
  answers.pop_front();
  return answer;
}

// No test scripts a password, folder or link, so any such call is counted and declined.
int ScriptedDialogs::AskPassword(int, int, int, std::u16string&) {
  ++unscripted;
  return kCloseCancel;
}

std::optional<fs::path> ScriptedDialogs::ChooseFolder(const QString&) {
  ++unscripted;
  return std::nullopt;
}

void ScriptedDialogs::OpenUrl(const QString&) { ++unscripted; }

namespace {

// A static object, not a leaked one, so that the folder is removed when the program ends.
QTemporaryDir& TestRoot() {
  // Every helper's folder lives below this one, so the run stops when it cannot be made.
  static QTemporaryDir dir;
  if (!dir.isValid()) {
    std::fprintf(stderr, "cannot make the test's folder\n");
    std::abort();
  }
  return dir;
}

}  // namespace

const fs::path& InstallTestProgramFolder() {
  // The lambda runs once per process; the XDG variables send user data and cache below the
  // temporary root as well.
  static const fs::path app = [] {
    const fs::path base = TestRoot().path().toStdString();
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((base / "data").string()));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((base / "cache").string()));
    const fs::path folder = base / "app";
    const fs::path bin(SALVORA_BIN_DIR);
    fs::create_directories(folder);
    std::error_code ec;
    fs::copy_file(bin / "config.ini", folder / "config.ini", ec);
    fs::copy(bin / "Languages", folder / "Languages", fs::copy_options::recursive, ec);
    fs::copy(bin / "template", folder / "template", fs::copy_options::recursive, ec);
    // The error code and the presence of template/Print.html decide whether the copy counts as
    // done.
    if (ec || !fs::exists(folder / "template" / "Print.html")) {
      std::fprintf(stderr, "cannot copy the program's files from %s\n", bin.c_str());
      std::abort();
    }
    // The app folder is registered with a trailing slash.
    SetAppDirForTesting(folder.string() + "/");
    return folder;
  }();
  return app;
}

fs::path NewTestFolder(const std::string& name) {
  // The counter makes names unique within the run: "pdf-1", then "pdf-2".
  static int serial = 0;
  const fs::path folder =
      fs::path(TestRoot().path().toStdString()) / (name + "-" + std::to_string(++serial));
  fs::create_directories(folder);
  return folder;
}

bool ScanSampleBackup(const fs::path& folder, ScannedBackup& out) {
  sample::SampleOptions options;
  sample::SampleReport report;
  if (!sample::PresetOptions("tiny", options) ||
      sample::WriteSampleBackup(folder, options, report) != 0) {
    return false;
  }
  out.folder = folder;
  out.reader = std::make_unique<BackupReader>();
  BackupInfo info;
  // Each step returns false on failure; the reader is kept in out because the setup holds only a
  // raw pointer to it.
  if (out.reader->ReadFolder(folder, info) != 0) return false;
  ScanSessionSetup setup;
  setup.engines.localBackup = CreateLocalBackupEngine;
  setup.reader = out.reader.get();
  setup.splitAppFiles = SplitAppFiles;
  out.session = std::make_unique<CScanSession>(std::move(setup), nullptr);
  out.session->SetSelectedBackup(info);
  if (out.session->Start(ScanSourceBackup) != 0) return false;
  // Blocks until the scan ends, so callers see finished results.
  out.session->Wait();
  return out.session->Result() == 0;
}

void SaveShot(QWidget* window, const char* name) {
  const QString folder = qEnvironmentVariable("SALVORA_WINDOW_SHOTS");
  // Does nothing unless SALVORA_WINDOW_SHOTS is set and a window is given.
  if (folder.isEmpty() || window == nullptr) return;
  window->grab().save(folder + QLatin1Char('/') + QString::fromLatin1(name) +
                      QStringLiteral(".png"));
}

void SelectEverything(CScanSession& session) {
  session.WithStatistics([](CStatisticsObj& statistics) {
    for (StatKey key = 0; key < statistics.EntryCount(); ++key) {
      const StatEntry entry = statistics.Entry(key);
      // Group entries are skipped; each record is selected and made visible.
      if (entry.group) continue;
      statistics.Select(key);
      statistics.Show(key);
    }
    return 0;
  });
}

}  // namespace salvora::ui::testing
