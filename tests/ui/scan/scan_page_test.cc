// The scan page with a scripted engine: its states and questions, the category tree, the data
// list's check boxes, filters, search and sorting, and how they meet in the statistics.
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QTreeWidgetItem>

#include <memory>
#include <set>

#include "core/app_services.h"
#include "core/result_codes.h"
#include "scan/fake_engine.h"
#include "ui/controls/file_tree_ui.h"
#include "ui/language_apply.h"
#include "ui/pages/check_header_view.h"
#include "ui/pages/file_list_ctrl.h"
#include "ui/pages/file_tree_ctrl.h"
#include "ui/pages/scan_page_view.h"
#include "ui/pages/scan_vrt_wnd.h"
#include "ui/pages/scripted_dialogs.h"
#include "ui/qt_text.h"
#include "ui/ui_events.h"

using namespace salvora;
using namespace salvora::ui;
using salvora::testing::FakeScript;
using salvora::testing::FakeState;
using salvora::ui::testing::ScriptedDialogs;

namespace {

// Stands in for the main window: hands the scan's posted messages back to the page.
class MessageRelay : public QObject {
 public:
  CScanVrtWnd* page = nullptr;
  // Handles each posted CMainWndEvent by passing its parameter to the page handler for its message
  // id, so the scan's tree, list, done and event notices reach the page as they would through the
  // main window; other events fall through to QObject.
  bool event(QEvent* event) override {
    auto* message = dynamic_cast<CMainWndEvent*>(event);
    // Until Rig has set page, main-window messages get base handling and are not delivered.
    if (message == nullptr || page == nullptr) return QObject::event(event);
    switch (message->message()) {
      case WM_SCAN_TREE_UPDATE:
        page->OnTreeUpdate(message->param());
        break;
      case WM_SCAN_LIST_UPDATE:
        page->OnListUpdate(message->param());
        break;
      case WM_SCAN_DONE:
        page->OnDone(message->param());
        break;
      case WM_SCAN_EVENT:
        page->OnScanEvent(message->param());
        break;
      default:
        break;
    }
    // Every CMainWndEvent that reaches this point counts as handled, including ids the switch
    // ignores.
    return true;
  }
};

// Builds one scan page over a scripted fake engine; the test, each engine and the page share one
// FakeState, so the script set here is what every engine the page creates plays back, and the
// page's posted messages come back to it through relay.
struct Rig {
  std::shared_ptr<FakeState> state = std::make_shared<FakeState>();
  ScriptedDialogs dialogs;
  MessageRelay relay;
  QWidget host;
  std::unique_ptr<CScanVrtWnd> page;
  CScanPageView* view = nullptr;

  // The script goes into the shared state before the page exists, and relay is wired only after
  // the page is built; the view is created last because it wraps the finished page.
  explicit Rig(FakeScript script) {
    state->script = std::move(script);
    ScanSessionSetup setup;
    auto shared = state;
    // The lambda captures the shared_ptr by value, so each engine the page asks for reads the same
    // state the test holds.
    setup.engines.localBackup = [shared] {
      return std::make_unique<salvora::testing::FakeEngine>(shared);
    };
    page = std::make_unique<CScanVrtWnd>(dialogs, nullptr, std::move(setup), &relay);
    relay.page = page.get();
    host.resize(1000, 560);
    // The view is a child of host, which owns it under Qt's parent rules; tests look its widgets
    // up through host.
    view = new CScanPageView(&host, *page);
  }
  ~Rig() {
    // Stops the session first so a scan that never ends by itself, as in RunsUntilStopped, is
    // halted before the page that handles its messages is destroyed.
    page->Session().Stop();
    page.reset();
  }
  // Runs a whole scan to its finished state.
  bool Scan() {
    // A failed start returns false at once; otherwise qWaitFor keeps processing events, which lets
    // the relay deliver messages, until the page is finished or 20 seconds pass.
    if (page->StartScan(ScanSourceBackup) != kOk) return false;
    return QTest::qWaitFor([&] { return page->state() == CScanVrtWnd::State::kFinished; }, 20000);
  }
  template <class T = QWidget>
  T* Find(const char* name) {
    // Looks up a descendant of host by object name; the result is null when no child of that type
    // has that name.
    return host.findChild<T*>(QLatin1String(name));
  }
  CFileListModel& Model() { return page->ListModel(); }
  // Collects one column's display text for every row in model order, so the result reflects the
  // current filter, search and sort.
  QStringList Column(int column) {
    QStringList texts;
    for (int row = 0; row < Model().rowCount(); ++row) {
      texts << Model().data(Model().index(row, column)).toString();
    }
    return texts;
  }
  Qt::CheckState RowCheck(int row) {
    // Reads the check state of a row's first column, where its check box lives.
    return static_cast<Qt::CheckState>(
        Model().data(Model().index(row, 0), Qt::CheckStateRole).toInt());
  }
  NodeCheck Node(CategoryId c) {
    // In the tests below {true, false} is a node ticked in full, {true, true} the partial mark and
    // {false, false} unticked.
    return view->TreeCtrl()->Tree()->NodeCheckState(view->TreeCtrl()->Node(c));
  }
  uint32_t RootSelected() {
    // Counts selected items still on show: for example 4 selected with 1 of them hidden by a
    // filter gives 3.
    return page->Session().WithStatistics(
        [](const CStatisticsObj& s) { return s.Root().selected - s.Root().hiddenSelected; });
  }
};

QString Msg(const char* id) { return MessageText(id); }

// Records default to not deleted and to phone "+1555"; text is converted from UTF-8 to the
// records' UTF-16 strings.
ContactRecord Contact(const char* name, int deleted = 0, const char* phone = "+1555") {
  ContactRecord c;
  c.isDeleted = deleted;
  c.name = ToU16(QString::fromUtf8(name));
  c.phone = ToU16(QString::fromUtf8(phone));
  return c;
}

// Size is in bytes; 2048, 4096 and 8192 are what the statistics label later shows as 14.00 KB.
FileRecord File(const char* name, uint32_t size) {
  FileRecord f;
  f.name = ToU16(QString::fromUtf8(name));
  f.size = size;
  return f;
}

// Every note gets the same content; the date is kept as given.
NoteRecord Note(const char* title, const char* date, int deleted = 0) {
  NoteRecord n;
  n.isDeleted = deleted;
  n.title = ToU16(QString::fromUtf8(title));
  n.content = u"text";
  n.date = ToU16(QString::fromUtf8(date));
  return n;
}

// One camera roll file and a messages step that keeps reporting until stopped, so a scan with this
// script never finishes on its own and stays in the scanning or paused state for the test to act
// on.
FakeScript RunsUntilStopped() {
  FakeScript script;
  script.records.cameraRoll = {File("a.jpg", 5000)};
  script.reports[static_cast<size_t>(ScanStep::kOpen)] = {1};
  script.reportUntilStopped[static_cast<size_t>(ScanStep::kMessages)] = true;
  return script;
}

}  // namespace

