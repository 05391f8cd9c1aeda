// The backup-list page's logic: the backups kept on this computer (newest first), the chosen
// row, a backup folder picked elsewhere on disk, the password step of an encrypted backup and
// the page's answers to the scan events of a backup scan.
//
// The page's widgets (itunes_backup_page_view.h) show the list through BackupListModel and
// bind the buttons; the main window binds enabledChanged to `MainTabPage` as well. A scan is
// asked for through startScanRequested; the main window posts WM_START_SCAN for it, after
// this object has filled the scan page's hand-over fields.
#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <vector>

#include "core/backup_info.h"
#include "ui/pages/scan_hand_over.h"
#include "ui/ui_dialogs.h"

namespace salvora {
class BackupReader;
}

namespace salvora::ui {

class CItunesBackupVrtWnd : public QObject {
  Q_OBJECT
 public:
  // The folder chooser's title and the question after a folder without a readable backup.
  static const QString& FolderChooserTitle();
  static const QString& RetryQuestion();

  // `dialogs`, `handOver` and `reader` must outlive the page.
  CItunesBackupVrtWnd(IUiDialogs& dialogs, ScanHandOver& handOver, BackupReader& reader,
                      QObject* parent = nullptr);

  // Reads the list of backups from the reader (once; backups made later appear after a
  // restart or through SelectFolder) and selects the first row (none when the list is empty).
  // Emits backupsChanged.
  void Init();

  // The backups in list order, newest first.
  [[nodiscard]] const std::vector<BackupInfo>& Backups() const { return backups_; }
  // The selected row, -1 for none.
  [[nodiscard]] int SelectedRow() const { return selectedRow_; }
  // Selects `row`; a row outside the list selects none.
  void SetSelectedRow(int row);

  // The page's controls (BtnSelDir, BackupFileList, MainTabPage) are enabled.
  [[nodiscard]] bool IsEnabled() const { return enabled_; }
  // BtnScan is enabled: the page is, and the list is not empty.
  [[nodiscard]] bool ScanEnabled() const { return enabled_ && !backups_.empty(); }

  // BtnScan, and a double click or Enter on a row. Nothing without a selected row. Otherwise
  // the page is disabled and the password step runs for the selected backup: cancelled, the
  // page is enabled again; else the backup goes into the hand-over and the scan is asked for
  // (the page stays disabled until the scan's first event).
  void Scan();

  // BtnSelDir: the folder chooser, then OpenFolder with the chosen folder. A cancel ends here.
  void SelectFolder();
  // Reads the summary of the backup in `folder` (its Info.plist). When that works: the
  // password step, and unless it is cancelled the backup goes into the hand-over, the page is
  // disabled and the scan is asked for. When the folder holds no readable backup: the
  // question RetryQuestion (550 x 200); OK opens the folder chooser again. Returns true when
  // a scan was asked for.
  bool OpenFolder(const std::filesystem::path& folder);

  // A scan event of a backup scan (the main window calls this only for those):
  //   0, the first progress: the page is enabled;
  //   1, a wrong password: the information box "MSG0302" (550 x 180), then the password step
  //      for the hand-over's backup; cancelled: the page is enabled; else it is disabled and
  //      the scan is asked for again;
  //   3, the backup could not be opened: the page is enabled (the error box is the device
  //      page's, shown first);
  //   4, the backup refused to open: the information box "MSG1210" (550 x 200), then the page
  //      is enabled.
  void OnScanEvent(int code);

  // The password step for `backup`: true to go on, false when cancelled. A plain backup goes
  // on without asking (the hand-over's password stays as it was). An encrypted one asks with
  // the password popup (mode 1, 550 x 200): anything but OK cancels; a password goes into the
  // hand-over; an empty one brings the warning "MSG0301" (550 x 200), whose OK asks again and
  // whose other ways out go on with the empty password.
  bool RunPasswordStep(const BackupInfo& backup);

 signals:
  // The page was enabled or disabled: BtnScan (see ScanEnabled), BackupFileList, BtnSelDir
  // and the main window's MainTabPage follow.
  void enabledChanged(bool enabled);
  // Post WM_START_SCAN with `source` (always ScanSourceBackup here).
  void startScanRequested(int source);
  // The list was read again; the selection is SelectedRow.
  void backupsChanged();
  void selectedRowChanged(int row);

 private:
  void SetEnabled(bool enabled);
  // The folder chooser and the folders it gives, until a scan is asked for (true) or the
  // person gives up (false).
  bool ChooseAndOpen();
  // The work for one folder: 1 scan asked for, 0 cancelled, -1 not a readable backup.
  int TryFolder(const std::filesystem::path& folder);
  // The retry question after a folder without a readable backup; true for OK.
  bool AskRetry();

  IUiDialogs& dialogs_;
  ScanHandOver& handOver_;
  BackupReader& reader_;
  std::vector<BackupInfo> backups_;
  int selectedRow_ = -1;
  bool enabled_ = true;
};

}  // namespace salvora::ui
