// The scan page's data list (`DataList`) bound to the page's list model: the columns and
// widths of each category, the "check all" box in the header, fixed row heights, sorting by
// a header click, and a double click on an app row opening the app's files.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTreeView>

namespace salvora::ui {

class CCheckHeaderView;
class CScanVrtWnd;

class CFileListCtrl : public QObject {
  Q_OBJECT
 public:
  // Row height of the list in device-independent pixels.
  static constexpr int kRowHeight = 30;

  // Binds `view` to `logic`'s list model (both must outlive this object).
  CFileListCtrl(QTreeView* view, CScanVrtWnd& logic);

  [[nodiscard]] QTreeView* View() const { return view_; }
  [[nodiscard]] CCheckHeaderView* Header() const { return header_; }
  // The model row that is current, -1 for none.
  [[nodiscard]] int CurrentRow() const;

  // The columns of a new source: widths, sort indicator.
  void ApplyColumns();
  // The header's box from the statistics.
  void SyncCheckAll();

 signals:
  // The current row changed (-1: none).
  void currentRowChanged(int row);

 private:
  QPointer<QTreeView> view_;
  CScanVrtWnd& logic_;
  CCheckHeaderView* header_ = nullptr;
};

}  // namespace salvora::ui
