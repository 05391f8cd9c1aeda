/*
 * Holds the backup-list page's state: the backups read from BackupReader, the selected row and the
 * enabled flag. It turns button presses and scan events into scan requests. Both ways into a scan,
 * Scan on a listed backup and SelectFolder or OpenFolder on a folder, run RunPasswordStep, fill
 * handOver_, emit startScanRequested and leave the page disabled. OnScanEvent enables the page
 * again on the first progress or an error. On a wrong password it asks for the password again and
 * requests the scan once more with the backup already in handOver_.
 */
#include "ui/pages/itunes_backup_vrt_wnd.h"

#include "backup/backup_reader.h"
#include "core/result_codes.h"
#include "scan/scan_observer.h"
#include "ui/language_apply.h"

namespace salvora::ui {
namespace {

constexpr int kBoxWidth = 550;
constexpr int kBoxHeight = 200;
// The wrong-password box is a little lower than the others.
constexpr int kWrongPasswordBoxHeight = 180;

// The password popup's mode for an encrypted backup folder.
constexpr int kPasswordModeBackup = 1;

}  // namespace

const QString& CItunesBackupVrtWnd::FolderChooserTitle() {
  static const QString title =
      QStringLiteral("Select the iTunes backup file from other folder to recover your data.");
  return title;
}

const QString& CItunesBackupVrtWnd::RetryQuestion() {
  static const QString text =
      QStringLiteral("Can not found the backup file, do you want to try again?");
  return text;
}

CItunesBackupVrtWnd::CItunesBackupVrtWnd(IUiDialogs& dialogs, ScanHandOver& handOver,
                                         BackupReader& reader, QObject* parent)
    : QObject(parent), dialogs_(dialogs), handOver_(handOver), reader_(reader) {}

void CItunesBackupVrtWnd::Init() {
  std::vector<BackupInfo> list;
  reader_.ListBackups(list);
  backups_ = std::move(list);
  // -1 for an empty list, otherwise row 0, the newest backup.
  selectedRow_ = backups_.empty() ? -1 : 0;
  emit backupsChanged();
  emit selectedRowChanged(selectedRow_);
  // BtnScan follows the list.
  emit enabledChanged(enabled_);
}

void CItunesBackupVrtWnd::SetSelectedRow(int row) {
  // For example, row 4 with 4 backups becomes -1. No signal is sent when the row is unchanged.
  if (row < 0 || static_cast<size_t>(row) >= backups_.size()) row = -1;
  if (row == selectedRow_) return;
  selectedRow_ = row;
  emit selectedRowChanged(row);
}

void CItunesBackupVrtWnd::Scan() {
  if (selectedRow_ < 0 || static_cast<size_t>(selectedRow_) >= backups_.size()) return;
  // A copy: the list may be read again while the password popup is open.
  const BackupInfo backup = backups_[static_cast<size_t>(selectedRow_)];
  // Disabled before the password popup opens, so no second scan can be started while it waits.
  SetEnabled(false);
  if (!RunPasswordStep(backup)) {
    // After a cancel, handOver_ keeps its backup from before.
    SetEnabled(true);
    return;
  }
  handOver_.backup = backup;
  emit startScanRequested(ScanSourceBackup);
}

void CItunesBackupVrtWnd::SelectFolder() { ChooseAndOpen(); }

bool CItunesBackupVrtWnd::OpenFolder(const std::filesystem::path& folder) {
  const int result = TryFolder(folder);
  // 1 means a scan was requested (true). 0 means the password step was cancelled, which returns
  // false without the retry question. -1 goes on to the question.
  if (result >= 0) return result == 1;
  if (!AskRetry()) return false;
  // After OK the chooser loop takes over, so retries repeat until a scan starts or the person
  // cancels.
  return ChooseAndOpen();
}

bool CItunesBackupVrtWnd::ChooseAndOpen() {
  for (;;) {
    std::optional<std::filesystem::path> folder = dialogs_.ChooseFolder(FolderChooserTitle());
    // The chooser was cancelled.
    if (!folder) return false;
    const int result = TryFolder(*folder);
    if (result >= 0) return result == 1;
    if (!AskRetry()) return false;
  }
}

int CItunesBackupVrtWnd::TryFolder(const std::filesystem::path& folder) {
  BackupInfo backup;
  // An empty path and a failed read both count as an unreadable folder (-1).
  if (folder.empty() || reader_.ReadFolder(folder, backup) != kOk) return -1;
  if (!RunPasswordStep(backup)) return 0;
  handOver_.backup = std::move(backup);
  // As after BtnScan, the page waits for the scan's first event; otherwise a second scan
  // could be asked for while this one opens its backup.
  SetEnabled(false);
  emit startScanRequested(ScanSourceBackup);
  return 1;
}

bool CItunesBackupVrtWnd::AskRetry() {
  return dialogs_.ShowMessageBox(MessageBoxKind::kQuestion, QStringLiteral("Question"),
                                 RetryQuestion(), kBoxWidth, kBoxHeight) == kCloseOk;
}

bool CItunesBackupVrtWnd::RunPasswordStep(const BackupInfo& backup) {
  // A plain backup opens no popup and leaves handOver_.password as it was.
  if (backup.isEncrypted == 0) return true;
  for (;;) {
    std::u16string password;
    if (dialogs_.AskPassword(kPasswordModeBackup, kBoxWidth, kBoxHeight, password) != kCloseOk) {
      return false;
    }
    // Only a non-empty password is stored in the hand-over.
    if (!password.empty()) {
      handOver_.password = std::move(password);
      return true;
    }
    // OK on the warning goes round the loop and asks again. Any other way out clears the stored
    // password and goes on with no password.
    if (dialogs_.ShowMessageBox(MessageBoxKind::kWarning, QStringLiteral("Warning"),
                                MessageText("MSG0301"), kBoxWidth, kBoxHeight) != kCloseOk) {
      handOver_.password.clear();
      return true;
    }
  }
}

void CItunesBackupVrtWnd::OnScanEvent(int code) {
  switch (code) {
    // Both the first progress and an error end the wait, so the page is enabled again.
    case kScanEventFirstProgress:
    case kScanEventError:
      SetEnabled(true);
      break;
    case kScanEventWrongPassword:
      dialogs_.ShowMessageBox(MessageBoxKind::kInformation, QStringLiteral("Information"),
                              MessageText("MSG0302"), kBoxWidth, kWrongPasswordBoxHeight);
      // handOver_.backup still holds the backup that was handed over, so the repeated scan uses
      // the same backup with the new password.
      if (!RunPasswordStep(handOver_.backup)) {
        SetEnabled(true);
        break;
      }
      // The page stays disabled until the repeated scan reports its first event.
      SetEnabled(false);
      emit startScanRequested(ScanSourceBackup);
      break;
    case kScanEventOpenRefused:
      dialogs_.ShowMessageBox(MessageBoxKind::kInformation, QStringLiteral("Information"),
                              MessageText("MSG1210"), kBoxWidth, kBoxHeight);
      SetEnabled(true);
      break;
    default:
      break;
  }
}

void CItunesBackupVrtWnd::SetEnabled(bool enabled) {
  // No signal is sent when the state does not change.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  emit enabledChanged(enabled);
}

}  // namespace salvora::ui
