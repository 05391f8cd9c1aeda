// The backup-list page's widgets bound to its logic (itunes_backup_vrt_wnd.h): the layout
// "PageItunesBackup" with the list `BackupFileList` (a tree view over BackupListModel) and the
// buttons `BtnSelDir` and `BtnScan`.
//
// Keyboard: Tab goes list, BtnSelDir, BtnScan; Space or Enter presses a focused button; Enter
// on a list row, like a double click, acts as BtnScan for that row.
#pragma once

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QWidget>

namespace salvora::ui {

class BackupListModel;
class CItunesBackupVrtWnd;

class CItunesBackupPageView : public QObject {
  Q_OBJECT
 public:
  // Builds the layout "PageItunesBackup" into `host` (which owns the view), applies the texts
  // of "PageItunesBackup" and shows the logic's list and state. Without the layout the host
  // stays empty.
  CItunesBackupPageView(QWidget* host, CItunesBackupVrtWnd& logic);

  // Applies the texts of "PageItunesBackup" again (the language changed), the list's header
  // texts included.
  void ApplyTexts();

  // The layout's top widget (the page "ItunesVtrWnd"); null when it could not be built.
  [[nodiscard]] QWidget* root() const { return root_; }
  [[nodiscard]] BackupListModel* model() const { return model_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowBackups();
  void ShowSelection(int row);
  void ShowEnabled();
  void ScanRow(int row);

  CItunesBackupVrtWnd& logic_;
  QPointer<QWidget> root_;
  // Guarded: the views live in the host beside the layout, which could go first.
  QPointer<QTreeView> list_;
  QPointer<QPushButton> selDir_;
  QPointer<QPushButton> scan_;
  BackupListModel* model_ = nullptr;
  // Set while the view itself changes the selection, which the logic already knows.
  bool syncing_ = false;
};

}  // namespace salvora::ui
