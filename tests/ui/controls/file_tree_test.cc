// CFileTreeUI: the check-box rule as a table, the folder buttons, double click, the
// keyboard and the two notifications.
#include <QAccessible>
#include <QMap>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <memory>

#include "ui/controls/controls_tests.h"
#include "ui/controls/file_tree_ui.h"

using salvora::ui::ApplyCheckRule;
using salvora::ui::CFileTreeUI;
using salvora::ui::NodeCheck;
using salvora::ui::NodeCheckOf;

namespace {

// Builds a tree from "r(b(b1,b2),c)" under `add(parent, name)`; fills `nodes` by name.
template <class Add>
void BuildTree(const QString& shape, Add add, QMap<QString, QTreeWidgetItem*>& nodes) {
  // The stack holds the parent for the next name. nullptr at the bottom stands for the top level,
  // and '(' pushes the node added last so the following names become its children.
  QList<QTreeWidgetItem*> stack{nullptr};
  QString name;
  QTreeWidgetItem* last = nullptr;
  // Adds the pending name under the parent on top of the stack. It skips an empty name, so a '('
  // or ',' right after ')' adds no blank node. A repeated name replaces the earlier one in nodes.
  auto flush = [&] {
    if (!name.isEmpty()) {
      last = add(stack.last(), name);
      nodes.insert(name, last);
      name.clear();
    }
  };
  // Tracing "r(b(b1,b2),c)": r is added at the top and pushed, b goes under r and is pushed, b1
  // and b2 go under b, ')' pops back to r, c goes under r, and the final ')' pops to the top
  // level.
  for (const QChar ch : shape) {
    if (ch == QLatin1Char('(')) {
      flush();
      stack.append(last);
    } else if (ch == QLatin1Char(')')) {
      flush();
      stack.removeLast();
    } else if (ch == QLatin1Char(',')) {
      flush();
    } else if (!ch.isSpace()) {
      name.append(ch);
    }
  }
  // Adds a trailing name, as in a shape "x" that has no brackets.
  flush();
}

// "T" ticked, "P" ticked with the partial mark, "U" unticked.
QString Code(NodeCheck check) {
  // Being unticked takes precedence: the partial flag is read only for a ticked node.
  if (!check.ticked) {
    return QStringLiteral("U");
  }
  return check.partial ? QStringLiteral("P") : QStringLiteral("T");
}

// A point 30 px right of the check box, on the row's vertical centre. It falls on the text, clear
// of the box.
QPoint TextPoint(CFileTreeUI& tree, QTreeWidgetItem* item) {
  const QRect row = tree.visualItemRect(item);
  const QRect box = tree.CheckBoxRect(item);
  return {box.right() + 30, row.center().y()};
}

// What the window system sends for a double click: press, release, double click, release.
void DoubleClick(CFileTreeUI& tree, QPoint pos) {
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, pos);
  QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, pos);
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, pos);
}

}  // namespace

class FileTreeTest : public QObject {
  Q_OBJECT

 private slots:
  void CheckRule_data();
  void CheckRule();
  void PartialIsQtPartiallyChecked();
  void ClickOnCheckBox();
  void SpaceTogglesCurrentNode();
  void FolderButtons();
  void DoubleClickTogglesFolder();
  void ApiAndAccessibleNames();
};

