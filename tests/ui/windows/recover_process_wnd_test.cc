// The recover window over a real scan: its counts and labels, the detail list (failed items on
// top, in red), the detail button's size change, the cancel question, the template error, and
// an output that equals the command line's export of the same backup.
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "core/statistics_obj.h"
#include "ui/dialogs/recover_detail_model.h"
#include "ui/dialogs/recover_process_wnd.h"
#include "ui/language_apply.h"
#include "ui/qt_text.h"
#include "windows_test_support.h"

namespace fs = std::filesystem;
using namespace salvora;
using namespace salvora::ui;
using salvora::ui::testing::ScriptedDialogs;

namespace {

// QTRY waits end as soon as their condition holds; this value only bounds a failing run and the
// command line's export.
constexpr int kWaitMs = 120000;  // a ceiling for slow machines, not a measured time

// Every file below `root` by its relative path, with the run stamp (fourteen digits) in
// folder and file names replaced, and its bytes.
std::map<std::string, std::string> FileTree(const fs::path& root) {
  // Any run of fourteen digits becomes "<stamp>", so two exports made at different times key their
  // files alike; the pattern is static, so it is compiled once.
  static const QRegularExpression stamp(QStringLiteral("\\d{14}"));
  std::map<std::string, std::string> tree;
  // Only regular files are kept, keyed by their path relative to root; folders count only through
  // the files inside them, and std::map keeps the keys sorted.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    QString name = QString::fromStdString(fs::relative(entry.path(), root).string());
    name.replace(stamp, QStringLiteral("<stamp>"));
    std::ifstream in(entry.path(), std::ios::binary);
    tree[name.toStdString()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return tree;
}

// A missing label yields "<missing>", so a comparison fails with readable text instead of
// dereferencing null.
QString LabelText(QWidget* window, const char* name) {
  auto* label = window->findChild<QLabel*>(QString::fromLatin1(name));
  return label == nullptr ? QStringLiteral("<missing>") : label->text();
}

}  // namespace

class RecoverProcessWndTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void countsAndFailedRowsFirst();
  void cancelQuestion_data();
  void cancelQuestion();
  void templateErrorExportsNothing();
  void outputEqualsTheCommandLineExport();

 private:
  std::unique_ptr<CRecoverProcessWnd> Open(const fs::path& output);

  testing::ScannedBackup scan_;
  ScriptedDialogs dialogs_;
};

// One sample scan serves the whole suite and is shared by every test.
void RecoverProcessWndTest::initTestCase() {
  QVERIFY(testing::ScanSampleBackup(testing::NewTestFolder("recover-backup") / "backup", scan_));
}

// Before each test, everything is selected and shown again and the dialog record is cleared.
void RecoverProcessWndTest::init() {
  testing::SelectEverything(*scan_.session);
  dialogs_ = ScriptedDialogs();
}

// Builds the window over the shared session, writing to output, and shows it at its default size.
std::unique_ptr<CRecoverProcessWnd> RecoverProcessWndTest::Open(const fs::path& output) {
  auto window = std::make_unique<CRecoverProcessWnd>(nullptr, *scan_.session, output, &dialogs_);
  window->ShowPopup(CRecoverProcessWnd::kWidth, CRecoverProcessWnd::kHeight);
  window->show();
  return window;
}

