// Both source pages' widgets over their logic: the layouts and their controls, the list's
// rows and header, the state shown as the logic changes, a double click and the keyboard
// (Tab order, Space and Enter), accessible names, and language texts shown as plain text.
#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <chrono>
#include <filesystem>
#include <memory>

#include "core/language_settings.h"
#include "device/device_connection.h"
#include "device/fake_device.h"
#include "scan/scan_observer.h"
#include "ui/language_apply.h"
#include "ui/pages/backup_list_model.h"
#include "ui/pages/ios_device_page_view.h"
#include "ui/pages/ios_device_vrt_wnd.h"
#include "ui/pages/itunes_backup_page_view.h"
#include "ui/pages/itunes_backup_vrt_wnd.h"
#include "ui/pages/page_test_support.h"
#include "ui/pages/pages_tests.h"
#include "ui/pages/scripted_dialogs.h"

namespace fs = std::filesystem;
using namespace salvora;
using namespace salvora::ui;
using namespace salvora::ui::testing;
using salvora::testing::FakeDevice;
using salvora::testing::FakeDeviceProxy;
using Ask = ScriptedDialogs::Ask;

namespace {

// Finds a descendant by object name. A null root gives null rather than a dereference, and a
// missing or differently typed child also gives null, which the tests check with QVERIFY.
template <class T = QWidget>
T* Control(QWidget* root, const char* name) {
  return root == nullptr ? nullptr : root->findChild<T*>(QString::fromLatin1(name));
}

// The device page in a shown host over a scripted phone.
struct DevicePage {
  DevicePage() {
    // Zero waits keep the connection's empty-receive and sync-lock retries from sleeping during
    // the tests.
    connection.emptyReceiveWait = std::chrono::milliseconds(0);
    connection.syncLockRetryWait = std::chrono::milliseconds(0);
    // The phone reports these values unless a test replaces them; devicePageFollowsTheLogic does
    // that to put markup into the name.
    device.SetLockdownValues(DeviceValues("17.2", "Ann's iPhone", "iPhone"));
    CIosDeviceVrtWnd::DeviceAccess access;
    // The lambda captures this, so changing supportInstalled on the fixture changes what the logic
    // sees on its next Init or retry.
    access.isAppleSupportInstalled = [this] { return supportInstalled; };
    access.connect = [this](DeviceConnection& c, uint8_t& willEncrypt) {
      // -1 stands for no phone connected, as after SetPresent(false) in devicePageFollowsTheLogic;
      // otherwise it connects through a proxy over the fake device.
      if (!device.IsDevicePresent()) return -1;
      return c.ConnectThrough(std::make_unique<FakeDeviceProxy>(device), willEncrypt);
    };
    // An empty wait step lets any waiting loop in the logic go on without pausing.
    access.waitStep = [] {};
    // The logic gets references to dialogs, handOver and connection, so those members are declared
    // before logic and outlive it.
    logic = std::make_unique<CIosDeviceVrtWnd>(dialogs, handOver, connection, std::move(access));
    host = std::make_unique<QWidget>();
    host->resize(1000, 560);
    // The view is created with host as its parent, so deleting host deletes the view; view is kept
    // as a plain pointer.
    view = new CIosDevicePageView(host.get(), *logic);
    root = view->root();
  }
  ~DevicePage() {
    // host goes first so the view and its widgets are gone before the logic they display. The
    // connection is disconnected last, once nothing can use it.
    host.reset();
    logic.reset();
    connection.Disconnect();
  }

