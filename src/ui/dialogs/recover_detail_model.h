// The detail list of the recover window: one row per finished item, the file in the first
// column and its status in the second. Failed items stand at the top, the newest failure
// first, drawn in the colour of faults; successful items follow in the order they finished.
// A model, so that a run of a hundred thousand items stays one view.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <filesystem>
#include <vector>

#include "export/recover_job.h"

namespace salvora::ui {

class CRecoverDetailModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kColumnFile = 0;
  static constexpr int kColumnStatus = 1;
  // The text colour of failed rows.
  static QColor FailedColour() { return QColor(0xD6, 0x45, 0x45); }

  explicit CRecoverDetailModel(QObject* parent = nullptr);

  // Paths below `root` are shown relative to it (the full path stays in the tool tip).
  void SetRoot(std::filesystem::path root) { root_ = std::move(root); }
  // The two column titles.
  void SetHeaders(const QString& file, const QString& status);
  // Adds finished items in the order they finished: failures at the top, successes at the
  // bottom.
  void Add(const std::vector<RecoverDetailRow>& rows);
  // The item shown in `row` (0 to rowCount() - 1).
  [[nodiscard]] const RecoverDetailRow& Item(int row) const;
  [[nodiscard]] int FailedCount() const { return static_cast<int>(failed_.size()); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  std::vector<RecoverDetailRow> failed_;     // in finishing order; shown newest first
  std::vector<RecoverDetailRow> succeeded_;  // in finishing order
  QString headers_[2];
  std::filesystem::path root_;
};

}  // namespace salvora::ui