// Each row gives a tree shape, the actions taken in order, and the expected state of each node
// named afterwards.
void FileTreeTest::CheckRule_data() {
  QTest::addColumn<QString>("shape");
  // "+x" ticks the box of x, "-x" unticks it (as the person toggling it would).
  QTest::addColumn<QString>("actions");
  QTest::addColumn<QString>("expected");

  // One parent with three children, shared by the first seven rows.
  const QString three = QStringLiteral("a(a1,a2,a3)");
  QTest::newRow("tick one of three children: parent ticked with the partial mark")
      << three << "+a1"
      << "a:P a1:T a2:U a3:U";
  QTest::newRow("tick two of three: still partial") << three << "+a1 +a3"
                                                    << "a:P a1:T a2:U a3:T";
  QTest::newRow("tick all three: mark cleared") << three << "+a1 +a2 +a3"
                                                << "a:T a1:T a2:T a3:T";
  QTest::newRow("untick one of three ticked: partial again") << three << "+a1 +a2 +a3 -a2"
                                                             << "a:P a1:T a2:U a3:T";
  QTest::newRow("untick all three: parent unticked") << three << "+a1 +a2 +a3 -a1 -a2 -a3"
                                                     << "a:U a1:U a2:U a3:U";
  QTest::newRow("tick the parent: every child ticked") << three << "+a"
                                                       << "a:T a1:T a2:T a3:T";
  QTest::newRow("untick the ticked parent: every child unticked") << three << "+a -a"
                                                                  << "a:U a1:U a2:U a3:U";
  // After +b1, r and b are ticked with the partial mark. Unticking r's ticked box clears the whole
  // tree, including b's mark.
  QTest::newRow("the box of a partial parent toggled off: descendants unticked, marks cleared")
      << QStringLiteral("r(b(b1,b2),c(c1))") << "+b1 -r"
      << "r:U b:U b1:U b2:U c:U c1:U";
  // +b1 leaves b partial. Ticking b fills b2, and r stays partial because c is unticked.
  QTest::newRow("ticking a partial node: its subtree full")
      << QStringLiteral("r(b(b1,b2),c)") << "+b1 +b"
      << "r:P b:T b1:T b2:T c:U";
  QTest::newRow("deeper: a partial child alone makes its parent partial")
      << QStringLiteral("r(b(b1,b2))") << "+b1"
      << "r:P b:P b1:T b2:U";
  QTest::newRow("deeper: one full child of two makes the grandparent partial")
      << QStringLiteral("r(b(b1,b2),c(c1,c2))") << "+b1 +b2"
      << "r:P b:T b1:T b2:T c:U c1:U c2:U";
  QTest::newRow("deeper: every leaf ticked ticks the root")
      << QStringLiteral("r(b(b1,b2),c(c1,c2))") << "+b1 +b2 +c1 +c2"
      << "r:T b:T b1:T b2:T c:T c1:T c2:T";
  // +r ticks everything. -c1 makes c partial, and that makes r partial, while b keeps its full
  // tick.
  QTest::newRow("deeper: one leaf unticked marks its parent and the root")
      << QStringLiteral("r(b(b1,b2),c(c1,c2))") << "+r -c1"
      << "r:P b:T b1:T b2:T c:P c1:U c2:T";
  QTest::newRow("deeper: unticking the root clears every mark below")
      << QStringLiteral("r(b(b1,b2),c(c1,c2))") << "+b1 +c2 -r"
      << "r:U b:U b1:U b2:U c:U c1:U c2:U";
  // The mark set at t1 propagates through t and s up to r, three levels above.
  QTest::newRow("four levels: a deep leaf reaches the top")
      << QStringLiteral("r(s(t(t1,t2)),u)") << "+t1"
      << "r:P s:P t:P t1:T t2:U u:U";
  QTest::newRow("only child: its parent follows it") << QStringLiteral("p(q)") << "+q"
                                                     << "p:T q:T";
  QTest::newRow("a leaf at the top level has no ancestors") << QStringLiteral("x") << "+x"
                                                            << "x:T";
}

