// What the window suites share: a program folder with the real language files and templates,
// a scripted IUiDialogs, and a finished scan of a synthetic backup.
#pragma once

#include <QString>
#include <QWidget>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_reader.h"
#include "core/backup_info.h"
#include "scan/scan_session.h"
#include "ui/ui_dialogs.h"

namespace salvora::ui::testing {

// Records every message box and answers from a queue; a box without a queued answer is
// answered with a cancel and counted in `unscripted`.
class ScriptedDialogs : public IUiDialogs {
 public:
  struct Box {
    MessageBoxKind kind;
    QString text;
    int width;
    int height;
  };
  std::deque<int> answers;
  std::vector<Box> boxes;
  int unscripted = 0;

  int ShowMessageBox(MessageBoxKind kind, const QString& caption, const QString& text, int width,
                     int height) override;
  int AskPassword(int mode, int width, int height, std::u16string& password) override;
  std::optional<std::filesystem::path> ChooseFolder(const QString& title) override;
  void OpenUrl(const QString& url) override;
};

// The test's program folder (config.ini, Languages/, template/ copied from the build), made the
// program folder of the process; the user's folders (XDG) point below it. Call once, first.
const std::filesystem::path& InstallTestProgramFolder();
// A fresh folder below the test's temporary folder.
std::filesystem::path NewTestFolder(const std::string& name);

// A scanned synthetic backup ("tiny" preset), read and scanned as the command line does.
struct ScannedBackup {
  std::filesystem::path folder;
  std::unique_ptr<BackupReader> reader;
  std::unique_ptr<CScanSession> session;
};
// Writes the backup into `folder` and scans it to its end. False when either step fails.
bool ScanSampleBackup(const std::filesystem::path& folder, ScannedBackup& out);

// Saves a picture of `window` as "<name>.png" into the folder named by SALVORA_WINDOW_SHOTS,
// when that is set (to look at the windows at 100 % and 200 %); does nothing otherwise.
void SaveShot(QWidget* window, const char* name);

// Selects every record and shows every hidden one.
void SelectEverything(CScanSession& session);

}  // namespace salvora::ui::testing
