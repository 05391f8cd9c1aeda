/*
 * Keeps finished recover items in two vectors, failures and successes, and presents them to a view
 * as one flat table. Rows 0 to FailedCount() - 1 map to the failures read backwards, and the rows
 * after them map to the successes in order. Add splits each batch and announces at most two row
 * insertions, so the view's row numbers match Item() at every step.
 */
#include "ui/dialogs/recover_detail_model.h"

#include "ui/qt_text.h"

namespace salvora::ui {

CRecoverDetailModel::CRecoverDetailModel(QObject* parent)
    : QAbstractTableModel(parent), headers_{QStringLiteral("File"), QStringLiteral("Status")} {}

void CRecoverDetailModel::SetHeaders(const QString& file, const QString& status) {
  headers_[kColumnFile] = file;
  headers_[kColumnStatus] = status;
  emit headerDataChanged(Qt::Horizontal, kColumnFile, kColumnStatus);
}

void CRecoverDetailModel::Add(const std::vector<RecoverDetailRow>& rows) {
  int new_failed = 0;
  int new_succeeded = 0;
  // Both counts are taken first so that each insertion can announce its exact row range before the
  // vectors change.
  for (const RecoverDetailRow& row : rows) (row.failed ? new_failed : new_succeeded) += 1;
  // Two insertions at most per batch, however many items finished since the last one.
  if (new_failed > 0) {
    // New failures take rows 0 to n - 1 because Item() reads failed_ backwards, so the items just
    // pushed are the ones now at the top. For example, failed_ [A] plus a batch [B, C] shows the
    // rows C, B, A.
    beginInsertRows(QModelIndex(), 0, new_failed - 1);
    for (const RecoverDetailRow& row : rows) {
      if (row.failed) failed_.push_back(row);
    }
    endInsertRows();
  }
  if (new_succeeded > 0) {
    // rowCount() here already includes this batch's failures, so the new successes land after
    // every row already shown.
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + new_succeeded - 1);
    for (const RecoverDetailRow& row : rows) {
      if (!row.failed) succeeded_.push_back(row);
    }
    endInsertRows();
  }
}

const RecoverDetailRow& CRecoverDetailModel::Item(int row) const {
  const auto failed = static_cast<int>(failed_.size());
  // With failed_ = [A, B, C], row 0 reads index 2 (C), row 2 reads A and row 3 reads
  // succeeded_[0].
  return row < failed ? failed_[static_cast<size_t>(failed - 1 - row)]
                      : succeeded_[static_cast<size_t>(row - failed)];
}

int CRecoverDetailModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(failed_.size() + succeeded_.size());
}

int CRecoverDetailModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2;
}

QVariant CRecoverDetailModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const RecoverDetailRow& item = Item(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      if (index.column() == kColumnStatus) return ToQString(item.status);
      // A path under root_ is shown relative to it: with root /out, /out/a/b.jpg shows as a/b.jpg.
      // A path outside root_ gives an empty result or one starting with "..", and the full path is
      // shown instead.
      if (!root_.empty()) {
        const std::filesystem::path relative = item.path.lexically_relative(root_);
        if (!relative.empty() && *relative.begin() != "..") return PathToQString(relative);
      }
      return PathToQString(item.path);
    case Qt::ToolTipRole:
      return index.column() == kColumnFile ? PathToQString(item.path) : ToQString(item.status);
    case Qt::ForegroundRole:
      return item.failed ? QVariant(FailedColour()) : QVariant();
    case Qt::TextAlignmentRole:
      return index.column() == kColumnStatus ? QVariant(int(Qt::AlignCenter))
                                             : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    default:
      return {};
  }
}

QVariant CRecoverDetailModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section > 1) return {};
  if (role == Qt::DisplayRole) return headers_[section];
  if (role == Qt::TextAlignmentRole) {
    return section == kColumnStatus ? QVariant(int(Qt::AlignCenter))
                                    : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
  }
  return {};
}

}  // namespace salvora::ui
