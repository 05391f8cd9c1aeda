// The rows of the scan page's data list (`DataList`), answered from the scan's containers:
// the model keeps only the list of row indices on show, never a copy of a record, so a list
// of 200,000 messages costs one integer per row.
//
// Column 0 carries the row's check box, bound to the record's statistics entry (an app row:
// the app's entry, partly checked when some of its files are), its icon (deleted mark,
// picture, video or app folder) and, for a deleted record, the deleted colour.
//
// Checking a row selects or deselects its entry in the statistics and sends checksChanged;
// clicking a column header asks for a sort (sortRequested), which the page computes with its
// filter and hands back through SetRows.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>

#include <cstdint>
#include <vector>

#include "core/statistics_obj.h"
#include "scan/scan_session.h"
#include "ui/pages/list_columns.h"

namespace salvora::ui {

class CFileListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The deleted rows' text colour.
  static constexpr QRgb kDeletedColor = 0xFFD64545;

  // `session` must outlive the model.
  explicit CFileListModel(CScanSession& session, QObject* parent = nullptr);

  // Shows `source` with `rows` (see ListView::rows), or nothing for an empty source category.
  void SetSource(const ListSource& source, std::vector<uint32_t> rows);
  // Replaces the rows of the source on show.
  void SetRows(std::vector<uint32_t> rows);
  // Shows nothing (a reset of the page).
  void Clear();

  [[nodiscard]] const ListSource& Source() const { return source_; }
  [[nodiscard]] bool HasSource() const { return static_cast<int32_t>(source_.category) != 0; }
  // The record index (or app index at the app level) of `row`; UINT32_MAX when out of range.
  [[nodiscard]] uint32_t RecordOf(int row) const;
  // The app name of an app-level row; empty otherwise.
  [[nodiscard]] std::u16string AppOf(int row) const;
  // The statistics entry of `row` (a record, or an app's list entry); kNoStatKey when none.
  [[nodiscard]] StatKey KeyOf(int row) const;
  // The entry the list's "check all" box stands for: the category's container, or the app's
  // list at the file level.
  [[nodiscard]] StatKey ListKey() const;

  // The whole list changed its check boxes (a category or app was selected or deselected).
  void ChecksReset();

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                    int role = Qt::DisplayRole) const override;
  // A header click: sends sortRequested; the rows change when the page hands them back.
  void sort(int column, Qt::SortOrder order) override;

 signals:
  // A row's check box changed the statistics.
  void checksChanged();
  void sortRequested(int column, Qt::SortOrder order);

 private:
  void LoadKeys();
  [[nodiscard]] QVariant Icon(uint32_t record) const;
  [[nodiscard]] bool Deleted(uint32_t record) const;

  CScanSession& session_;
  ListSource source_;
  std::vector<uint32_t> rows_;
  int columns_ = 0;
  // App categories: the apps in map order and their list entries.
  std::vector<AppEntry> apps_;
  std::vector<StatKey> appKeys_;
  // The first record entry of the list on show (records follow in container order).
  StatKey firstKey_ = kNoStatKey;
  StatKey listKey_ = kNoStatKey;
  QIcon deletedIcon_;
  QIcon imageIcon_;
  QIcon videoIcon_;
  QIcon folderIcon_;
};

}  // namespace salvora::ui