  bool supportInstalled = true;
  FakeDevice device;
  DeviceConnection connection;
  ScriptedDialogs dialogs;
  ScanHandOver handOver;
  std::unique_ptr<CIosDeviceVrtWnd> logic;
  std::unique_ptr<QWidget> host;
  CIosDevicePageView* view = nullptr;
  QWidget* root = nullptr;
};

// The backup-list page in a host over backup folders written by the test.
struct BackupPage {
  explicit BackupPage(const std::vector<TestBackup>& backups) {
    // temp deletes its folder when the fixture ends. The backups go under root, and the reader's
    // folders go under scratch beside it, kept apart from the backup root.
    root_folder = fs::path(temp.path().toStdString()) / "root";
    fs::create_directories(root_folder);
    for (const TestBackup& backup : backups) WriteBackupFolder(root_folder, backup);
    reader = MakeReader(root_folder, fs::path(temp.path().toStdString()) / "scratch");
    logic = std::make_unique<CItunesBackupVrtWnd>(dialogs, handOver, *reader);
    // Init runs before the view is built, so the view starts over an already read list;
    // backupListShowsTheBackups checks that the first row starts selected.
    logic->Init();
    host = std::make_unique<QWidget>();
    host->resize(1000, 560);
    view = new CItunesBackupPageView(host.get(), *logic);
    root = view->root();
    // These lookups can return null, which backupListShowsTheBackups checks for all three.
    list = Control<QTreeView>(root, "BackupFileList");
    selDir = Control<QPushButton>(root, "BtnSelDir");
    scan = Control<QPushButton>(root, "BtnScan");
  }
  ~BackupPage() {
    // Same order as DevicePage: the view's host before the logic.
    host.reset();
    logic.reset();
  }
  bool Show() {
    host->show();
    // Activating the window lets keyboard focus and Tab moves reach its widgets.
    // qWaitForWindowExposed returns false if the window never shows, so callers wrap Show in
    // QVERIFY.
    QApplication::setActiveWindow(host.get());
    return QTest::qWaitForWindowExposed(host.get());
  }

  QTemporaryDir temp;
  fs::path root_folder;
  std::unique_ptr<BackupReader> reader;
  ScriptedDialogs dialogs;
  ScanHandOver handOver;
  std::unique_ptr<CItunesBackupVrtWnd> logic;
  std::unique_ptr<QWidget> host;
  CItunesBackupPageView* view = nullptr;
  QWidget* root = nullptr;
  QTreeView* list = nullptr;
  QPushButton* selDir = nullptr;
  QPushButton* scan = nullptr;
};

// These are given in no date order; sorted newest first they come out as newest, nameless, older.
// nameless has an empty display name, and only newest is encrypted.
const std::vector<TestBackup> kBackups = {
    {"older", "Old Phone", "2021-03-01T10:00:00Z", "SERIAL-OLD", false},
    {"newest", "Ann's iPhone", "2023-11-14T22:13:20Z", "SERIAL-NEW", true},
    {"nameless", "", "2022-06-30T08:30:00Z", "SERIAL-MID", false},
};

// Every control a person or a screen reader meets has a name: buttons, labels, lists, pages.
void CheckAccessibleNames(QWidget* root) {
  // A QVERIFY failure returns only from this helper: the test is marked failed, but the caller
  // goes on.
  QVERIFY(root != nullptr);
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    // A widget needs a name if it is a button, label, item view or stacked widget, or if Tab can
    // reach it.
    const bool named = qobject_cast<QAbstractButton*>(widget) != nullptr ||
                       qobject_cast<QLabel*>(widget) != nullptr ||
                       qobject_cast<QAbstractItemView*>(widget) != nullptr ||
                       qobject_cast<QStackedWidget*>(widget) != nullptr ||
                       widget->focusPolicy() & Qt::TabFocus;
    // Qt's internal children, whose object names start with qt_, are skipped.
    if (!named || widget->objectName().startsWith(QLatin1String("qt_"))) continue;
    if (widget->parentWidget() != nullptr &&
        qobject_cast<QAbstractItemView*>(widget->parentWidget()) != nullptr) {
      continue;  // a view's own parts (viewport, header)
    }
    QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
  }
  for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
    // A button with visible text must expose that same text as its accessible name.
    if (!button->text().isEmpty()) QCOMPARE(button->accessibleName(), button->text());
  }
}

