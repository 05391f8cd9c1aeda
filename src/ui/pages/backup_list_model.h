// The rows of `BackupFileList`: one per backup of the backup-list page, answered from the
// page's own list (never copied).
//
// Columns: 0 the backup's icon (encrypted or plain, 48 x 26) and its display name (the
// folder name when the backup has none), 1 the last backup date, 2 the serial number. Rows are
// 40 pixels high; texts are plain, on one line, vertically centred. The header texts are the
// language texts "BackupListHeader1" to "BackupListHeader3" of "PageItunesBackup".
#pragma once

#include <QAbstractTableModel>
#include <QIcon>

#include <vector>

#include "core/backup_info.h"

namespace salvora::ui {

class BackupListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kColumns = 3;
  static constexpr int kRowHeight = 40;
  // The width of the name and date columns; the serial number takes the rest.
  static constexpr int kNameWidth = 220;
  // Narrower than a wide window would allow, so the serial number still fits at the
  // smallest window size.
  static constexpr int kDateWidth = 190;

  // `backups` must outlive the model; call Reload whenever it has changed.
  explicit BackupListModel(const std::vector<BackupInfo>& backups, QObject* parent = nullptr);

  // The list was replaced: every row is read again.
  void Reload();
  // The language changed: the header texts are read again.
  void ReloadHeaderTexts();

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                    int role = Qt::DisplayRole) const override;

 private:
  const std::vector<BackupInfo>& backups_;
  // The row count the views know, changed only inside a reset, so that a view never asks for
  // a row the list no longer has.
  int rows_ = 0;
  QIcon plainIcon_;
  QIcon encryptedIcon_;
};

}  // namespace salvora::ui
