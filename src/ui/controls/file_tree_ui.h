// "FileTree": the category tree of the scan page, a tree whose nodes each carry a
// folder button (Qt's expand/collapse branch indicator) and a check box with three looks:
// unticked, ticked, and ticked with the partial mark (some children ticked). The partial mark
// is shown as Qt::PartiallyChecked. Qt's own automatic tri-state (Qt::ItemIsAutoTristate) is
// not used: the rule of ApplyCheckRule below decides every state.
#pragma once

#include <QIcon>
#include <QString>
#include <QTreeWidget>

class QKeyEvent;

namespace salvora::ui {

// A node's check box: ticked or not, and the partial mark (only ever set on a ticked node).
struct NodeCheck {
  bool ticked = false;
  bool partial = false;
  friend bool operator==(const NodeCheck&, const NodeCheck&) = default;
};

// The node's check box as stored in column 0: Unchecked, Checked, or PartiallyChecked for
// ticked with the partial mark.
NodeCheck NodeCheckOf(const QTreeWidgetItem* item);
// Stores `check` in column 0 as is (no rule applied, nothing sent).
void SetNodeCheckOf(QTreeWidgetItem* item, NodeCheck check);

// The rule when the check box of `node` changes to `ticked`: the node's partial mark
// is cleared; every descendant gets `ticked` with its partial mark cleared; then every
// ancestor from the parent upwards is updated from its children:
//   full = children ticked without the partial mark;
//   full == number of children                       -> ticked, mark cleared;
//   full == 0 and no child ticked with the partial mark -> unticked, mark cleared;
//   otherwise                                        -> ticked with the partial mark.
// Works on items with or without a tree widget; sends nothing.
void ApplyCheckRule(QTreeWidgetItem* node, bool ticked);

class CFileTreeUI : public QTreeWidget {
  Q_OBJECT
  Q_CLASSINFO("LayoutName", "FileTree")
  Q_CLASSINFO("ClassName", "FileTreeUI")

 public:
  // Two columns: the node's text (with its check box and icon) and its count text, right
  // aligned; the header is hidden.
  explicit CFileTreeUI(QWidget* parent = nullptr);

  // Adds a node under `parent` (top level when null) with an unticked check box. The item's
  // text is also its accessible name.
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& text,
                           const QIcon& icon = QIcon());
  // The check box as it is, and setting it as is (for filling the tree; no rule, no signal).
  NodeCheck NodeCheckState(const QTreeWidgetItem* item) const { return NodeCheckOf(item); }
  void SetNodeCheckState(QTreeWidgetItem* item, NodeCheck check);
  // Changes the node's check box as the person would: applies the rule, then sends
  // checkboxselectchanged(item).
  void CheckNode(QTreeWidgetItem* item, bool ticked);
  // The count shown at the right of the node (for example "(12)"); empty hides it.
  void SetNodeCountText(QTreeWidgetItem* item, const QString& count);
  QString NodeCountText(const QTreeWidgetItem* item) const;
  // Opens or closes the node's folder button (sends itemexpand when it changes).
  void SetNodeExpanded(QTreeWidgetItem* item, bool expanded);

  // Where the node's check box is drawn, in viewport coordinates (empty when not shown).
  QRect CheckBoxRect(const QTreeWidgetItem* item) const;

 signals:
  // After a folder button changed (expanded or collapsed).
  void itemexpand(QTreeWidgetItem* item);
  // After a check box changed and the rule was applied; `item` is the node that was toggled.
  void checkboxselectchanged(QTreeWidgetItem* item);

 protected:
  // Space toggles the check box of the current node.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnItemChanged(QTreeWidgetItem* item, int column);

  int applying_ = 0;  // > 0 while the rule writes check states
};

}  // namespace salvora::ui