class ScanPageTest : public QObject {
  Q_OBJECT
 private slots:
  // Points the program folder at the build's binary folder before any test reads message texts.
  void initTestCase() { SetAppDirForTesting(SALVORA_BIN_DIR "/"); }

  // Stop asks "MSG0508": no lets the scan go on as it was (a paused scan stays paused), yes
  // ends it in the finished state with what was found.
  void stopAsksFirst_data() {
    QTest::addColumn<bool>("paused");
    QTest::addColumn<int>("answer");
    QTest::newRow("running, no") << false << int(kCloseCancel);
    QTest::newRow("paused, no") << true << int(kCloseCancel);
    QTest::newRow("running, yes") << false << int(kCloseOk);
    QTest::newRow("paused, yes") << true << int(kCloseOk);
  }
  // Each row pauses or not, then answers the stop question with no or yes.
  void stopAsksFirst() {
    QFETCH(bool, paused);
    QFETCH(int, answer);
    Rig rig(RunsUntilStopped());
    // StartScan is used rather than Scan because this script never reaches the finished state.
    QCOMPARE(rig.page->StartScan(ScanSourceBackup), kOk);
    // Waits until the camera roll has data, so a yes has something to finish with.
    QTRY_VERIFY(rig.page->HasData(CategoryId::CameraRoll));
    if (paused) {
      QTest::mouseClick(rig.Find<QPushButton>("BtnScanPause"), Qt::LeftButton);
      QCOMPARE(rig.page->state(), CScanVrtWnd::State::kPaused);
      // While paused, the pause button's text becomes MSG0506.
      QCOMPARE(rig.Find<QPushButton>("BtnScanPause")->text(), Msg("MSG0506"));
    }
    // The answer is queued before the click; ScriptedDialogs returns it when the page asks.
    rig.dialogs.boxAnswers.push_back(answer);
    QTest::mouseClick(rig.Find<QPushButton>("BtnScanStop"), Qt::LeftButton);
    // The click produces exactly one dialog.
    QCOMPARE(rig.dialogs.calls.size(), size_t{1});
    QCOMPARE(rig.dialogs.calls[0].text, Msg("MSG0508"));
    if (answer == kCloseOk) {
      QTRY_COMPARE(rig.page->state(), CScanVrtWnd::State::kFinished);
      // The one scripted file is kept after stopping.
      QCOMPARE(rig.page->Count(CategoryId::CameraRoll), 1u);
      // Finishing swaps the scan toolbar for the one named ReocveryToolBar and enables the home
      // button.
      QVERIFY(rig.Find("ReocveryToolBar")->isVisibleTo(&rig.host));
      QVERIFY(!rig.Find("ScanToolBar")->isVisibleTo(&rig.host));
      QVERIFY(rig.Find<QPushButton>("BtnHome")->isEnabled());
      return;
    }
    // With no, the session keeps running and keeps its paused or running state.
    QVERIFY(rig.page->Session().IsRunning());
    QCOMPARE(rig.page->Session().IsPaused(), paused);
    QCOMPARE(rig.page->state(),
             paused ? CScanVrtWnd::State::kPaused : CScanVrtWnd::State::kScanning);
    // A paused scan lets its selection be recovered; a running one does not.
    QCOMPARE(rig.Find<QPushButton>("BtnRecovery")->isEnabled(), paused);
    // Home stays disabled in both scanning and paused states.
    QVERIFY(!rig.Find<QPushButton>("BtnHome")->isEnabled());
  }