void RecoverProcessWndTest::countsAndFailedRowsFirst() {
  // Two camera-roll photos vanish from the backup after the scan: their copies fail.
  const FileList& photos = scan_.session->Results().cameraRoll;
  QVERIFY(photos.size() >= 3);
  const fs::path kept = testing::NewTestFolder("vanished");
  // Photos 0 and 2 are moved out of the backup folder before the window starts and moved back
  // after it finishes, so the shared scan stays usable for later tests.
  for (size_t i : {size_t{0}, size_t{2}}) {
    fs::rename(photos[i].path, kept / std::to_string(i));
  }
  // The statistics root's selected count is the total that the run is expected to report.
  const uint32_t total = scan_.session->WithStatistics(
      [](const CStatisticsObj& statistics) { return statistics.Root().selected; });

  const fs::path output = testing::NewTestFolder("recover-out");
  auto window = Open(output);
  QCOMPARE(window->size(), QSize(CRecoverProcessWnd::kWidth, CRecoverProcessWnd::kHeight));
  QTRY_VERIFY_WITH_TIMEOUT(window->IsFinished(), kWaitMs);
  for (size_t i : {size_t{0}, size_t{2}}) fs::rename(kept / std::to_string(i), photos[i].path);

  // Every item finishes, exactly the two moved photos fail, and the label shows MSG1102 filled in
  // with these counts.
  const RecoverCounts counts = window->Counts();
  QCOMPARE(counts.total, int32_t(total));
  QCOMPARE(counts.done, counts.total);
  QCOMPARE(counts.failed, 2);
  QCOMPARE(LabelText(window.get(), "recovered"),
           ToQString(FormatRecoveredText(ToU16(MessageText("MSG1102")), counts)));
  // At the end the bar reads 100, the percent label ends in 100%, and Finish takes the place of
  // Cancel.
  QCOMPARE(window->findChild<QProgressBar*>(QStringLiteral("Progress"))->value(), 100);
  QVERIFY(LabelText(window.get(), "percent").endsWith(QStringLiteral("100%")));
  QVERIFY(window->findChild<QPushButton*>(QStringLiteral("FinishBtn"))->isVisible());
  QVERIFY(!window->findChild<QPushButton*>(QStringLiteral("CancelBtn"))->isVisible());

  // One detail row per finished item: the two failures on top, in red, then the successes.
  const CRecoverDetailModel& model = window->DetailModel();
  QCOMPARE(model.rowCount(), counts.done);
  QCOMPARE(model.FailedCount(), 2);
  // Rows 0 and 1 must be the failures: only they carry a foreground colour, and every other row
  // reads Success in column 1.
  for (int row = 0; row < model.rowCount(); ++row) {
    const bool failed = row < 2;
    QCOMPARE(model.Item(row).failed, failed);
    const QVariant colour = model.index(row, 0).data(Qt::ForegroundRole);
    QCOMPARE(colour.isValid(), failed);
    if (failed) QCOMPARE(colour.value<QColor>(), QColor(0xD6, 0x45, 0x45));
    if (!failed) QCOMPARE(model.index(row, 1).data().toString(), QStringLiteral("Success"));
  }
  // The two failures name different files, so both moved photos are listed.
  QVERIFY(model.Item(0).path.filename() != model.Item(1).path.filename());
  QVERIFY(model.index(0, 1).data().toString() != QStringLiteral("Success"));

  // The detail button grows the window by 150 x 300 and gives it back its first size.
  auto* detail = window->findChild<QPushButton*>(QStringLiteral("DetailBtn"));
  auto* list = window->findChild<QTreeView*>(QStringLiteral("DetailList"));
  testing::SaveShot(window.get(), "recover_finished");
  QTest::mouseClick(detail, Qt::LeftButton);
  QVERIFY(list->isVisible());
  testing::SaveShot(window.get(), "recover_detail");
  // (never beyond the screen)
  const QSize grown(CRecoverProcessWnd::kWidth + CRecoverProcessWnd::kDetailExtraWidth,
                    CRecoverProcessWnd::kHeight + CRecoverProcessWnd::kDetailExtraHeight);
  // The expected size is the grown size clipped to the screen's available area, then raised to the
  // window's minimum size. For instance, a grown 900 x 800 on a screen with 1920 x 700 available
  // becomes 900 x 700, unless the minimum height is larger.
  QCOMPARE(window->size(), grown.boundedTo(window->screen()->availableGeometry().size())
                               .expandedTo(window->minimumSize()));
  QCOMPARE(list->model()->rowCount(), counts.done);
  // A second click hides the list and restores exactly the default size.
  QTest::mouseClick(detail, Qt::LeftButton);
  QVERIFY(!list->isVisible());
  QCOMPARE(window->size(), QSize(CRecoverProcessWnd::kWidth, CRecoverProcessWnd::kHeight));

  // Open Folder opens the output root; Escape after the end closes without a question.
  fs::path opened;
  // Replaces the system folder opener, so the click only records the path.
  window->SetFolderOpener([&](const fs::path& folder) { opened = folder; });
  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("OpenBtn")), Qt::LeftButton);
  QCOMPARE(opened, output);
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->objectName()));
  }
  QTest::keyClick(window.get(), Qt::Key_Escape);
  QCOMPARE(window->CloseCode(), kCloseOk);
  // No dialog was raised during the whole run.
  QVERIFY(dialogs_.boxes.empty());
}

void RecoverProcessWndTest::cancelQuestion_data() {
  QTest::addColumn<bool>("confirm");
  QTest::addColumn<bool>("byCloseButton");
  // confirm is the queued answer, and byCloseButton picks the title bar's close button instead of
  // Cancel; both routes must raise the same question.
  QTest::newRow("Cancel, answer no: the run goes on") << false << false;
  QTest::newRow("close button, answer yes: the run stops") << true << true;
  QTest::newRow("Cancel, answer yes: the run stops") << true << false;
}

