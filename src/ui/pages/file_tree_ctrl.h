// The scan page's category tree (`NodeTree`): two group nodes, "Photos & Videos" and
// "Messages & Call logs", with the eleven category nodes below them, each with its icon and
// its count at the right.
//
// A category node is disabled, without a check box, until its category has been read. A
// category read without records can then be selected, and its list says why it is empty, but
// it has no check box. One with records gets a check box that shows the category's selection
// in the statistics: ticked when every record is selected, the partial mark when some are,
// unticked when none are. A group node's box sums up its categories. Ticking a node selects or
// deselects its categories; selecting a node shows its list.
#pragma once

#include <QObject>
#include <QPointer>

#include <array>

#include "core/category_id.h"
#include "ui/controls/file_tree_ui.h"

class QTreeWidgetItem;

namespace salvora::ui {

class CScanVrtWnd;

class CFileTreeCtrl : public QObject {
  Q_OBJECT
 public:
  // Builds the nodes into `tree` and binds them to `logic` (both must outlive this object).
  CFileTreeCtrl(CFileTreeUI* tree, CScanVrtWnd& logic);

  // Every category node disabled, without check box, count 0; no selection.
  void Reset();
  // Writes the current counts into the category nodes.
  void RefreshCounts();
  // Enables the node of a category that has records and shows its check box.
  void RefreshNode(CategoryId category);
  // Reads every check box from the statistics.
  void SyncChecks();
  // Selects the category's node (no effect when it is already selected).
  void Select(CategoryId category);

  [[nodiscard]] QTreeWidgetItem* Node(CategoryId category) const;
  [[nodiscard]] QTreeWidgetItem* Group(int index) const { return groups_[index]; }
  [[nodiscard]] CFileTreeUI* Tree() const { return tree_; }

 private:
  void OnCheckChanged(QTreeWidgetItem* item);
  void OnCurrentChanged(QTreeWidgetItem* item);
  [[nodiscard]] static CategoryId CategoryOf(const QTreeWidgetItem* item);

  QPointer<CFileTreeUI> tree_;
  CScanVrtWnd& logic_;
  std::array<QTreeWidgetItem*, 2> groups_{};
  std::array<QTreeWidgetItem*, 12> nodes_{};
  int syncing_ = 0;
};

}  // namespace salvora::ui
