/*
 * Builds the category tree's two groups and their category nodes, tagging each category node with
 * its id under kCategoryRole and keeping pointers to them in nodes_, indexed by id. Reset disables
 * every node and hides every box; RefreshNode enables a finished category's node, and SyncChecks
 * then rewrites every box from the logic's selection states. A tick by the person reaches
 * OnCheckChanged, goes to the logic as a category selection, and SyncChecks redraws the boxes from
 * the result; making a node current asks the logic to show its category. The syncing_ counter
 * marks changes made by this code, so the handlers ignore the signals those changes cause.
 */
#include "ui/pages/file_tree_ctrl.h"

#include <QHeaderView>
#include <QIcon>
#include <QTreeWidgetItem>

#include "ui/controls/file_tree_ui.h"
#include "ui/pages/scan_vrt_wnd.h"

namespace salvora::ui {
namespace {

// Group nodes never get this role, so CategoryOf reads 0 for them; OnCheckChanged uses that to
// tell a group from a category.
constexpr int kCategoryRole = Qt::UserRole + 1;

struct NodeSpec {
  CategoryId id;
  const char* icon;
};

constexpr NodeSpec kMediaNodes[] = {
    {CategoryId::CameraRoll, "cat_camera_roll"},
    {CategoryId::PhotoStream, "cat_photo_stream"},
    {CategoryId::AppPhotos, "cat_app_photos"},
    {CategoryId::AppVideos, "cat_app_videos"},
};
constexpr NodeSpec kRecordNodes[] = {
    {CategoryId::Messages, "cat_messages"},
    {CategoryId::MessageAttachments, "cat_message_attachments"},
    {CategoryId::Contacts, "cat_contacts"},
    {CategoryId::CallHistory, "cat_call_history"},
    {CategoryId::Notes, "cat_notes"},
    {CategoryId::WhatsApp, "cat_whatsapp"},
    {CategoryId::WhatsAppAttachments, "cat_whatsapp_attachments"},
};

QIcon Image(const char* name) {
  return QIcon(QStringLiteral(":/images/%1.svg").arg(QLatin1String(name)));
}

QString Label(CategoryId id) {
  const std::string_view label = CategoryTreeLabel(id);
  return QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size()));
}

// All gives ticked only, Some gives both flags true (ticked with the partial mark), None gives
// neither.
NodeCheck CheckOf(SelectionState state) {
  switch (state) {
    case SelectionState::All:
      return {true, false};
    case SelectionState::Some:
      return {true, true};
    case SelectionState::None:
      break;
  }
  return {false, false};
}

void HideCheck(QTreeWidgetItem* item) {
  item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
  // Clearing the check-state data removes the box altogether, rather than just unticking it.
  item->setData(0, Qt::CheckStateRole, QVariant());
}

}  // namespace

CFileTreeCtrl::CFileTreeCtrl(CFileTreeUI* tree, CScanVrtWnd& logic)
    : QObject(tree), tree_(tree), logic_(logic) {
  if (tree_ == nullptr) return;
  tree_->ensurePolished();
  tree_->setIconSize(QSize(18, 18));
  tree_->setIndentation(12);
  auto addGroup = [&](int index, const QString& text, const char* icon, const auto& specs) {
    QTreeWidgetItem* group = tree_->AddNode(nullptr, text, Image(icon));
    // Groups are enabled only: not selectable, and not checkable until SyncChecks finds a category
    // with data.
    group->setFlags(Qt::ItemIsEnabled);
    groups_[static_cast<size_t>(index)] = group;
    for (const NodeSpec& spec : specs) {
      QTreeWidgetItem* node = tree_->AddNode(group, Label(spec.id), Image(spec.icon));
      node->setData(0, kCategoryRole, static_cast<int>(spec.id));
      // nodes_ holds 12 slots indexed by the category id's value.
      nodes_[static_cast<size_t>(spec.id)] = node;
    }
    group->setExpanded(true);
  };
  addGroup(0, QStringLiteral("Photos & Videos"), "group_media", kMediaNodes);
  addGroup(1, QStringLiteral("Messages & Call logs"), "group_records", kRecordNodes);
  // Reset runs before the signals are connected.
  Reset();

  connect(tree_, &CFileTreeUI::checkboxselectchanged, this, &CFileTreeCtrl::OnCheckChanged);
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { OnCurrentChanged(item); });
  // A click on the current node shows its list again (after Back at the file level of apps).
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    const CategoryId category = CategoryOf(item);
    // Group nodes read 0 and are skipped; a click on the node whose category is already shown does
    // nothing.
    if (static_cast<int>(category) != 0 && logic_.ShownCategory() != category) {
      OnCurrentChanged(item);
    }
  });
}

CategoryId CFileTreeCtrl::CategoryOf(const QTreeWidgetItem* item) {
  return item == nullptr ? CategoryId{}
                         : static_cast<CategoryId>(item->data(0, kCategoryRole).toInt());
}

QTreeWidgetItem* CFileTreeCtrl::Node(CategoryId category) const {
  const auto i = static_cast<size_t>(category);
  return i < nodes_.size() ? nodes_[i] : nullptr;
}