// A double click as the window system delivers it: press, release, double click, release.
void DoubleClick(QWidget* widget, QPoint pos) {
  // The press and release before the double click give the view a first click on the same point,
  // so the row under pos is selected before the double click acts on it.
  QTest::mousePress(widget, Qt::LeftButton, {}, pos);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
  QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}

// The widget that has the focus after `keys` Tab presses from `start`.
QWidget* AfterTabs(QWidget* start, int keys) {
  // TabFocusReason starts the walk from start. Each Tab is sent to whichever widget holds focus at
  // that moment, so the walk follows the real tab order; for example, AfterTabs(list, 2) on the
  // backup page lands on BtnScan.
  start->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < keys; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  return QApplication::focusWidget();
}

class PageViewTest : public QObject {
  Q_OBJECT
 private slots:
  void deviceLayoutHasItsControls() {
    DevicePage page;
    QVERIFY(page.root != nullptr);
    QCOMPARE(page.root->objectName(), QStringLiteral("IosDeviceVtrWnd"));
    QCOMPARE(page.root->parentWidget(), page.host.get());
    auto* tab = Control<QStackedWidget>(page.root, "TabIosDevice");
    QVERIFY(tab != nullptr);
    // The stack has three pages; devicePageFollowsTheLogic moves through indices 0 (support
    // missing), 1 (waiting) and 2 (connected).
    QCOMPARE(tab->count(), 3);
    for (const char* name : {"LblDesc1", "LblDesc2", "LblDesc3", "LblDesc4", "TxtDesc1"}) {
      auto* label = Control<QLabel>(page.root, name);
      QVERIFY2(label != nullptr, name);
      // Each label shows its language text as plain text, so markup in a language file is not
      // rendered.
      QCOMPARE(label->text(), LanguageText("PageIosDevice", name));
      QVERIFY2(!label->text().isEmpty(), name);
      QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    for (const char* name : {"BtnAppleUrl", "BtnItunesRetry", "BtnDeviceScan"}) {
      auto* button = Control<QPushButton>(page.root, name);
      QVERIFY2(button != nullptr, name);
      QVERIFY2(!button->text().isEmpty(), name);
    }
    QVERIFY(Control<QLabel>(page.root, "IphoneInfo") != nullptr);
    // Each state has its drawing.
    for (const char* name : {"ImgSupportMissing", "ImgConnect", "ImgConnected"}) {
      auto* image = Control<QLabel>(page.root, name);
      QVERIFY2(image != nullptr, name);
      // A null pixmap means that state's picture did not load.
      QVERIFY2(!image->pixmap().isNull(), name);
    }
    CheckAccessibleNames(page.root);
  }

  // The stack and the device label follow the logic; the buttons reach it.
  void devicePageFollowsTheLogic() {
    DevicePage page;
    auto* tab = Control<QStackedWidget>(page.root, "TabIosDevice");
    auto* info = Control<QLabel>(page.root, "IphoneInfo");
    page.supportInstalled = false;
    // With support missing, Init shows page 0.
    page.logic->Init();
    QCOMPARE(tab->currentIndex(), 0);

    page.supportInstalled = true;
    // Now that support is reported, the retry button makes the logic check again and move to page
    // 1.
    QTest::mouseClick(Control<QPushButton>(page.root, "BtnItunesRetry"), Qt::LeftButton);
    QCOMPARE(tab->currentIndex(), 1);
    QTest::mouseClick(Control<QPushButton>(page.root, "BtnAppleUrl"), Qt::LeftButton);
    QCOMPARE(page.dialogs.Count(Ask::kUrl), 1);

    // The name carries markup and an ampersand; the label must show them literally in the form
    // name(class version).
    page.device.SetLockdownValues(DeviceValues("17.2", "<b>Bob</b> & Co", "iPhone"));
    // The test calls Tick directly, driving the logic's polling by hand.
    page.logic->Tick();
    QCOMPARE(tab->currentIndex(), 2);
    QCOMPARE(info->text(), QStringLiteral("<b>Bob</b> & Co(iPhone 17.2)"));
    QCOMPARE(info->textFormat(), Qt::PlainText);
    QCOMPARE(info->accessibleName(), info->text());

    QSignalSpy scans(page.logic.get(), &CIosDeviceVrtWnd::startScanRequested);
    QTest::mouseClick(Control<QPushButton>(page.root, "BtnDeviceScan"), Qt::LeftButton);
    QCOMPARE(scans.size(), 1);

    // Once the phone is gone, the next Tick falls back to page 1.
    page.device.SetPresent(false);
    page.logic->Tick();
    QCOMPARE(tab->currentIndex(), 1);
  }

  void deviceKeyboard() {
    DevicePage page;
    // With support missing, page 0 shows the link and retry buttons, so the Tab order between them
    // can be checked.
    page.supportInstalled = false;
    page.logic->Init();
    page.host->show();
    QApplication::setActiveWindow(page.host.get());
    QVERIFY(QTest::qWaitForWindowExposed(page.host.get()));
    auto* link = Control<QPushButton>(page.root, "BtnAppleUrl");
    auto* retry = Control<QPushButton>(page.root, "BtnItunesRetry");
    QCOMPARE(AfterTabs(link, 1), retry);
    // Space and Return must each press the link, so the URL count goes from 1 to 2.
    QTest::keyClick(link, Qt::Key_Space);
    QCOMPARE(page.dialogs.Count(Ask::kUrl), 1);
    QTest::keyClick(link, Qt::Key_Return);
    QCOMPARE(page.dialogs.Count(Ask::kUrl), 2);

    page.supportInstalled = true;
    // Key_Enter is the keypad key. After it and one Tick, with support now present, the connected
    // page shows the scan button.
    QTest::keyClick(retry, Qt::Key_Enter);
    page.logic->Tick();
    auto* scan = Control<QPushButton>(page.root, "BtnDeviceScan");
    QVERIFY(scan->isVisible());
    QSignalSpy scans(page.logic.get(), &CIosDeviceVrtWnd::startScanRequested);
    scan->setFocus();
    QTest::keyClick(scan, Qt::Key_Space);
    QTest::keyClick(scan, Qt::Key_Return);
    // Space and Return each request one scan, two in all.
    QCOMPARE(scans.size(), 2);
  }

  void backupListShowsTheBackups() {
    BackupPage page(kBackups);
    QVERIFY(page.root != nullptr);
    QCOMPARE(page.root->objectName(), QStringLiteral("ItunesVtrWnd"));
    QVERIFY(page.list != nullptr && page.selDir != nullptr && page.scan != nullptr);
    QAbstractItemModel* model = page.list->model();
    QCOMPARE(model, static_cast<QAbstractItemModel*>(page.view->model()));
    // Three columns: name, date and serial.
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->columnCount(), 3);
    // Newest first; a backup without a name shows its folder's name.
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("Ann's iPhone"));
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("nameless"));
    QCOMPARE(model->index(2, 0).data().toString(), QStringLiteral("Old Phone"));
    QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("SERIAL-NEW"));
    // The date column shows the date the logic holds for the row, not necessarily the plist text.
    QCOMPARE(model->index(0, 1).data().toString(),
             QString::fromStdString(page.logic->Backups()[0].lastBackupDate));
    QVERIFY(!model->index(0, 1).data().toString().isEmpty());
    // The encrypted backup has the other icon.
    const auto icon = [&](int row) {
      // Each icon is drawn at 48 x 26 so that two icons can be compared pixel for pixel.
      return model->index(row, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(48, 26).toImage();
    };
    QVERIFY(!icon(0).isNull());
    // Row 0 is the encrypted backup and rows 1 and 2 are not, so only row 0's icon differs.
    QVERIFY(icon(0) != icon(1));
    QCOMPARE(icon(1), icon(2));
    // Only the name column carries an icon.
    QVERIFY(!model->index(0, 1).data(Qt::DecorationRole).isValid());
    QCOMPARE(model->index(0, 0).data(Qt::SizeHintRole).toSize().height(), 40);

    for (int column = 0; column < 3; ++column) {
      // The header keys count from 1: column 0 reads BackupListHeader1.
      const std::string key = "BackupListHeader" + std::to_string(column + 1);
      QCOMPARE(model->headerData(column, Qt::Horizontal).toString(),
               LanguageText("PageItunesBackup", key));
      QVERIFY(!model->headerData(column, Qt::Horizontal).toString().isEmpty());
    }
    QCOMPARE(page.list->header()->sectionSize(0), 220);
    QCOMPARE(page.list->header()->sectionSize(1), BackupListModel::kDateWidth);
    QVERIFY(!page.list->rootIsDecorated());
    QVERIFY(page.list->uniformRowHeights());
    QCOMPARE(page.list->selectionBehavior(), QAbstractItemView::SelectRows);
    // Building the page leaves exactly one row selected, row 0, which is why BtnScan starts
    // enabled.
    QCOMPARE(page.list->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(page.list->selectionModel()->selectedRows().first().row(), 0);
    QVERIFY(page.scan->isEnabled());
    QVERIFY(page.selDir->isEnabled());
    QVERIFY(page.list->isEnabled());
    for (const char* name : {"ItunesBackupDesc1", "ItunesBackupDesc2", "ItunesBackupDesc3"}) {
      QCOMPARE(Control<QLabel>(page.root, name)->text(), LanguageText("PageItunesBackup", name));
    }
    CheckAccessibleNames(page.root);

    // A click on a row selects that backup in the logic.
    QVERIFY(page.Show());
    // visualRect needs the view shown and laid out, hence Show first. A click in column 1 checks
    // that any cell of a row selects it.
    const QRect second = page.list->visualRect(model->index(2, 1));
    QTest::mouseClick(page.list->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(page.logic->SelectedRow(), 2);
  }

  void emptyListDisablesOnlyScan() {
    // With no backups only scanning is off; choosing another folder and the list stay usable.
    BackupPage page(std::vector<TestBackup>{});
    QCOMPARE(page.list->model()->rowCount(), 0);
    QVERIFY(!page.scan->isEnabled());
    QVERIFY(page.selDir->isEnabled());
    QVERIFY(page.list->isEnabled());
  }

  // A double click acts as BtnScan for the clicked row; the page is disabled until the
  // scan's first event enables it again.
  void doubleClickScansThatRow() {
    BackupPage page(kBackups);
    QVERIFY(page.Show());
    QSignalSpy scans(page.logic.get(), &CItunesBackupVrtWnd::startScanRequested);
    // Row 2 is the oldest backup, not the one selected at start.
    const QRect row = page.list->visualRect(page.list->model()->index(2, 0));
    DoubleClick(page.list->viewport(), row.center());
    QCOMPARE(scans.size(), 1);
    // The hand-over carries the double-clicked row's folder, not that of row 0, which was selected
    // before.
    QCOMPARE(page.handOver.backup.folderPath, page.logic->Backups()[2].folderPath);
    // While a scan is starting, all three controls are disabled.
    QVERIFY(!page.scan->isEnabled());
    QVERIFY(!page.selDir->isEnabled());
    QVERIFY(!page.list->isEnabled());

    // The scan's first progress event enables them again.
    page.logic->OnScanEvent(kScanEventFirstProgress);
    QVERIFY(page.scan->isEnabled());
    QVERIFY(page.selDir->isEnabled());
    QVERIFY(page.list->isEnabled());

    // A double click outside the rows does nothing.
    DoubleClick(page.list->viewport(), QPoint(10, page.list->viewport()->height() - 5));
    QCOMPARE(scans.size(), 1);
  }

  void backupKeyboard() {
    BackupPage page(kBackups);
    QVERIFY(page.Show());
    // Tab order from the list is BtnSelDir, then BtnScan.
    QCOMPARE(AfterTabs(page.list, 1), static_cast<QWidget*>(page.selDir));
    QCOMPARE(AfterTabs(page.list, 2), static_cast<QWidget*>(page.scan));

    // Down, then Enter on the row: that backup is scanned.
    QSignalSpy scans(page.logic.get(), &CItunesBackupVrtWnd::startScanRequested);
    page.list->setFocus();
    // Down moves from row 0 to row 1, and the logic's selected row follows at once.
    QTest::keyClick(page.list, Qt::Key_Down);
    QCOMPARE(page.logic->SelectedRow(), 1);
    QTest::keyClick(page.list, Qt::Key_Return);
    QCOMPARE(scans.size(), 1);
    QCOMPARE(page.handOver.backup.folderPath, page.logic->Backups()[1].folderPath);
    // An error event ends the scan, so the buttons pressed below are enabled again.
    page.logic->OnScanEvent(kScanEventError);

    // Space on BtnSelDir opens the chooser; Enter on BtnScan starts the selected backup.
    page.dialogs.folderAnswers.push_back(std::nullopt);
    page.selDir->setFocus();
    QTest::keyClick(page.selDir, Qt::Key_Space);
    QCOMPARE(page.dialogs.Count(Ask::kFolder), 1);
    page.scan->setFocus();
    // Enter on BtnScan scans row 1, which is still selected.
    QTest::keyClick(page.scan, Qt::Key_Enter);
    QCOMPARE(scans.size(), 2);
    QCOMPARE(page.dialogs.unscripted, 0);
  }

  // Texts from a language file are shown as they are written, and a language change shows
  // the new ones, the list's header included.
  void languageTextsArePlainAndReapplied() {
    LanguageSettings::Section& section = LanguageSettings::Get().GetSection("PageItunesBackup");
    // The section comes from the process-wide object returned by Get(), so it is copied here and
    // put back later for the other tests in this process.
    const LanguageSettings::Section saved = section;
    section["BtnScan"] = u"<b>Scan</b> & go";
    section["ItunesBackupDesc2"] = u"<a href='x'>link</a>";
    section["BackupListHeader1"] = u"<i>Name</i>";
    // The page is built after the texts change, so it reads them when it is constructed.
    BackupPage page(kBackups);
    // Qt would take a lone & in button text as a shortcut mark, so the shown text doubles it while
    // the accessible name keeps the text as written.
    QCOMPARE(page.scan->text(), QStringLiteral("<b>Scan</b> && go"));  // no shortcut mark
    QCOMPARE(page.scan->accessibleName(), QStringLiteral("<b>Scan</b> & go"));
    auto* desc = Control<QLabel>(page.root, "ItunesBackupDesc2");
    QCOMPARE(desc->text(), QStringLiteral("<a href='x'>link</a>"));
    QCOMPARE(desc->textFormat(), Qt::PlainText);
    QCOMPARE(page.list->model()->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("<i>Name</i>"));

    // The section is restored before ApplyTexts. This checks that a language change reaches a page
    // already built, and that the header is announced by exactly one headerDataChanged.
    section = saved;
    QSignalSpy headers(page.list->model(), &QAbstractItemModel::headerDataChanged);
    page.view->ApplyTexts();
    QCOMPARE(headers.size(), 1);
    QCOMPARE(page.scan->text(), LanguageText("PageItunesBackup", "BtnScan"));
    QCOMPARE(page.list->model()->headerData(0, Qt::Horizontal).toString(),
             LanguageText("PageItunesBackup", "BackupListHeader1"));
  }
};

}  // namespace

int RunPageViewTests(int argc, char** argv) {
  // Returns qExec's result, which is non-zero when any check failed.
  PageViewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "page_views_test.moc"
