/*
 * Serves the data list's cells from the scan session's results through rows_, whose entries are
 * record indices or, at the app level of an app category, indices into apps_. Check states are
 * read and written in the session's statistics under WithStatistics, keyed by the StatKey that
 * KeyOf works out from firstKey_ plus the record, or from appKeys_. SetSource, SetRows and Clear
 * each wrap their change in a model reset, and LoadKeys runs whenever source_ changes so that the
 * keys match it. sort never reorders anything; it only sends sortRequested and waits for SetRows.
 */
#include "ui/pages/file_list_model.h"

#include <QBrush>

#include "ui/qt_text.h"

namespace salvora::ui {

CFileListModel::CFileListModel(CScanSession& session, QObject* parent)
    : QAbstractTableModel(parent),
      session_(session),
      deletedIcon_(QStringLiteral(":/images/deleted.svg")),
      imageIcon_(QStringLiteral(":/images/image_item.svg")),
      videoIcon_(QStringLiteral(":/images/video_item.svg")) {}

// Columns, folder icon and keys are all recomputed inside the reset, so a view never sees the new
// rows with the old source's keys.
void CFileListModel::SetSource(const ListSource& source, std::vector<uint32_t> rows) {
  beginResetModel();
  source_ = source;
  rows_ = std::move(rows);
  columns_ = ColumnCount(source_);
  // Used only at the app level: AppVideos gets the video folder icon, every other category the
  // photo folder icon.
  folderIcon_ = QIcon(source_.category == CategoryId::AppVideos
                          ? QStringLiteral(":/images/cat_app_videos.svg")
                          : QStringLiteral(":/images/cat_app_photos.svg"));
  LoadKeys();
  endResetModel();
}

// Source, columns and keys stay as they are; only which rows are shown, and their order, change.
void CFileListModel::SetRows(std::vector<uint32_t> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void CFileListModel::Clear() {
  beginResetModel();
  source_ = {};
  rows_.clear();
  columns_ = 0;
  apps_.clear();
  appKeys_.clear();
  firstKey_ = listKey_ = kNoStatKey;
  endResetModel();
}

// Every key is cleared first, so with no source they all stay kNoStatKey and no row gets a check
// box.
void CFileListModel::LoadKeys() {
  apps_.clear();
  appKeys_.clear();
  firstKey_ = listKey_ = kNoStatKey;
  if (!HasSource()) return;
  const CategoryId category = source_.category;
  if (const AppFileMap* map = AppMapOf(session_.Results(), category)) apps_ = AppEntries(*map);
  session_.WithStatistics([&](const CStatisticsObj& s) {
    // Three cases: a category that is not an app category takes its container entry and its first
    // record entry; the app level takes the container entry plus one entry per app, in apps_
    // order; the file level of one app takes that app's entry and the entry of its first file.
    if (!IsAppCategory(category)) {
      listKey_ = s.ContainerKey(category);
      firstKey_ = s.RecordKey(category, 0);
    } else if (source_.appLevel) {
      listKey_ = s.ContainerKey(category);
      for (AppEntry app : apps_) appKeys_.push_back(s.AppKey(category, app->first));
    } else {
      listKey_ = s.AppKey(category, source_.app);
      firstKey_ = s.AppRecordKey(category, source_.app, 0);
    }
  });
}

void CFileListModel::ChecksReset() {
  if (rows_.empty()) return;
  // Only column 0's check state over every row is announced; an empty list returns early because
  // index(-1, 0) would not be a valid index.
  emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, 0), {Qt::CheckStateRole});
}

uint32_t CFileListModel::RecordOf(int row) const {
  // A negative or past-the-end row gives UINT32_MAX, which KeyOf and AppOf treat as no record.
  return row >= 0 && static_cast<size_t>(row) < rows_.size() ? rows_[static_cast<size_t>(row)]
                                                             : UINT32_MAX;
}

std::u16string CFileListModel::AppOf(int row) const {
  const uint32_t record = RecordOf(row);
  // The size check also catches the UINT32_MAX of an out-of-range row.
  if (!IsAppCategory(source_.category) || !source_.appLevel || record >= apps_.size()) return {};
  return apps_[record]->first;
}

StatKey CFileListModel::KeyOf(int row) const {
  const uint32_t record = RecordOf(row);
  if (record == UINT32_MAX) return kNoStatKey;
  if (IsAppCategory(source_.category) && source_.appLevel) {
    return record < appKeys_.size() ? appKeys_[record] : kNoStatKey;
  }
  // Example: firstKey_ 500 and record 3 give entry 503, because record entries follow one another
  // in container order.
  return firstKey_ == kNoStatKey ? kNoStatKey : firstKey_ + record;
}

StatKey CFileListModel::ListKey() const { return listKey_; }

int CFileListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: any valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CFileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

bool CFileListModel::Deleted(uint32_t record) const {
  return RowIsDeleted(session_.Results(), source_, record);
}