// Every action is applied both to the widget and to ApplyCheckRule over loose items, and both
// results are compared with the same expectation, so the rule and the control must agree.
void FileTreeTest::CheckRule() {
  QFETCH(QString, shape);
  QFETCH(QString, actions);
  QFETCH(QString, expected);

  // The widget, toggled through its API...
  CFileTreeUI tree;
  QMap<QString, QTreeWidgetItem*> in_tree;
  BuildTree(
      shape,
      [&](QTreeWidgetItem* parent, const QString& name) { return tree.AddNode(parent, name); },
      in_tree);
  // ...and the pure rule over items that belong to no widget.
  QMap<QString, QTreeWidgetItem*> loose;
  // Holds the loose root; each QTreeWidgetItem deletes its children. Every shape in the table has
  // a single top-level name.
  std::unique_ptr<QTreeWidgetItem> loose_root;
  BuildTree(
      shape,
      [&](QTreeWidgetItem* parent, const QString& name) {
        auto* item = new QTreeWidgetItem(QStringList{name});
        // Gives each loose item a default NodeCheck, so it starts unticked like a node made by
        // AddNode.
        salvora::ui::SetNodeCheckOf(item, {});
        if (parent != nullptr) {
          parent->addChild(item);
        } else {
          loose_root.reset(item);
        }
        return item;
      },
      loose);

  QSignalSpy changed(&tree, &CFileTreeUI::checkboxselectchanged);
  const QStringList steps = actions.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (const QString& step : steps) {
    // A leading '+' ticks; any other first character unticks.
    const bool tick = step.startsWith(QLatin1Char('+'));
    const QString name = step.mid(1);
    QVERIFY2(in_tree.contains(name), qPrintable(name));
    tree.CheckNode(in_tree.value(name), tick);
    ApplyCheckRule(loose.value(name), tick);
    // The notification carries the item acted on, not the ancestors or descendants the rule
    // changed.
    QCOMPARE(changed.last().at(0).value<QTreeWidgetItem*>(), in_tree.value(name));
  }
  // Exactly one notification per action, however many nodes the rule changes.
  QCOMPARE(changed.count(), steps.size());

  for (const QString& pair : expected.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const QString name = pair.section(QLatin1Char(':'), 0, 0);
    const QString want = pair.section(QLatin1Char(':'), 1, 1);
    // The node name is appended to both sides so that a failure message names the node.
    QCOMPARE(Code(tree.NodeCheckState(in_tree.value(name))) + ":" + name, want + ":" + name);
    QCOMPARE(Code(NodeCheckOf(loose.value(name))) + ":" + name, want + ":" + name);
  }
}

void FileTreeTest::PartialIsQtPartiallyChecked() {
  CFileTreeUI tree;
  QTreeWidgetItem* a = tree.AddNode(nullptr, "a");
  QTreeWidgetItem* a1 = tree.AddNode(a, "a1");
  tree.AddNode(a, "a2");
  // Qt's own tristate handling is off. The partial mark comes from the control's rule and is shown
  // as Qt::PartiallyChecked.
  QVERIFY(!(a->flags() & Qt::ItemIsAutoTristate));
  QVERIFY(!(a->flags() & Qt::ItemIsUserTristate));
  QVERIFY(a->flags() & Qt::ItemIsUserCheckable);
  QCOMPARE(a->checkState(0), Qt::Unchecked);
  tree.CheckNode(a1, true);
  QCOMPARE(a->checkState(0), Qt::PartiallyChecked);
  QCOMPARE(a1->checkState(0), Qt::Checked);
  // Setting a state as is applies no rule and sends nothing.
  QSignalSpy changed(&tree, &CFileTreeUI::checkboxselectchanged);
  // {true, false} means ticked without the partial mark. This sets only a: child a1 is left
  // unticked and no signal is sent.
  tree.SetNodeCheckState(a, {true, false});
  QCOMPARE(a->checkState(0), Qt::Checked);
  QCOMPARE(tree.NodeCheckState(a1), (NodeCheck{true, false}));
  QCOMPARE(changed.count(), 0);
  // An unticked node carries no partial mark.
  tree.SetNodeCheckState(a, {false, true});
  // Unticking drops the partial flag.
  QCOMPARE(tree.NodeCheckState(a), (NodeCheck{false, false}));
}

void FileTreeTest::ClickOnCheckBox() {
  CFileTreeUI tree;
  tree.resize(300, 200);
  QTreeWidgetItem* a = tree.AddNode(nullptr, "Photos");
  QTreeWidgetItem* a1 = tree.AddNode(a, "Camera roll");
  QTreeWidgetItem* a2 = tree.AddNode(a, "Photo stream");
  tree.expandAll();
  tree.show();
  QVERIFY(QTest::qWaitForWindowExposed(&tree));
  QSignalSpy changed(&tree, &CFileTreeUI::checkboxselectchanged);

  // The box has a real area once the tree is shown. The click goes to its centre on the viewport.
  const QRect box = tree.CheckBoxRect(a1);
  QVERIFY(!box.isEmpty());
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, box.center());
  QCOMPARE(tree.NodeCheckState(a1), (NodeCheck{true, false}));
  // The parent becomes ticked with the partial mark, not fully ticked.
  QCOMPARE(tree.NodeCheckState(a), (NodeCheck{true, true}));
  QCOMPARE(changed.count(), 1);
  QCOMPARE(changed.last().at(0).value<QTreeWidgetItem*>(), a1);

  // The box of the partial parent is ticked: a click unticks it and its children.
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.CheckBoxRect(a).center());
  QCOMPARE(tree.NodeCheckState(a), (NodeCheck{false, false}));
  QCOMPARE(tree.NodeCheckState(a1), (NodeCheck{false, false}));
  QCOMPARE(tree.NodeCheckState(a2), (NodeCheck{false, false}));
  QCOMPARE(changed.count(), 2);
  QCOMPARE(changed.last().at(0).value<QTreeWidgetItem*>(), a);

  // Clicking the text does not toggle the box.
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, TextPoint(tree, a2));
  QCOMPARE(tree.NodeCheckState(a2), (NodeCheck{false, false}));
  QCOMPARE(changed.count(), 2);
}