void CFileTreeCtrl::Reset() {
  if (tree_ == nullptr) return;
  ++syncing_;
  // Clearing the current item sends currentItemChanged; syncing_ makes OnCurrentChanged ignore it.
  tree_->setCurrentItem(nullptr);
  tree_->clearSelection();
  for (QTreeWidgetItem* group : groups_) HideCheck(group);
  for (CategoryId category : kAllCategories) {
    QTreeWidgetItem* node = Node(category);
    // Selectable but not enabled, so the node cannot be used until RefreshNode enables it.
    node->setFlags(Qt::ItemIsSelectable);  // disabled until the category has records
    HideCheck(node);
  }
  --syncing_;
  // Runs after the guard is dropped; it writes only counts and accessible texts.
  RefreshCounts();
}

void CFileTreeCtrl::RefreshCounts() {
  if (tree_ == nullptr) return;
  for (CategoryId category : kAllCategories) {
    QTreeWidgetItem* node = Node(category);
    const QString count = QString::number(logic_.Count(category));
    // An unchanged count is skipped, so the count and accessible text are only rewritten when the
    // number changes.
    if (tree_->NodeCountText(node) == count) continue;
    tree_->SetNodeCountText(node, count);
    node->setData(0, Qt::AccessibleTextRole, QStringLiteral("%1 (%2)").arg(Label(category), count));
  }
}

void CFileTreeCtrl::RefreshNode(CategoryId category) {
  QTreeWidgetItem* node = Node(category);
  // An unfinished category stays as Reset left it.
  if (node == nullptr || !logic_.Finished(category)) return;
  if (!logic_.HasData(category)) {
    // Read and empty: it can be shown, so that its list says why, but not checked.
    if (!(node->flags() & Qt::ItemIsEnabled)) {
      ++syncing_;
      node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      --syncing_;
    }
    return;
  }
  if (!(node->flags() & Qt::ItemIsEnabled)) {
    ++syncing_;
    node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    --syncing_;
  }
  // Recomputes every node and group, not just this one.
  SyncChecks();
}

void CFileTreeCtrl::SyncChecks() {
  if (tree_ == nullptr) return;
  ++syncing_;
  for (QTreeWidgetItem* group : groups_) {
    int withData = 0;
    int all = 0;
    int none = 0;
    // Per group: counts the categories with data, those fully selected and those with nothing
    // selected.
    for (int i = 0; i < group->childCount(); ++i) {
      QTreeWidgetItem* node = group->child(i);
      const CategoryId category = CategoryOf(node);
      if (!logic_.HasData(category)) {
        // The box is hidden only when it is shown, so an already hidden box is not touched again.
        if (node->data(0, Qt::CheckStateRole).isValid()) HideCheck(node);
        continue;
      }
      ++withData;
      const SelectionState state = logic_.CategoryState(category);
      all += state == SelectionState::All ? 1 : 0;
      none += state == SelectionState::None ? 1 : 0;
      if (!(node->flags() & Qt::ItemIsUserCheckable)) {
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      }
      // Written only when the state differs or the box has not been shown yet (no check-state
      // data).
      if (tree_->NodeCheckState(node) != CheckOf(state) ||
          !node->data(0, Qt::CheckStateRole).isValid()) {
        tree_->SetNodeCheckState(node, CheckOf(state));
      }
    }
    if (withData == 0) {
      if (group->data(0, Qt::CheckStateRole).isValid()) HideCheck(group);
      continue;
    }
    group->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    // Example: three categories with data, two All and one None, give all 2 and none 1, neither
    // equal to 3, so the group gets the partial mark; three All give ticked.
    const NodeCheck check = all == withData    ? NodeCheck{true, false}
                            : none == withData ? NodeCheck{false, false}
                                               : NodeCheck{true, true};
    if (tree_->NodeCheckState(group) != check || !group->data(0, Qt::CheckStateRole).isValid()) {
      tree_->SetNodeCheckState(group, check);
    }
  }
  --syncing_;
}

void CFileTreeCtrl::Select(CategoryId category) {
  QTreeWidgetItem* node = Node(category);
  // Does nothing for a gone tree, an unknown category or a node that is already current; the
  // change runs under syncing_, so OnCurrentChanged does not show the list from here.
  if (tree_ == nullptr || node == nullptr || tree_->currentItem() == node) return;
  ++syncing_;
  tree_->setCurrentItem(node);
  --syncing_;
}

void CFileTreeCtrl::OnCheckChanged(QTreeWidgetItem* item) {
  // Changes made by this code are ignored.
  if (syncing_ > 0 || item == nullptr) return;
  // The rule of the tree has already set the box; the statistics decide what it shows.
  const bool ticked = tree_->NodeCheckState(item).ticked;
  const CategoryId category = CategoryOf(item);
  if (static_cast<int>(category) != 0) {
    logic_.SetCategorySelected(category, ticked);
  } else {
    // A group gives each child with data the same selection; children without data are left alone.
    for (int i = 0; i < item->childCount(); ++i) {
      const CategoryId child = CategoryOf(item->child(i));
      if (logic_.HasData(child)) logic_.SetCategorySelected(child, ticked);
    }
  }
  // Boxes are rewritten from the statistics, so a group tick ends up showing what each category
  // really has.
  SyncChecks();
}

void CFileTreeCtrl::OnCurrentChanged(QTreeWidgetItem* item) {
  if (syncing_ > 0) return;
  const CategoryId category = CategoryOf(item);
  // Group nodes and categories that have not finished are not shown.
  if (static_cast<int>(category) == 0 || !logic_.Finished(category)) return;
  logic_.ShowCategory(category);
}

}  // namespace salvora::ui