QVariant CFileListModel::Icon(uint32_t record) const {
  if (Deleted(record)) return deletedIcon_;
  const ScanResults& r = session_.Results();
  switch (source_.category) {
    case CategoryId::CameraRoll:
    case CategoryId::PhotoStream:
    case CategoryId::MessageAttachments:
    case CategoryId::WhatsAppAttachments: {
      // Picks the container that matches the category on show.
      const FileList& files = source_.category == CategoryId::CameraRoll    ? r.cameraRoll
                              : source_.category == CategoryId::PhotoStream ? r.photoStream
                              : source_.category == CategoryId::MessageAttachments
                                  ? r.messageAttachments
                                  : r.whatsAppAttachments;
      if (record >= files.size()) return {};
      return IsVideoName(files[record].name) ? videoIcon_ : imageIcon_;
    }
    case CategoryId::AppPhotos:
    case CategoryId::AppVideos: {
      if (source_.appLevel) return folderIcon_;
      const AppFileMap& map = *AppMapOf(r, source_.category);
      auto it = map.find(source_.app);
      // At the file level the file is looked up in the shown app's list; an unknown app or an
      // out-of-range record gets no icon.
      if (it == map.end() || record >= it->second.size()) return {};
      return IsVideoName(it->second[record].fileName) ? videoIcon_ : imageIcon_;
    }
    default:
      return {};
  }
}

QVariant CFileListModel::data(const QModelIndex& index, int role) const {
  // The row is bounds-checked against rows_ before its record is read.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const uint32_t record = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      // At the app level the first column shows the app's name instead of CellText.
      if (IsAppCategory(source_.category) && source_.appLevel && index.column() == 0) {
        return record < apps_.size() ? ToQString(apps_[record]->first) : QString();
      }
      return CellText(session_.Results(), source_, record, index.column());
    case Qt::AccessibleTextRole: {
      if (IsAppCategory(source_.category) && source_.appLevel && index.column() == 0) {
        return record < apps_.size() ? ToQString(apps_[record]->first) : QString();
      }
      QString text = CellText(session_.Results(), source_, record, index.column());
      // Colour and icon do not reach a screen reader: the row's first cell says it in words.
      if (index.column() == 0 && Deleted(record)) text += QStringLiteral(" (deleted)");
      return text;
    }
    case Qt::ToolTipRole:
      // Long texts are cut in their column; the tooltip shows the start of the whole text.
      if (index.column() == columns_ - 1 && IsDatabaseCategory(source_.category)) {
        return CellText(session_.Results(), source_, record, index.column());
      }
      return {};
    case Qt::CheckStateRole: {
      if (index.column() != 0) return {};
      const StatKey key = KeyOf(index.row());
      if (key == kNoStatKey) return {};
      // App rows are three-state from the app's entry; record rows are two-state from the record's
      // own entry.
      if (IsAppCategory(source_.category) && source_.appLevel) {
        const SelectionState state =
            session_.WithStatistics([&](const CStatisticsObj& s) { return s.StateOf(key); });
        return state == SelectionState::All    ? Qt::Checked
               : state == SelectionState::Some ? Qt::PartiallyChecked
                                               : Qt::Unchecked;
      }
      const bool selected =
          session_.WithStatistics([&](const CStatisticsObj& s) { return s.IsSelected(key); });
      return selected ? Qt::Checked : Qt::Unchecked;
    }
    case Qt::DecorationRole:
      return index.column() == 0 ? Icon(record) : QVariant();
    case Qt::ForegroundRole:
      if (Deleted(record)) return QBrush(QColor::fromRgba(kDeletedColor));
      return {};
    default:
      return {};
  }
}

bool CFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only a check change in column 0 is accepted, and rows without a statistics entry refuse it.
  if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0) return false;
  const StatKey key = KeyOf(index.row());
  if (key == kNoStatKey) return false;
  // A click on a partly checked app row checks it, as a click on a tree node does.
  const bool select = static_cast<Qt::CheckState>(value.toInt()) != Qt::Unchecked;
  session_.WithStatistics([&](CStatisticsObj& s) { s.SetSelected(key, select); });
  // dataChanged repaints this one cell; checksChanged follows for listeners who care about the
  // whole list.
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit checksChanged();
  return true;
}

Qt::ItemFlags CFileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  // Checkable only where a key exists, matching data(), which gives no check state for such rows.
  if (index.column() == 0 && KeyOf(index.row()) != kNoStatKey) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QVariant CFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The vertical header gets nothing, so rows show no numbers; only the display text of horizontal
  // sections is given.
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return ColumnHeader(source_, section);
  return {};
}

// The rows do not change here; they change only when SetRows hands back the sorted list.
void CFileListModel::sort(int column, Qt::SortOrder order) { emit sortRequested(column, order); }

}  // namespace salvora::ui
