#include "ui/controls/file_tree_ui.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace salvora::ui {

namespace {

// The check state last written through SetNodeCheckOf. A change of Qt::CheckStateRole that
// differs from it was made by the person (the delegate's click or a direct setCheckState).
constexpr int kLastCheckRole = Qt::UserRole + 0x7f01;

Qt::CheckState ToQt(NodeCheck check) {
  if (!check.ticked) {
    return Qt::Unchecked;
  }
  return check.partial ? Qt::PartiallyChecked : Qt::Checked;
}

NodeCheck FromQt(Qt::CheckState state) {
  switch (state) {
    case Qt::Checked:
      return {true, false};
    case Qt::PartiallyChecked:
      return {true, true};
    case Qt::Unchecked:
      break;
  }
  return {false, false};
}

void SetSubtree(QTreeWidgetItem* node, bool ticked) {
  for (int i = 0; i < node->childCount(); ++i) {
    QTreeWidgetItem* child = node->child(i);
    SetNodeCheckOf(child, {ticked, false});
    SetSubtree(child, ticked);
  }
}

}  // namespace

NodeCheck NodeCheckOf(const QTreeWidgetItem* item) {
  const QVariant value = item->data(0, Qt::CheckStateRole);
  if (!value.isValid()) {
    return {};
  }
  return FromQt(static_cast<Qt::CheckState>(value.toInt()));
}

void SetNodeCheckOf(QTreeWidgetItem* item, NodeCheck check) {
  if (!check.ticked) {
    check.partial = false;  // the mark only exists on a ticked node
  }
  const int state = static_cast<int>(ToQt(check));
  // The remembered state first: the tree's itemChanged handler then sees no foreign change.
  item->setData(0, kLastCheckRole, state);
  item->setData(0, Qt::CheckStateRole, state);
}

void ApplyCheckRule(QTreeWidgetItem* node, bool ticked) {
  SetNodeCheckOf(node, {ticked, false});
  SetSubtree(node, ticked);
  for (QTreeWidgetItem* ancestor = node->parent(); ancestor != nullptr;
       ancestor = ancestor->parent()) {
    const int children = ancestor->childCount();
    int full = 0;
    bool any_partial = false;
    for (int i = 0; i < children; ++i) {
      const NodeCheck child = NodeCheckOf(ancestor->child(i));
      if (child.ticked && !child.partial) {
        ++full;
      } else if (child.ticked && child.partial) {
        any_partial = true;
      }
    }
    if (full == children) {
      SetNodeCheckOf(ancestor, {true, false});
    } else if (full == 0 && !any_partial) {
      SetNodeCheckOf(ancestor, {false, false});
    } else {
      SetNodeCheckOf(ancestor, {true, true});
    }
  }
}

CFileTreeUI::CFileTreeUI(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(2);
  setHeaderHidden(true);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::Stretch);
  header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  setRootIsDecorated(true);
  setItemsExpandable(true);
  // Qt's own double click on a node with children toggles its folder button; a double click
  // on the check box is taken by the check box and leaves the folder alone.
  setExpandsOnDoubleClick(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  connect(this, &QTreeWidget::itemChanged, this, &CFileTreeUI::OnItemChanged);
  connect(this, &QTreeWidget::itemExpanded, this,
          [this](QTreeWidgetItem* item) { emit itemexpand(item); });
  connect(this, &QTreeWidget::itemCollapsed, this,
          [this](QTreeWidgetItem* item) { emit itemexpand(item); });
}

QTreeWidgetItem* CFileTreeUI::AddNode(QTreeWidgetItem* parent, const QString& text,
                                      const QIcon& icon) {
  auto* item = new QTreeWidgetItem();
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setText(0, text);
  if (!icon.isNull()) {
    item->setIcon(0, icon);
  }
  item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  ++applying_;
  SetNodeCheckOf(item, {});
  if (parent != nullptr) {
    parent->addChild(item);
  } else {
    addTopLevelItem(item);
  }
  --applying_;
  return item;
}

void CFileTreeUI::SetNodeCheckState(QTreeWidgetItem* item, NodeCheck check) {
  ++applying_;
  SetNodeCheckOf(item, check);
  --applying_;
}

void CFileTreeUI::CheckNode(QTreeWidgetItem* item, bool ticked) {
  if (item == nullptr) {
    return;
  }
  ++applying_;
  ApplyCheckRule(item, ticked);
  --applying_;
  emit checkboxselectchanged(item);
}

void CFileTreeUI::SetNodeCountText(QTreeWidgetItem* item, const QString& count) {
  item->setText(1, count);
  item->setForeground(1, palette().brush(QPalette::PlaceholderText));
}

QString CFileTreeUI::NodeCountText(const QTreeWidgetItem* item) const { return item->text(1); }

void CFileTreeUI::SetNodeExpanded(QTreeWidgetItem* item, bool expanded) {
  if (item != nullptr && item->isExpanded() != expanded) {
    item->setExpanded(expanded);  // itemExpanded / itemCollapsed send itemexpand
  }
}

QRect CFileTreeUI::CheckBoxRect(const QTreeWidgetItem* item) const {
  const QModelIndex index = indexFromItem(item, 0);
  const QRect cell = visualRect(index);
  if (!index.isValid() || cell.isEmpty()) {
    return {};
  }
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = cell;
  option.index = index;
  option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  option.checkState = item->checkState(0);
  option.text = item->text(0);
  if (!item->icon(0).isNull()) {
    option.features |= QStyleOptionViewItem::HasDecoration;
    option.icon = item->icon(0);
  }
  return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

void CFileTreeUI::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) &&
      event->modifiers() == Qt::NoModifier && currentItem() != nullptr &&
      (currentItem()->flags() & Qt::ItemIsEnabled)) {
    QTreeWidgetItem* item = currentItem();
    CheckNode(item, !NodeCheckOf(item).ticked);
    event->accept();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void CFileTreeUI::OnItemChanged(QTreeWidgetItem* item, int column) {
  if (applying_ > 0 || column != 0) {
    return;
  }
  const QVariant now = item->data(0, Qt::CheckStateRole);
  const QVariant before = item->data(0, kLastCheckRole);
  if (!now.isValid() || now == before) {
    return;  // another column or role changed
  }
  // The person toggled the box. Qt's delegate turns a partial box into Checked; the box of
  // a ticked node with the partial mark is still ticked, so that toggle unticks it.
  const auto state = static_cast<Qt::CheckState>(now.toInt());
  const bool was_partial = before.isValid() && before.toInt() == Qt::PartiallyChecked;
  const bool ticked = state != Qt::Unchecked && !(was_partial && state == Qt::Checked);
  CheckNode(item, ticked);
}

}  // namespace salvora::ui