  // A backup with only contacts: every other node shows 0 without a check box (it can still be
  // selected, to say why it is empty), and Contacts is shown by itself.
  void firstCategoryIsShownByItself() {
    FakeScript script;
    script.records.contacts = {Contact("Ann"), Contact("Bob")};
    Rig rig(script);
    QVERIFY(rig.Scan());
    // After the scan the page shows Contacts on its own, and the tree's current item is its node.
    QCOMPARE(rig.page->ShownCategory(), std::optional<CategoryId>(CategoryId::Contacts));
    CFileTreeCtrl& tree = *rig.view->TreeCtrl();
    QCOMPARE(tree.Tree()->currentItem(), tree.Node(CategoryId::Contacts));
    for (CategoryId c : kAllCategories) {
      QTreeWidgetItem* node = tree.Node(c);
      const bool contacts = c == CategoryId::Contacts;
      QVERIFY(node->flags() & Qt::ItemIsEnabled);
      // Only Contacts gets a check box and a count of 2; every other node stays enabled so it can
      // be selected, counts 0 and has no check state.
      QCOMPARE(bool(node->flags() & Qt::ItemIsUserCheckable), contacts);
      QCOMPARE(tree.Tree()->NodeCountText(node), contacts ? QString("2") : QString("0"));
      QCOMPARE(node->data(0, Qt::CheckStateRole).isValid(), contacts);
    }
    QCOMPARE(rig.Column(0), (QStringList{"Ann", "Bob"}));
    // A data category shows the list layout rather than the device information layout.
    QVERIFY(rig.Find("DataListLayout")->isVisibleTo(&rig.host));
    QVERIFY(!rig.Find("iPhoneInfoLayout")->isVisibleTo(&rig.host));
  }