void FileTreeTest::SpaceTogglesCurrentNode() {
  CFileTreeUI tree;
  QTreeWidgetItem* a = tree.AddNode(nullptr, "Messages");
  QTreeWidgetItem* a1 = tree.AddNode(a, "SMS");
  tree.AddNode(a, "WhatsApp");
  tree.expandAll();
  tree.show();
  QVERIFY(QTest::qWaitForWindowExposed(&tree));
  QSignalSpy changed(&tree, &CFileTreeUI::checkboxselectchanged);
  // Space acts on the current item, and the tree needs focus for the key to reach it.
  tree.setCurrentItem(a1);
  tree.setFocus();
  QTest::keyClick(&tree, Qt::Key_Space);
  QCOMPARE(tree.NodeCheckState(a1), (NodeCheck{true, false}));
  QCOMPARE(tree.NodeCheckState(a), (NodeCheck{true, true}));
  QCOMPARE(changed.count(), 1);
  tree.setCurrentItem(a);
  // a is ticked with the partial mark, so Space unticks it and its children. The next press ticks
  // them all without a mark.
  QTest::keyClick(&tree, Qt::Key_Space);
  QCOMPARE(tree.NodeCheckState(a), (NodeCheck{false, false}));
  QCOMPARE(tree.NodeCheckState(a1), (NodeCheck{false, false}));
  QTest::keyClick(&tree, Qt::Key_Space);
  QCOMPARE(tree.NodeCheckState(a), (NodeCheck{true, false}));
  QCOMPARE(tree.NodeCheckState(a1), (NodeCheck{true, false}));
  // One notification per key press.
  QCOMPARE(changed.count(), 3);
}

void FileTreeTest::FolderButtons() {
  CFileTreeUI tree;
  tree.resize(300, 300);
  QTreeWidgetItem* r = tree.AddNode(nullptr, "r");
  QTreeWidgetItem* b = tree.AddNode(r, "b");
  QTreeWidgetItem* b1 = tree.AddNode(b, "b1");
  QTreeWidgetItem* c = tree.AddNode(r, "c");
  tree.show();
  QVERIFY(QTest::qWaitForWindowExposed(&tree));
  QSignalSpy expand(&tree, &CFileTreeUI::itemexpand);
  // visualItemRect is invalid for a row hidden inside a collapsed folder.
  auto shown = [&](QTreeWidgetItem* item) { return tree.visualItemRect(item).isValid(); };

  QVERIFY(shown(r));
  QVERIFY(!shown(b));
  tree.SetNodeExpanded(r, true);
  QCOMPARE(expand.count(), 1);
  QCOMPARE(expand.last().at(0).value<QTreeWidgetItem*>(), r);
  QVERIFY(shown(b));
  QVERIFY(shown(c));
  QVERIFY(!shown(b1));  // b's own folder is closed
  tree.SetNodeExpanded(b, true);
  QCOMPARE(expand.count(), 2);
  QVERIFY(shown(b1));
  tree.SetNodeExpanded(r, false);
  QCOMPARE(expand.count(), 3);
  QVERIFY(!shown(b));
  QVERIFY(!shown(b1));
  tree.SetNodeExpanded(r, true);
  // Collapsing r kept b's own expanded state, so b1 reappears with r.
  QVERIFY(shown(b1));  // b kept its folder open
  tree.SetNodeExpanded(r, true);
  QCOMPARE(expand.count(), 4);  // no change, no notification

  // Qt's branch indicator is the folder button.
  tree.collapseItem(b);
  // Collapsing through Qt's API sends itemexpand as well, so the signal follows every change of
  // folder state, not only SetNodeExpanded.
  QCOMPARE(expand.count(), 5);
  QCOMPARE(expand.last().at(0).value<QTreeWidgetItem*>(), b);
}

