/*
 * Wires a QTreeView to the page logic's list model and puts the check-all header in place of the
 * view's own header. A header section click becomes a sort request on the logic, followed by
 * ApplyColumns to redo the widths and the sort indicator. The header's toggled signal selects or
 * deselects the whole list. Activating a row at an app category's app level opens that app.
 * Current-row changes and model resets go out as currentRowChanged, with -1 for no row.
 */
#include "ui/pages/file_list_ctrl.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>

#include "ui/pages/check_header_view.h"
#include "ui/pages/scan_vrt_wnd.h"

namespace salvora::ui {

CFileListCtrl::CFileListCtrl(QTreeView* view, CScanVrtWnd& logic)
    : QObject(view), view_(view), logic_(logic) {
  // With a null view nothing is built and header_ stays null; every later method returns early on
  // the null view or header.
  if (view_ == nullptr) return;
  header_ = new CCheckHeaderView(view_);
  view_->setHeader(header_);
  view_->setModel(&logic_.ListModel());
  view_->setRootIsDecorated(false);
  view_->setItemsExpandable(false);
  view_->setUniformRowHeights(true);  // a 200,000-row list never measures its rows
  view_->setAllColumnsShowFocus(true);
  view_->setIconSize(QSize(18, 18));
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setTextElideMode(Qt::ElideRight);
  // Sorting is asked for here, not by the view: a view that sorts by itself would sort every
  // newly shown category by the column last clicked in another one.
  view_->setSortingEnabled(false);
  header_->setSectionsClickable(true);
  header_->setSortIndicatorShown(true);
  header_->setStretchLastSection(true);
  header_->setSectionsMovable(false);
  header_->setMinimumSectionSize(60);
  header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  // Example: the current sort is column 2 ascending and column 2 is clicked, so the order becomes
  // descending; a second click on column 2 gives ascending again; a click on column 3 always
  // starts ascending, because the columns differ.
  connect(header_, &QHeaderView::sectionClicked, this, [this](int column) {
    const ListSort current = logic_.CurrentSort();
    const bool descending = current.column == column && !current.descending;
    logic_.SortList(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    ApplyColumns();
  });
  connect(header_, &CCheckHeaderView::toggled, this,
          [this](bool checked) { logic_.SetListSelected(checked); });
  // A double click or Enter on an app row opens the app's files.
  connect(view_, &QTreeView::activated, this, [this](const QModelIndex& index) {
    // Only an app row at the app level opens: not at the file level, not without a source, and not
    // in a category that is not an app category.
    if (index.isValid() && !logic_.AtAppFileLevel() && logic_.ListModel().HasSource() &&
        IsAppCategory(logic_.ListModel().Source().category)) {
      logic_.OpenApp(index.row());
    }
  });
  connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            emit currentRowChanged(current.isValid() ? current.row() : -1);
          });
  // After a reset the old row numbers mean nothing, so listeners are told there is no current row.
  connect(&logic_.ListModel(), &QAbstractItemModel::modelReset, this,
          [this] { emit currentRowChanged(-1); });
}

int CFileListCtrl::CurrentRow() const {
  if (view_ == nullptr) return -1;
  const QModelIndex current = view_->currentIndex();
  return current.isValid() ? current.row() : -1;
}

void CFileListCtrl::ApplyColumns() {
  if (view_ == nullptr) return;
  const CFileListModel& model = logic_.ListModel();
  const int columns = model.columnCount();
  // The last column is skipped because the header stretches the last section; a width of 0 or less
  // leaves that column as it is.
  for (int c = 0; c + 1 < columns; ++c) {
    const int width = ColumnWidth(model.Source(), c);
    if (width > 0) view_->setColumnWidth(c, width);
  }
  const ListSort sort = logic_.CurrentSort();
  // Blocked so that setting the indicator from code does not reach listeners of the header's
  // signals, such as sortIndicatorChanged.
  header_->blockSignals(true);
  if (sort.column >= 0 && sort.column < columns) {
    header_->setSortIndicator(sort.column,
                              sort.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  } else {
    // No column chosen yet: the list keeps the container's order (deleted rows first).
    header_->setSortIndicator(-1, Qt::AscendingOrder);
  }
  header_->blockSignals(false);
  // A model with no columns (no source) shows no box.
  header_->SetCheckVisible(columns > 0);
  SyncCheckAll();
}

void CFileListCtrl::SyncCheckAll() {
  if (header_ == nullptr) return;
  const SelectionState state = logic_.ListSelectionState();
  // All maps to Checked, Some to PartiallyChecked, and any other state to Unchecked.
  header_->SetCheckState(state == SelectionState::All    ? Qt::Checked
                         : state == SelectionState::Some ? Qt::PartiallyChecked
                                                         : Qt::Unchecked);
}

}  // namespace salvora::ui