  // A category read without records says why in place of its list: the engine's status, or
  // absent for a file category without files; one with records shows its rows.
  void emptyCategorySaysWhy_data() {
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("text");
    // Expected texts join the state's word, the engine's detail and a fixed explanation.
    QTest::newRow("unsupported database")
        << int(CategoryId::Messages)
        << "Unsupported: no such table: handle. The database has a layout this version cannot "
           "read.";
    QTest::newRow("unreadable database")
        << int(CategoryId::WhatsApp)
        << "Unreadable: file is not a database. The file is not a database or it is damaged.";
    QTest::newRow("no files") << int(CategoryId::CameraRoll)
                              << "Absent: no camera roll files in this backup.";
    // Notes is read but has no records and no status, so it shows MSG0515.
    QTest::newRow("read, holds none") << int(CategoryId::Notes) << Msg("MSG0515");
    // Contacts has a record, so no empty text is shown.
    QTest::newRow("with records") << int(CategoryId::Contacts) << QString();
  }
  void emptyCategorySaysWhy() {
    QFETCH(int, category);
    QFETCH(QString, text);
    FakeScript script;
    script.records.contacts = {Contact("Ann")};
    // Only Messages and WhatsApp get a status with a detail string; every other category keeps the
    // default status.
    script.statuses[static_cast<size_t>(CategoryId::Messages)] = {CategoryState::kUnsupported,
                                                                  "no such table: handle"};
    script.statuses[static_cast<size_t>(CategoryId::WhatsApp)] = {CategoryState::kUnreadable,
                                                                  "file is not a database"};
    Rig rig(script);
    // The host is shown so isVisible reports real visibility, which needs every ancestor shown.
    rig.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.host));
    QVERIFY(rig.Scan());
    CFileTreeCtrl& tree = *rig.view->TreeCtrl();
    // Selecting a tree node is what switches the shown category.
    tree.Tree()->setCurrentItem(tree.Node(static_cast<CategoryId>(category)));
    QCOMPARE(rig.page->ShownCategory(), std::optional<CategoryId>(CategoryId(category)));
    QCOMPARE(rig.page->EmptyText(), text);
    auto* label = rig.Find<QLabel>("LblEmptyList");
    // Exactly one of the empty label and the data list is visible.
    QCOMPARE(label->isVisible(), !text.isEmpty());
    QCOMPARE(rig.Find("DataList")->isVisible(), text.isEmpty());
    if (!text.isEmpty()) {
      QCOMPARE(label->text(), text);
      QCOMPARE(label->accessibleName(), text);
      // An empty category has no rows behind its sentence.
      QCOMPARE(rig.Model().rowCount(), 0);
    }
  }

  // What became of a database category's deleted records shows above its list (or above the
  // sentence of an empty list) from the engine's report: records recovered, messages whose
  // content is gone, or free space that holds nothing; a report with nothing to say, or a
  // file category, shows no sentence.
  void deletionSentence_data() {
    // Sentences join in the order recovered, gone, zeroed, one space apart; a recovered count
    // above 0 drops the zeroed sentence, and a report not examined says nothing even when zeroed
    // is set.
    QTest::addColumn<int>("category");
    QTest::addColumn<bool>("examined");
    QTest::addColumn<qint64>("recovered");
    QTest::addColumn<bool>("zeroed");
    QTest::addColumn<qint64>("gone");
    QTest::addColumn<QString>("text");
    const QString recovered = "12 deleted record(s) recovered.";
    const QString gone = "At least 31 deleted message(s); their content was overwritten.";
    const QString zeroed = "Free space zeroed: no deleted records survive in this database.";
    QTest::newRow("records recovered")
        << int(CategoryId::Contacts) << true << qint64(12) << false << qint64(0) << recovered;
    QTest::newRow("content overwritten, list empty")
        << int(CategoryId::Messages) << true << qint64(0) << false << qint64(31) << gone;
    QTest::newRow("free space zeroed")
        << int(CategoryId::Notes) << true << qint64(0) << true << qint64(0) << zeroed;
    QTest::newRow("zeroed, yet the phone kept some")
        << int(CategoryId::CallHistory) << true << qint64(12) << true << qint64(0) << recovered;
    QTest::newRow("recovered and overwritten") << int(CategoryId::Messages) << true << qint64(12)
                                               << false << qint64(31) << recovered + " " + gone;
    QTest::newRow("overwritten and zeroed") << int(CategoryId::Messages) << true << qint64(0)
                                            << true << qint64(31) << gone + " " + zeroed;
    QTest::newRow("recovery did not run")
        << int(CategoryId::CallHistory) << false << qint64(0) << true << qint64(0) << QString();
    QTest::newRow("examined, nothing to say")
        << int(CategoryId::Notes) << true << qint64(0) << false << qint64(0) << QString();
    QTest::newRow("file category")
        << int(CategoryId::CameraRoll) << true << qint64(3) << false << qint64(0) << QString();
  }
  void deletionSentence() {
    QFETCH(int, category);
    QFETCH(bool, examined);
    QFETCH(qint64, recovered);
    QFETCH(bool, zeroed);
    QFETCH(qint64, gone);
    QFETCH(QString, text);
    FakeScript script;
    // One deleted contact, note and call and one camera roll file; Messages has no records, so its
    // list is empty.
    script.records.contacts = {Contact("Ann", 1), Contact("Bob")};
    script.records.notes = {Note("n", "2020-01-01 00:00:00", 1)};
    CallRecord call;
    call.isDeleted = 1;
    call.address = u"+1555";
    script.records.calls = {call};
    script.records.cameraRoll = {File("a.jpg", 10)};
    // Only the category under test gets a deletion report.
    CategoryStatus& status = script.statuses[static_cast<size_t>(category)];
    status.deletion.examined = examined;
    status.deletion.recovered = recovered;
    status.deletion.freeSpaceZeroed = zeroed;
    status.deletion.contentGone = gone;
    Rig rig(script);
    rig.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.host));
    QVERIFY(rig.Scan());
    CFileTreeCtrl& tree = *rig.view->TreeCtrl();
    tree.Tree()->setCurrentItem(tree.Node(static_cast<CategoryId>(category)));
    QCOMPARE(rig.page->DeletionText(), text);
    auto* label = rig.Find<QLabel>("LblDeletion");
    QCOMPARE(label->isVisible(), !text.isEmpty());
    if (!text.isEmpty()) {
      QCOMPARE(label->text(), text);
      QCOMPARE(label->accessibleName(), text);
    }
    // The empty list still says why it is empty beside it.
    const bool empty = category == int(CategoryId::Messages);
    QCOMPARE(rig.Find<QLabel>("LblEmptyList")->isVisible(), empty);
    // Another category shows its own report, here none.
    tree.Tree()->setCurrentItem(tree.Node(CategoryId::WhatsApp));
    // WhatsApp's default report has nothing to say, so the same label hides.
    QVERIFY(!label->isVisible());
  }

  // Once the engine has reported anything the label shows 2 to 99, never 0, 1 or 100.
  void percentStaysBetween2And99WhileScanning() {
    FakeScript script = RunsUntilStopped();
    // Raw reports outside 2 to 99 are fed in; the label shows the raw 100 as 99% and never shows 1
    // or 100.
    script.reports[static_cast<size_t>(ScanStep::kPhotos)] = {0, 1, 100, 40};
    Rig rig(script);
    auto* label = rig.Find<QLabel>("LblPercent");
    QCOMPARE(rig.page->StartScan(ScanSourceBackup), kOk);
    // Gathers every distinct text the label shows while polling.
    std::set<QString> seen;
    QVERIFY(QTest::qWaitFor(
        [&] {
          seen.insert(label->text());
          // 99% is accepted as the end point of the wait.
          return label->text() == QStringLiteral("99%");
        },
        20000));
    // Five more samples over about 600 ms check the label stays at 99% and does not move on to
    // 100%.
    for (int i = 0; i < 5; ++i) {
      QTest::qWait(120);
      seen.insert(label->text());
    }
    // The messages step keeps reporting, so the scan is still running.
    QVERIFY(rig.page->Session().IsRunning());
    for (const QString& text : seen) {
      // chopped(1) drops the percent sign; "0%" is also allowed, as the text before any report is
      // delivered.
      const int value = text.chopped(1).toInt();
      QVERIFY2(text == QStringLiteral("0%") || (value >= 2 && value <= 99), qPrintable(text));
    }
    QCOMPARE(label->text(), QStringLiteral("99%"));
  }

  // Home asks "MSG0510" only when the scan found something.
  void homeAsksOnlyWithResults_data() {
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("home");
    QTest::newRow("nothing found") << false << int(kCloseCancel) << true;
    QTest::newRow("found, no") << true << int(kCloseCancel) << false;
    QTest::newRow("found, yes") << true << int(kCloseOk) << true;
  }
  void homeAsksOnlyWithResults() {
    QFETCH(bool, found);
    QFETCH(int, answer);
    QFETCH(bool, home);
    FakeScript script;
    // With found, one note is scripted; otherwise the scan finds nothing.
    if (found) script.records.notes = {Note("a", "2020-01-01 00:00:00")};
    Rig rig(script);
    QVERIFY(rig.Scan());
    // Counts homeRequested signals sent by the click.
    QSignalSpy homes(rig.page.get(), &CScanVrtWnd::homeRequested);
    rig.dialogs.boxAnswers.push_back(answer);
    QTest::mouseClick(rig.Find<QPushButton>("BtnHome"), Qt::LeftButton);
    // No question is asked when nothing was found.
    QCOMPARE(rig.dialogs.Count(ScriptedDialogs::Ask::kBox), found ? 1 : 0);
    if (found) QCOMPARE(rig.dialogs.calls[0].text, Msg("MSG0510"));
    QCOMPARE(homes.size(), home ? 1 : 0);
    // Going home resets the page to idle with an empty list; staying keeps the finished page and
    // its one note row.
    QCOMPARE(rig.page->state(), home ? CScanVrtWnd::State::kIdle : CScanVrtWnd::State::kFinished);
    QCOMPARE(rig.Model().rowCount(), home ? 0 : 1);
  }

  // The deleted-only filter hides the rows without the mark, and "Files Filtered" counts the
  // rows it hides in the category on show (a list without deleted rows shows none).
  void deletedOnlyFilterCounts_data() {
    // deleted holds each note's deleted flag; shown is how many the deleted-only filter keeps.
    QTest::addColumn<QList<int>>("deleted");
    QTest::addColumn<int>("shown");
    QTest::newRow("none deleted") << QList<int>{0, 0, 0} << 0;
    QTest::newRow("one deleted") << QList<int>{1, 0, 0} << 1;
    QTest::newRow("all deleted") << QList<int>{1, 1} << 2;
  }
  void deletedOnlyFilterCounts() {
    QFETCH(QList<int>, deleted);
    QFETCH(int, shown);
    FakeScript script;
    for (int i = 0; i < deleted.size(); ++i) {
      script.records.notes.push_back(Note("n", "2020-01-01 00:00:00", deleted[i]));
    }
    // A camera roll file gives a second category to switch to.
    script.records.cameraRoll = {File("a.jpg", 10)};
    Rig rig(script);
    QVERIFY(rig.Scan());
    rig.page->ShowCategory(CategoryId::Notes);
    auto* filter = rig.Find<QCheckBox>("OptOnOffFilter");
    auto* count = rig.Find<QLabel>("LblFilterCount");
    QVERIFY(rig.Find("FilterToolBar")->isVisibleTo(&rig.host));
    // The filter count stays hidden until the filter is on.
    QVERIFY(!count->isVisibleTo(&rig.host));
    const uint32_t before = rig.RootSelected();
    filter->click();
    // For "one deleted" 3 notes minus 1 shown gives 2: the label reads "Files Filtered: 2 item(s)"
    // and the visible selection drops by 2.
    const int hidden = int(deleted.size()) - shown;
    QCOMPARE(rig.Model().rowCount(), shown);
    QVERIFY(count->isVisibleTo(&rig.host));
    QCOMPARE(count->text(), QStringLiteral("Files Filtered: %1 item(s)").arg(hidden));
    // Rows hidden by the filter leave the visible selected total.
    QCOMPARE(rig.RootSelected(), before - uint32_t(hidden));
    // The choice stays with its category: another category shows no filter, and coming back
    // shows it again.
    rig.page->ShowCategory(CategoryId::CameraRoll);
    QVERIFY(!rig.Find("FilterToolBar")->isVisibleTo(&rig.host));
    rig.page->ShowCategory(CategoryId::Notes);
    // Returning to Notes brings back its own filter choice and its filtered rows.
    QVERIFY(filter->isChecked());
    QCOMPARE(rig.Model().rowCount(), shown);
    filter->click();
    QCOMPARE(rig.Model().rowCount(), int(deleted.size()));
    // Turning the filter off restores every row, the selection total and the hidden count label.
    QCOMPARE(rig.RootSelected(), before);
    QVERIFY(!count->isVisibleTo(&rig.host));
  }

  // Deleted contacts, calls and notes are drawn in the deleted colour with the deleted icon,
  // say so to a screen reader, and are what the deleted-only filter keeps (switched by
  // keyboard).
  void deletedRowsAreMarked_data() {
    QTest::addColumn<int>("category");
    QTest::newRow("contacts") << int(CategoryId::Contacts);
    QTest::newRow("calls") << int(CategoryId::CallHistory);
    QTest::newRow("notes") << int(CategoryId::Notes);
  }
  void deletedRowsAreMarked() {
    QFETCH(int, category);
    FakeScript script;
    // The scan puts deleted records first.
    script.records.contacts = {Contact("Gone", 1), Contact("Kept")};
    script.records.notes = {Note("Gone", "2020-01-02 00:00:00", 1),
                            Note("Kept", "2020-01-01 00:00:00")};
    // Calls are added deleted first, and the name column shows each call's contact name.
    for (int deleted : {1, 0}) {
      CallRecord call;
      call.isDeleted = deleted;
      call.contactName = deleted != 0 ? u"Gone" : u"Kept";
      call.address = u"+1555";
      script.records.calls.push_back(call);
    }
    Rig rig(script);
    rig.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.host));
    QVERIFY(rig.Scan());
    // Each data row picks one of the three categories built above.
    rig.page->ShowCategory(static_cast<CategoryId>(category));
    QCOMPARE(rig.Column(0), (QStringList{"Gone", "Kept"}));
    for (int row = 0; row < 2; ++row) {
      const QModelIndex index = rig.Model().index(row, 0);
      const bool deleted = row == 0;
      // Kept rows compare with the rgba of a default-constructed QColor, deleted rows with
      // kDeletedColor.
      QCOMPARE(index.data(Qt::ForegroundRole).value<QBrush>().color().rgba(),
               deleted ? CFileListModel::kDeletedColor : QColor().rgba());
      // Only deleted rows carry an icon.
      QCOMPARE(index.data(Qt::DecorationRole).isValid(), deleted);
      // A screen reader hears " (deleted)" after a deleted row's name.
      QCOMPARE(index.data(Qt::AccessibleTextRole).toString(),
               deleted ? QStringLiteral("Gone (deleted)") : QStringLiteral("Kept"));
    }
    auto* filter = rig.Find<QCheckBox>("OptOnOffFilter");
    filter->setFocus();
    // Focus arrives through the event loop, so it is waited for before the key is sent.
    QTRY_VERIFY(filter->hasFocus());
    // Space toggles a focused QCheckBox, which switches the filter on and then off again.
    QTest::keyClick(filter, Qt::Key_Space);
    QVERIFY(filter->isChecked());
    QCOMPARE(rig.Column(0), QStringList{"Gone"});
    QTest::keyClick(filter, Qt::Key_Space);
    QCOMPARE(rig.Column(0), (QStringList{"Gone", "Kept"}));
  }

  // A node's check, the rows' checks and the statistics label follow each other.
  void nodeRowsAndLabelFollowEachOther() {
    FakeScript script;
    // 2048, 4096 and 8192 bytes make 2, 4 and 8 KB, 14 KB in total.
    script.records.cameraRoll = {File("a.jpg", 2048), File("b.mov", 4096), File("c.png", 8192)};
    Rig rig(script);
    QVERIFY(rig.Scan());
    auto* label = rig.Find<QLabel>("LblStatistics");
    auto* recover = rig.Find<QPushButton>("BtnRecovery");
    // A finished scan starts with every row ticked, so the node is ticked in full.
    QCOMPARE(rig.Node(CategoryId::CameraRoll), (NodeCheck{true, false}));
    QVERIFY(label->text().contains(QStringLiteral("in 3 item(s) of")));
    // A row unticked: the node shows the partial mark, the label two items.
    QVERIFY(rig.Model().setData(rig.Model().index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    // The first group node in the tree also takes the partial mark once one of its rows is
    // unticked.
    QCOMPARE(rig.Node(CategoryId::CameraRoll), (NodeCheck{true, true}));
    QCOMPARE(rig.view->TreeCtrl()->Tree()->NodeCheckState(rig.view->TreeCtrl()->Group(0)),
             (NodeCheck{true, true}));
    // Unticking b.mov leaves 2 + 8 = 10 KB in 2 items.
    QVERIFY(label->text().startsWith(QStringLiteral("Selected 10.00 KB in 2 item(s) of")));
    // The node unticked: every row unticked, nothing to recover.
    rig.view->TreeCtrl()->Tree()->CheckNode(rig.view->TreeCtrl()->Node(CategoryId::CameraRoll),
                                            false);
    for (int row = 0; row < 3; ++row) QCOMPARE(rig.RowCheck(row), Qt::Unchecked);
    QCOMPARE(rig.Node(CategoryId::CameraRoll), (NodeCheck{false, false}));
    QVERIFY(!recover->isEnabled());
    // Every row ticked one by one: the node is ticked in full again.
    for (int row = 0; row < 3; ++row) {
      rig.Model().setData(rig.Model().index(row, 0), Qt::Checked, Qt::CheckStateRole);
    }
    QCOMPARE(rig.Node(CategoryId::CameraRoll), (NodeCheck{true, false}));
    QVERIFY(recover->isEnabled());
    // With all three rows ticked again the label reads 14 KB in 3 items of 14 KB in 3 items.
    QCOMPARE(label->text(),
             QStringLiteral("Selected 14.00 KB in 3 item(s) of 14.00 KB in 3 item(s)"));
    // The header's box stands for the whole list.
    rig.page->SetListSelected(false);
    QCOMPARE(rig.view->ListCtrl()->Header()->CheckState(), Qt::Unchecked);
    QCOMPARE(rig.Node(CategoryId::CameraRoll), (NodeCheck{false, false}));
  }

  // Search and the deleted-only filter combine; what either hides counts nowhere.
  void searchCombinesWithTheFilter_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("deletedOnly");
    QTest::addColumn<QStringList>("rows");
    // Deleted contacts come first, so Ann and Ärger lead Bob and Joanna.
    QTest::newRow("no filter") << QString() << false
                               << QStringList{"Ann", "Ärger", "Bob", "Joanna"};
    // Search matches part of a name in any case, so "ANN" also finds Joanna, and it also matches
    // phone numbers.
    QTest::newRow("search, any case") << "ANN" << false << QStringList{"Ann", "Joanna"};
    QTest::newRow("search by phone") << "777" << false << QStringList{"Bob"};
    QTest::newRow("search beyond ASCII") << "ärg" << false << QStringList{"Ärger"};
    QTest::newRow("filter only") << QString() << true << QStringList{"Ann", "Ärger"};
    QTest::newRow("both") << "ann" << true << QStringList{"Ann"};
    QTest::newRow("nothing matches") << "zzz" << false << QStringList{};
  }
  void searchCombinesWithTheFilter() {
    QFETCH(QString, search);
    QFETCH(bool, deletedOnly);
    QFETCH(QStringList, rows);
    FakeScript script;
    // The scan puts deleted records first.
    script.records.contacts = {Contact("Ann", 1), Contact("Bob", 0, "+1777"), Contact("Joanna"),
                               Contact("Ärger", 1)};
    Rig rig(script);
    QVERIFY(rig.Scan());
    rig.Find<QLineEdit>("SearchBox")->setText(search);
    if (deletedOnly) rig.Find<QCheckBox>("OptOnOffFilter")->click();
    QCOMPARE(rig.Column(0), rows);
    // For "both" one row is shown, so 3 are hidden: FilteredCount is 3 and 1 item stays selected.
    const uint32_t hidden = 4 - uint32_t(rows.size());
    QCOMPARE(rig.page->FilteredCount(), hidden);
    QCOMPARE(rig.RootSelected(), 4 - hidden);
    QVERIFY(rig.Find<QLabel>("LblStatistics")
                ->text()
                .contains(QStringLiteral("in %1 item(s) of").arg(4 - hidden)));
    // Recovery stays enabled unless all 4 contacts are hidden, as with "nothing matches".
    QCOMPARE(rig.Find<QPushButton>("BtnRecovery")->isEnabled(), hidden < 4);
  }

  // A click on a header sorts by that column: texts by the program's comparison (case
  // folded A to Z), sizes by their value; a second click turns the order round.
  void headerSorts_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("names");
    // Case folding puts "Beta" between "alpha" and "gamma".
    QTest::newRow("name") << 0 << false << QStringList{"alpha.jpg", "Beta.jpg", "gamma.jpg"};
    QTest::newRow("name, descending")
        << 0 << true << QStringList{"gamma.jpg", "Beta.jpg", "alpha.jpg"};
    // By size: Beta 10 bytes, gamma 900, alpha 2 << 20 = 2097152 bytes.
    QTest::newRow("size") << 1 << false << QStringList{"Beta.jpg", "gamma.jpg", "alpha.jpg"};
  }
  void headerSorts() {
    QFETCH(int, column);
    QFETCH(bool, descending);
    QFETCH(QStringList, names);
    FakeScript script;
    script.records.cameraRoll = {File("gamma.jpg", 900), File("alpha.jpg", 2 << 20),
                                 File("Beta.jpg", 10)};
    Rig rig(script);
    QVERIFY(rig.Scan());
    auto* list = rig.Find<QTreeView>("DataList");
    list->sortByColumn(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    QCOMPARE(rig.Column(0), names);
    // The rows keep their own check boxes.
    const int alpha = int(names.indexOf("alpha.jpg"));
    rig.Model().setData(rig.Model().index(alpha, 0), Qt::Unchecked, Qt::CheckStateRole);
    list->sortByColumn(0, Qt::AscendingOrder);
    // The tick follows the record, not its row position: alpha is unticked and Beta is still
    // ticked.
    QCOMPARE(rig.RowCheck(0), Qt::Unchecked);
    QCOMPARE(rig.RowCheck(1), Qt::Checked);
  }

  // Clicking a header sorts, a second click reverses; another category keeps its own order,
  // and the preview of a row of the old list does not stay on show.
  void categoriesKeepTheirOwnOrderAndPreview() {
    FakeScript script;
    script.records.cameraRoll = {File("gamma.jpg", 900), File("alpha.jpg", 2 << 20),
                                 File("Beta.jpg", 10)};
    script.records.contacts = {Contact("Mia"), Contact("Amy"), Contact("Zed")};
    script.records.notes = {Note("Shopping", "2023-01-02 10:00:00")};
    Rig rig(script);
    QVERIFY(rig.Scan());
    rig.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.host));
    rig.page->ShowCategory(CategoryId::CameraRoll);
    auto* list = rig.Find<QTreeView>("DataList");
    QHeaderView* header = list->header();
    // Aims at the middle of the first header section.
    const QPoint first(header->sectionViewportPosition(0) + header->sectionSize(0) / 2,
                       header->height() / 2);
    // A first click sorts ascending and a second click sorts descending.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, first);
    QCOMPARE(rig.Column(0), (QStringList{"alpha.jpg", "Beta.jpg", "gamma.jpg"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, first);
    QCOMPARE(rig.Column(0), (QStringList{"gamma.jpg", "Beta.jpg", "alpha.jpg"}));

    rig.page->ShowCategory(CategoryId::Contacts);
    // Sorting the camera roll leaves Contacts in its scanned order.
    QCOMPARE(rig.Column(0), (QStringList{"Mia", "Amy", "Zed"}));
    // Making a row current shows the preview pane.
    list->setCurrentIndex(rig.Model().index(0, 0));
    auto* pane = rig.Find<QWidget>("PreviewLayout");
    QVERIFY(pane != nullptr);
    QVERIFY(!pane->isHidden());
    // Switching to Notes hides the pane that showed a Contacts row.
    rig.page->ShowCategory(CategoryId::Notes);
    QVERIFY(pane->isHidden());
  }

  // A list above the background size is filtered off the window's thread; only the answer
  // to the last request is shown.
  void largeListsFilterInTheBackground() {
    FakeScript script;
    // The list is 5000 over the background size, and each odd-numbered person is deleted.
    for (int i = 0; i < int(CScanVrtWnd::kBackgroundListSize) + 5000; ++i) {
      script.records.contacts.push_back(
          Contact(qPrintable(QStringLiteral("Person %1").arg(i)), i % 2));
    }
    Rig rig(script);
    QVERIFY(rig.Scan());
    auto* search = rig.Find<QLineEdit>("SearchBox");
    // keyClicks types one key at a time, so several search requests are made and only the last
    // one's answer may be shown.
    QTest::keyClicks(search, QStringLiteral("Person 1234"));
    // ListBusy stays true while background filtering is running.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.page->ListBusy(), 20000);
    // "Person 1234" and "Person 12340" to "Person 12349".
    QCOMPARE(rig.Model().rowCount(), 11);
    // Of the 11 matches only 12341, 12343, 12345, 12347 and 12349 are odd, so 5 rows remain.
    rig.Find<QCheckBox>("OptOnOffFilter")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.page->ListBusy(), 20000);
    for (const QString& name : rig.Column(0)) {
      // section(' ', 1) takes the number after "Person".
      QVERIFY(name.section(' ', 1).toInt() % 2 == 1);
    }
    QCOMPARE(rig.page->FilteredCount(), uint32_t(script.records.contacts.size()) - 5);
  }

  // App Photos lists apps; Enter on one lists its files, Back returns.
  void appLevelOpensItsFiles() {
    FakeScript script;
    // games has one file and maps has two.
    AppFileRecord a{100, u"games", u"shot.PNG", {}};
    AppFileRecord b{200, u"maps", u"tile.JPG", {}};
    AppFileRecord c{300, u"maps", u"pin.JPG", {}};
    script.records.appFiles = {a, b, c};
    Rig rig(script);
    QVERIFY(rig.Scan());
    rig.page->ShowCategory(CategoryId::AppPhotos);
    // The top level has one row per app, typed "Folder".
    QCOMPARE(rig.Column(0), (QStringList{"games", "maps"}));
    QCOMPARE(rig.Column(1), (QStringList{"Folder", "Folder"}));
    auto* back = rig.Find<QPushButton>("BtnBackAppDir");
    QVERIFY(!back->isVisibleTo(&rig.host));
    // Unticking the maps row gives the node the partial mark.
    rig.Model().setData(rig.Model().index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
    QCOMPARE(rig.Node(CategoryId::AppPhotos), (NodeCheck{true, true}));
    auto* list = rig.Find<QTreeView>("DataList");
    // Emitting activated stands for Enter on the maps row.
    emit list->activated(rig.Model().index(1, 0));
    QCOMPARE(rig.Column(0), (QStringList{"tile.JPG", "pin.JPG"}));
    QVERIFY(back->isVisibleTo(&rig.host));
    // Files of an unticked app open unticked.
    QCOMPARE(rig.RowCheck(0), Qt::Unchecked);
    back->click();
    // Back returns to the two app rows and hides itself again.
    QCOMPARE(rig.Model().rowCount(), 2);
    QVERIFY(!back->isVisibleTo(&rig.host));
  }

  // Recover asks for a folder with "MSG0509" and hands it on; a cancelled choice does
  // nothing.
  void recoverAsksForTheFolder() {
    FakeScript script;
    script.records.cameraRoll = {File("a.jpg", 10)};
    Rig rig(script);
    QVERIFY(rig.Scan());
    std::vector<std::filesystem::path> opened;
    // openRecover receives the chosen folder; the test records each one.
    rig.page->openRecover = [&](const std::filesystem::path& folder) { opened.push_back(folder); };
    // The first folder choice is cancelled; the second returns /tmp/out.
    rig.dialogs.folderAnswers = {std::nullopt, std::filesystem::path("/tmp/out")};
    auto* recover = rig.Find<QPushButton>("BtnRecovery");
    recover->click();
    QVERIFY(opened.empty());
    recover->click();
    QCOMPARE(opened.size(), size_t{1});
    QCOMPARE(opened[0], std::filesystem::path("/tmp/out"));
    // The folder dialog is the first call, asked with MSG0509.
    QCOMPARE(rig.dialogs.calls[0].text, Msg("MSG0509"));
  }
};

int main(int argc, char** argv) {
  // Widgets need a QApplication; qExec runs every private slot and returns the number of failed
  // tests.
  QApplication app(argc, argv);
  ScanPageTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "scan_page_test.moc"