void FileTreeTest::DoubleClickTogglesFolder() {
  CFileTreeUI tree;
  tree.resize(300, 300);
  QTreeWidgetItem* a = tree.AddNode(nullptr, "Notes");
  QTreeWidgetItem* a1 = tree.AddNode(a, "Notes 1");
  tree.show();
  QVERIFY(QTest::qWaitForWindowExposed(&tree));
  QSignalSpy expand(&tree, &CFileTreeUI::itemexpand);
  QSignalSpy changed(&tree, &CFileTreeUI::checkboxselectchanged);

  // A double click on the text opens the folder and a second one closes it. Each change sends one
  // itemexpand.
  DoubleClick(tree, TextPoint(tree, a));
  QVERIFY(a->isExpanded());
  QCOMPARE(expand.count(), 1);
  QVERIFY(tree.visualItemRect(a1).isValid());
  DoubleClick(tree, TextPoint(tree, a));
  QVERIFY(!a->isExpanded());
  QCOMPARE(expand.count(), 2);
  QCOMPARE(changed.count(), 0);  // the check box stays as it was
  QCOMPARE(tree.NodeCheckState(a), (NodeCheck{false, false}));

  // A double click on the check box belongs to the box: the folder stays closed.
  DoubleClick(tree, tree.CheckBoxRect(a).center());
  QVERIFY(!a->isExpanded());
  QCOMPARE(expand.count(), 2);
  // The exact count is not fixed, only that the double click reached the box.
  QVERIFY(changed.count() > 0);
}

void FileTreeTest::ApiAndAccessibleNames() {
  CFileTreeUI tree;
  // The overload that takes an icon; an empty QIcon still adds the node in order.
  QTreeWidgetItem* contacts = tree.AddNode(nullptr, "Contacts", QIcon());
  QTreeWidgetItem* top = tree.AddNode(nullptr, "Call history");
  QCOMPARE(tree.topLevelItemCount(), 2);
  QCOMPARE(tree.topLevelItem(0), contacts);
  QCOMPARE(top->text(0), QStringLiteral("Call history"));
  // The count text is stored apart from the item's column-0 text, which keeps the plain name.
  tree.SetNodeCountText(contacts, "(12)");
  QCOMPARE(tree.NodeCountText(contacts), QStringLiteral("(12)"));
  QCOMPARE(contacts->text(0), QStringLiteral("Contacts"));
  QVERIFY(tree.isHeaderHidden());
  QCOMPARE(tree.metaObject()->classInfo(tree.metaObject()->indexOfClassInfo("ClassName")).value(),
           "FileTreeUI");

  // The item's accessible name is its text.
  const QModelIndex index = tree.model()->index(0, 0);
  QCOMPARE(index.data(Qt::DisplayRole).toString(), QStringLiteral("Contacts"));
  // The accessible text role may be unset, falling back to the display text, or must equal it.
  QVERIFY(!index.data(Qt::AccessibleTextRole).isValid() ||
          index.data(Qt::AccessibleTextRole).toString() == QStringLiteral("Contacts"));
  tree.resize(300, 200);
  tree.show();
  QVERIFY(QTest::qWaitForWindowExposed(&tree));
  // Collects the Name of every accessible child of the tree. Both top-level texts must appear
  // among them.
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&tree);
  QVERIFY(iface != nullptr);
  QStringList names;
  for (int i = 0; i < iface->childCount(); ++i) {
    if (QAccessibleInterface* child = iface->child(i)) {
      names << child->text(QAccessible::Name);
    }
  }
  QVERIFY2(names.contains(QStringLiteral("Contacts")), qPrintable(names.join(", ")));
  QVERIFY2(names.contains(QStringLiteral("Call history")), qPrintable(names.join(", ")));
}

// Called from main.cc. Returns QTest::qExec's result for this suite.
int RunFileTreeTests(int argc, char** argv) {
  FileTreeTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "file_tree_test.moc"