void RecoverProcessWndTest::cancelQuestion() {
  QFETCH(bool, confirm);
  QFETCH(bool, byCloseButton);
  auto window = std::make_unique<CRecoverProcessWnd>(nullptr, *scan_.session,
                                                     testing::NewTestFolder("cancel"), &dialogs_);
  // Held before it starts, the run waits at its first report.
  window->HoldRun();
  window->ShowPopup(CRecoverProcessWnd::kWidth, CRecoverProcessWnd::kHeight);
  window->show();
  // Waits until the run reports that it is running; it cannot finish while held.
  QTRY_VERIFY_WITH_TIMEOUT(window->IsRunning(), kWaitMs);
  testing::SaveShot(window.get(), "recover_running");

  // Queued before the click, since an empty queue answers cancel.
  dialogs_.answers.push_back(confirm ? kCloseOk : kCloseCancel);
  QTest::mouseClick(window->findChild<QPushButton*>(byCloseButton ? QStringLiteral("closebtn")
                                                                  : QStringLiteral("CancelBtn")),
                    Qt::LeftButton);
  QCOMPARE(int(dialogs_.boxes.size()), 1);
  QCOMPARE(dialogs_.boxes[0].kind, MessageBoxKind::kQuestion);
  QCOMPARE(dialogs_.boxes[0].text, MessageText("MSG1103"));

  if (confirm) {
    QCOMPARE(window->CloseCode(), kCloseCancel);
    QVERIFY(window->IsCancelled());
    // A confirmed cancel stops with fewer items done than the total.
    QVERIFY(window->Counts().done < window->Counts().total);
    return;
  }
  QCOMPARE(window->CloseCode(), 0);
  QVERIFY(window->IsRunning());
  QCOMPARE(window->Counts().done, 0);  // still held where it stood
  // Once released, the run must reach its end without being cancelled, and Finish closes with
  // kCloseOk without a second question.
  window->ReleaseRun();
  QTRY_VERIFY_WITH_TIMEOUT(window->IsFinished(), kWaitMs);
  QVERIFY(!window->IsCancelled());
  QCOMPARE(window->Counts().done, window->Counts().total);
  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("FinishBtn")), Qt::LeftButton);
  QCOMPARE(window->CloseCode(), kCloseOk);
  QCOMPARE(int(dialogs_.boxes.size()), 1);
}

void RecoverProcessWndTest::templateErrorExportsNothing() {
  const fs::path output = testing::NewTestFolder("no-template");
  auto window = std::make_unique<CRecoverProcessWnd>(nullptr, *scan_.session, output, &dialogs_);
  // The app folder points at an empty folder, so no template is found; the window then shows one
  // 500 x 200 error box and closes itself with kCloseCancel.
  window->SetAppFolder(testing::NewTestFolder("empty-app"));
  window->ShowPopup(CRecoverProcessWnd::kWidth, CRecoverProcessWnd::kHeight);
  window->show();
  // Waits for the window to close itself; CloseCode stays 0 while the window is open.
  QTRY_VERIFY_WITH_TIMEOUT(window->CloseCode() != 0, kWaitMs);
  QCOMPARE(window->CloseCode(), kCloseCancel);
  QCOMPARE(int(dialogs_.boxes.size()), 1);
  QCOMPARE(dialogs_.boxes[0].kind, MessageBoxKind::kError);
  QCOMPARE(dialogs_.boxes[0].text, MessageText("MSG1104"));
  QCOMPARE(QSize(dialogs_.boxes[0].width, dialogs_.boxes[0].height), QSize(500, 200));
  // Nothing was written into the output folder.
  QVERIFY(fs::is_empty(output));
}

void RecoverProcessWndTest::outputEqualsTheCommandLineExport() {
  const fs::path ours = testing::NewTestFolder("window-export");
  auto window = Open(ours);
  QTRY_VERIFY_WITH_TIMEOUT(window->IsFinished(), kWaitMs);

  const fs::path theirs = testing::NewTestFolder("cli-export");
  QProcess cli;
  // Runs the command-line build from the build's binary folder as "export <backup folder> <output
  // folder>".
  cli.setProgram(QString::fromUtf8(SALVORA_BIN_DIR "/salvora-cli"));
  cli.setArguments({QStringLiteral("export"), PathToQString(scan_.folder), PathToQString(theirs)});
  cli.start();
  QVERIFY(cli.waitForFinished(kWaitMs));
  // A crash or other abnormal exit fails here, with the tool's standard error as the message.
  QVERIFY2(cli.exitStatus() == QProcess::NormalExit, cli.readAllStandardError().constData());

  const auto expected = FileTree(theirs);
  const auto actual = FileTree(ours);
  // More than ten files are required, so the comparison cannot pass on an almost empty export.
  QVERIFY(expected.size() > 10);
  // Every file of the command line's export must exist in the window's export with the same bytes;
  // the size comparison after the loop then rules out extra files.
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    QVERIFY2(found != actual.end(), ("missing: " + name).c_str());
    QVERIFY2(found->second == bytes, ("differs: " + name).c_str());
  }
  QCOMPARE(actual.size(), expected.size());
}

// Hands out a new instance of this suite as a plain QObject for a test runner.
std::unique_ptr<QObject> MakeRecoverProcessWndTest() {
  return std::make_unique<RecoverProcessWndTest>();
}

#include "recover_process_wnd_test.moc"
