// The backup-list page's logic over backup folders written by the test: the list (newest
// first, folders without a readable summary left out), BtnScan and its password step,
// BtnSelDir with the folder chooser and the retry question, the command line's folder, and
// the scan events 0, 1, 3 and 4.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>

#include "scan/scan_observer.h"
#include "support/sample_backup.h"
#include "ui/language_apply.h"
#include "ui/pages/itunes_backup_vrt_wnd.h"
#include "ui/pages/page_test_support.h"
#include "ui/pages/pages_tests.h"
#include "ui/pages/scripted_dialogs.h"

namespace fs = std::filesystem;
using namespace salvora;
using namespace salvora::ui;
using namespace salvora::ui::testing;
using Ask = ScriptedDialogs::Ask;

namespace {

// The three backups most tests use, written out of date order.
const TestBackup kOlder{"older", "Old Phone", "2021-03-01T10:00:00Z", "SERIAL-OLD", false};
// This is the only encrypted one of the three and has the latest date, so after sorting it is row
// 0. Tests that call Scan without SetSelectedRow rely on that and script a password popup for it.
// The declaration order (older, newest, middle) differs from the date order, so a list that merely
// kept disk order would fail the ordering check.
const TestBackup kNewest{"newest", "Ann's iPhone", "2023-11-14T22:13:20Z", "SERIAL-NEW", true};
const TestBackup kMiddle{"middle", "Work Phone", "2022-06-30T08:30:00Z", "SERIAL-MID", false};

// Each rig owns its own temporary directory. `root` is the folder the reader lists, and
// `elsewhere` is a sibling that is never listed, so a folder picked from it can start a scan
// without changing the list of three.
struct BackupRig {
  // Writes `backups` below a fresh root, then builds the reader and the page (not yet Init).
  explicit BackupRig(const std::vector<TestBackup>& backups = {kOlder, kNewest, kMiddle}) {
    // Both paths sit inside the temporary directory, so everything a test writes is removed with
    // `temp`.
    root = fs::path(temp.path().toStdString()) / "root";
    elsewhere = fs::path(temp.path().toStdString()) / "elsewhere";
    fs::create_directories(root);
    fs::create_directories(elsewhere);
    // Folders are written before any reader or page exists. A test can therefore add, break or
    // delete folders between construction and Make or Init.
    for (const TestBackup& backup : backups) WriteBackupFolder(root, backup);
  }
  // Building the reader is kept apart from Init so that a test can change the disk after the
  // reader exists but before the page lists. listIsNewestFirstAndSkipsWhatIsNoBackup deletes a
  // folder in exactly that gap. The reader gets its own scratch folder inside `temp`, next to
  // `root`.
  void Make() {
    reader = MakeReader(root, fs::path(temp.path().toStdString()) / "scratch");
    page = std::make_unique<CItunesBackupVrtWnd>(dialogs, handOver, *reader);
  }
  void MakeAndInit() {
    Make();
    page->Init();
  }
  // Returns the display names in the page's own order, so one comparison checks both which backups
  // were kept and how they were sorted.
  [[nodiscard]] QStringList Names() const {
    QStringList names;
    for (const BackupInfo& info : page->Backups()) {
      names << QString::fromStdU16String(info.displayName);
    }
    return names;
  }

  // Declared first, so it is destroyed last: the page and reader are gone before the folders
  // beneath them are deleted.
  QTemporaryDir temp;
  fs::path root;
  fs::path elsewhere;  // folders the person picks with BtnSelDir
  std::unique_ptr<BackupReader> reader;
  ScriptedDialogs dialogs;
  ScanHandOver handOver;
  std::unique_ptr<CItunesBackupVrtWnd> page;
};

// Collects the first argument of every emission as a bool, giving the sequence of enabledChanged
// values; for example {false, true} means the page disabled itself and then enabled itself again.
QList<bool> Bools(const QSignalSpy& spy) {
  QList<bool> values;
  for (const QList<QVariant>& signal : spy) values << signal.at(0).toBool();
  return values;
}

class ItunesBackupTest : public QObject {
  Q_OBJECT
 private slots:
  // Newest first; entries that are not backups, hidden ones and a backup folder that vanished
  // after the reader had found it are left out without a word.
  void listIsNewestFirstAndSkipsWhatIsNoBackup() {
    BackupRig rig;
    // A folder with no summary file at all.
    fs::create_directories(rig.root / "no-summary");
    // Here `Info.plist` exists but is a directory, so a check for the name alone would not filter
    // it out.
    fs::create_directories(rig.root / "summary-is-a-folder" / "Info.plist");
    // Its 2024 date would put it first if dot-prefixed folders were listed.
    WriteBackupFolder(rig.root, {".hidden", "Hidden", "2024-01-01T00:00:00Z", "H", false});
    // Written while the reader is still unbuilt, then deleted after Make but before Init, so the
    // folder is gone only by the time the page lists.
    const fs::path vanishing =
        WriteBackupFolder(rig.root, {"vanishing", "Gone", "2024-02-01T00:00:00Z", "G", false});
    rig.Make();
    fs::remove_all(vanishing);
    QSignalSpy changed(rig.page.get(), &CItunesBackupVrtWnd::backupsChanged);
    rig.page->Init();

    // One Init gives one backupsChanged, even though five folders were skipped.
    QCOMPARE(changed.size(), 1);
    // The 2023, 2022 and 2021 backups, newest first.
    QCOMPARE(rig.Names(), (QStringList{"Ann's iPhone", "Work Phone", "Old Phone"}));
    QCOMPARE(rig.page->Backups()[0].serialNumber, std::string("SERIAL-NEW"));
    QCOMPARE(rig.page->Backups()[0].isEncrypted, uint8_t{1});
    // Init selects the first row when the list is not empty.
    QCOMPARE(rig.page->SelectedRow(), 0);
    QVERIFY(rig.page->IsEnabled());
    QVERIFY(rig.page->ScanEnabled());

    rig.page->SetSelectedRow(2);
    QCOMPARE(rig.page->SelectedRow(), 2);
    // Row 3 equals the list's size, the first index past the end.
    rig.page->SetSelectedRow(3);  // past the end: none
    QCOMPARE(rig.page->SelectedRow(), -1);
  }

  // A backup written by the synthetic-backup builder reads like one from a phone.
  void builtBackupIsListed() {
    // An empty list, so the built backup is the only folder under `root`.
    BackupRig rig(std::vector<TestBackup>{});
    sample::SampleOptions options;
    QVERIFY(sample::PresetOptions("tiny", options));
    options.encrypted = true;
    sample::SampleReport report;
    // WriteSampleBackup returns 0 on success; the report it fills is not checked here.
    QCOMPARE(sample::WriteSampleBackup(rig.root / "built", options, report), 0);
    rig.MakeAndInit();
    QCOMPARE(rig.page->Backups().size(), size_t{1});
    QVERIFY(!rig.page->Backups()[0].displayName.empty());
    QVERIFY(!rig.page->Backups()[0].lastBackupDate.empty());
    QCOMPARE(rig.page->Backups()[0].isEncrypted, uint8_t{1});
  }

  void emptyListDisablesOnlyScan_data() {
    QTest::addColumn<bool>("rootExists");
    QTest::newRow("empty backup root") << true;
    QTest::newRow("no backup root at all") << false;
  }
  void emptyListDisablesOnlyScan() {
    QFETCH(bool, rootExists);
    BackupRig rig(std::vector<TestBackup>{});
    // Removing `root` checks that a missing backup root behaves like an empty one rather than
    // failing Init.
    if (!rootExists) fs::remove_all(rig.root);
    rig.MakeAndInit();
    QVERIFY(rig.page->Backups().empty());
    QCOMPARE(rig.page->SelectedRow(), -1);
    QVERIFY(rig.page->IsEnabled());
    // IsEnabled and ScanEnabled are separate: with no rows only BtnScan is off.
    QVERIFY(!rig.page->ScanEnabled());

    QSignalSpy scans(rig.page.get(), &CItunesBackupVrtWnd::startScanRequested);
    // With SelectedRow at -1, Scan opens no dialog and emits nothing.
    rig.page->Scan();
    QCOMPARE(scans.size(), 0);
    QVERIFY(rig.dialogs.calls.empty());

    // BtnSelDir still works.
    const fs::path picked = WriteBackupFolder(rig.elsewhere, kMiddle);
    // Queues the answer of the next folder chooser.
    rig.dialogs.folderAnswers.push_back(picked);
    rig.page->SelectFolder();
    // A scan started through the chooser does not need a selected row.
    QCOMPARE(scans.size(), 1);
    QCOMPARE(rig.handOver.backup.folderPath, picked);
  }

  // BtnScan's password step, as scripted answers.
  void scanPasswordStep_data() {
    // Row 1 is the plain Work Phone backup, and row 0 is the encrypted newest one.
    QTest::addColumn<int>("row");
    QTest::addColumn<QList<int>>("popupCodes");
    QTest::addColumn<QStringList>("popupPasswords");
    QTest::addColumn<QList<int>>("warningAnswers");
    QTest::addColumn<bool>("scan");
    QTest::addColumn<QString>("password");  // in the hand-over afterwards
    const int ok = kCloseOk;
    const int cancel = kCloseCancel;
    QTest::newRow("plain backup: no popup, password left as it was")
        << 1 << QList<int>{} << QStringList{} << QList<int>{} << true << "before";
    QTest::newRow("encrypted: the password is kept")
        << 0 << QList<int>{ok} << QStringList{"pw"} << QList<int>{} << true << "pw";
    // The first popup returns an empty password, which brings the MSG0301 warning; OK on it opens
    // the popup again, which then returns "pw".
    QTest::newRow("empty, OK on the warning asks again")
        << 0 << QList<int>{ok, ok} << QStringList{"", "pw"} << QList<int>{ok} << true << "pw";
    // Cancel on the warning accepts the empty password, so the scan starts and the hand-over
    // password becomes "".
    QTest::newRow("empty, warning closed: go on without a password")
        << 0 << QList<int>{ok} << QStringList{""} << QList<int>{cancel} << true << "";
    QTest::newRow("popup cancelled")
        << 0 << QList<int>{cancel} << QStringList{""} << QList<int>{} << false << "before";
    // The second popup is cancelled, so no scan starts and the hand-over keeps "before".
    QTest::newRow("empty, OK, then cancelled") << 0 << QList<int>{ok, cancel} << QStringList{"", ""}
                                               << QList<int>{ok} << false << "before";
  }
  void scanPasswordStep() {
    QFETCH(int, row);
    QFETCH(QList<int>, popupCodes);
    QFETCH(QStringList, popupPasswords);
    QFETCH(QList<int>, warningAnswers);
    QFETCH(bool, scan);
    QFETCH(QString, password);
    BackupRig rig;
    rig.MakeAndInit();
    rig.handOver.password = u"before";
    // Codes and passwords are paired by index and queued in the order the popups will open.
    for (int i = 0; i < popupCodes.size(); ++i) {
      rig.dialogs.AnswerPassword(popupCodes[i], popupPasswords[i].toStdU16String());
    }
    for (int answer : warningAnswers) rig.dialogs.boxAnswers.push_back(answer);
    QSignalSpy scans(rig.page.get(), &CItunesBackupVrtWnd::startScanRequested);
    QSignalSpy enabled(rig.page.get(), &CItunesBackupVrtWnd::enabledChanged);

    rig.page->SetSelectedRow(row);
    rig.page->Scan();

    QCOMPARE(rig.dialogs.unscripted, 0);
    QCOMPARE(rig.dialogs.Count(Ask::kPassword), int(popupCodes.size()));
    for (const auto& ask : rig.dialogs.Of(Ask::kPassword)) {
      // The backup page opens its popup with mode 1, whereas the device page test expects 0.
      QCOMPARE(ask.mode, 1);
      QCOMPARE(ask.width, 550);
      QCOMPARE(ask.height, 200);
    }
    const auto warnings = rig.dialogs.Of(Ask::kBox);
    QCOMPARE(warnings.size(), size_t(warningAnswers.size()));
    for (const auto& box : warnings) {
      QCOMPARE(box.kind, MessageBoxKind::kWarning);
      QCOMPARE(box.caption, QStringLiteral("Warning"));
      QCOMPARE(box.text, MessageText("MSG0301"));
      QVERIFY(!box.text.isEmpty());
      QCOMPARE(box.width, 550);
      QCOMPARE(box.height, 200);
    }
    // The hand-over password changes only when a scan starts, except that "before" also stays for
    // a plain backup, where no popup opens.
    QCOMPARE(scans.size(), scan ? 1 : 0);
    QVERIFY(rig.handOver.password == password.toStdU16String());
    if (scan) {
      QCOMPARE(scans.at(0).at(0).toInt(), int(ScanSourceBackup));
      QCOMPARE(rig.handOver.backup.folderPath,
               rig.page->Backups()[static_cast<size_t>(row)].folderPath);
      // The page waits, disabled, for the scan's first event.
      QCOMPARE(Bools(enabled), (QList<bool>{false}));
    } else {
      // The hand-over's folder is filled only when a scan actually starts.
      QVERIFY(rig.handOver.backup.folderPath.empty());
      // On cancel the page disables itself and then enables itself again, so exactly two emissions
      // occur.
      QCOMPARE(Bools(enabled), (QList<bool>{false, true}));
    }
  }

  // BtnSelDir: the chooser, the summary of the chosen folder and the retry question.
  void selectFolder_data() {
    // Each pick answers one chooser, in order.
    QTest::addColumn<QStringList>("picks");  // folder names below `elsewhere`; "-" cancels
    QTest::addColumn<QList<int>>("questionAnswers");
    QTest::addColumn<bool>("scan");
    const int ok = kCloseOk;
    const int cancel = kCloseCancel;
    QTest::newRow("cancel") << QStringList{"-"} << QList<int>{} << false;
    QTest::newRow("a backup") << QStringList{"good"} << QList<int>{} << true;
    // "empty" has no summary, so the retry question comes; OK on it reopens the chooser.
    QTest::newRow("no summary, try again, a backup")
        << QStringList{"empty", "good"} << QList<int>{ok} << true;
    QTest::newRow("no summary, give up") << QStringList{"empty"} << QList<int>{cancel} << false;
    // "vanished" is never created, and a missing folder gets the same question as one without a
    // summary.
    QTest::newRow("the folder vanished, try again, cancel")
        << QStringList{"vanished", "-"} << QList<int>{ok} << false;
    // "odd" has `Info.plist` as a directory. It counts as no backup, so two questions come before
    // "good" is reached.
    QTest::newRow("summary is a folder, try again twice, a backup")
        << QStringList{"odd", "empty", "good"} << QList<int>{ok, ok} << true;
  }
  void selectFolder() {
    QFETCH(QStringList, picks);
    QFETCH(QList<int>, questionAnswers);
    QFETCH(bool, scan);
    BackupRig rig;
    rig.MakeAndInit();
    WriteBackupFolder(rig.elsewhere, {"good", "Picked", "2020-01-01T00:00:00Z", "P", false});
    fs::create_directories(rig.elsewhere / "empty");
    fs::create_directories(rig.elsewhere / "odd" / "Info.plist");
    // "-" is queued as std::nullopt, the chooser's cancel.
    for (const QString& pick : picks) {
      if (pick == QLatin1String("-")) {
        rig.dialogs.folderAnswers.push_back(std::nullopt);
      } else {
        rig.dialogs.folderAnswers.push_back(rig.elsewhere / pick.toStdString());
      }
    }
    for (int answer : questionAnswers) rig.dialogs.boxAnswers.push_back(answer);
    QSignalSpy scans(rig.page.get(), &CItunesBackupVrtWnd::startScanRequested);

    rig.page->SelectFolder();

    QCOMPARE(rig.dialogs.unscripted, 0);
    const auto choosers = rig.dialogs.Of(Ask::kFolder);
    // There is one chooser per pick, so every OK on the question opened exactly one more chooser.
    QCOMPARE(choosers.size(), size_t(picks.size()));
    for (const auto& chooser : choosers) {
      QCOMPARE(
          chooser.text,
          QStringLiteral("Select the iTunes backup file from other folder to recover your data."));
    }
    const auto questions = rig.dialogs.Of(Ask::kBox);
    QCOMPARE(questions.size(), size_t(questionAnswers.size()));
    for (const auto& box : questions) {
      QCOMPARE(box.kind, MessageBoxKind::kQuestion);
      QCOMPARE(box.caption, QStringLiteral("Question"));
      QCOMPARE(box.text,
               QStringLiteral("Can not found the backup file, do you want to try again?"));
      QCOMPARE(box.width, 550);
      QCOMPARE(box.height, 200);
    }
    QCOMPARE(scans.size(), scan ? 1 : 0);
    if (scan) {
      // The hand-over gets the chosen folder and the name read from that folder's own summary
      // ("Picked"), not a row of the list.
      QCOMPARE(rig.handOver.backup.folderPath, rig.elsewhere / "good");
      QVERIFY(rig.handOver.backup.displayName == u"Picked");
      QVERIFY(!rig.page->IsEnabled());
    } else {
      // A failed pick leaves the hand-over and the page as they were.
      QVERIFY(rig.handOver.backup.folderPath.empty());
      QVERIFY(rig.page->IsEnabled());
    }
    // The list itself does not change.
    QCOMPARE(rig.page->Backups().size(), size_t{3});
  }

  void selectEncryptedFolder() {
    BackupRig rig;
    rig.MakeAndInit();
    // kNewest is encrypted, so picking it leads to the password popup.
    const fs::path picked = WriteBackupFolder(rig.elsewhere, kNewest);
    // Cancelled at the password: nothing starts, no question.
    rig.dialogs.folderAnswers.push_back(picked);
    // Only a cancel answer is queued. The scan must stop at the popup without asking the retry
    // question, which belongs to folders that are not backups.
    rig.dialogs.AnswerPassword(kCloseCancel);
    QSignalSpy scans(rig.page.get(), &CItunesBackupVrtWnd::startScanRequested);
    rig.page->SelectFolder();
    QCOMPARE(scans.size(), 0);
    QCOMPARE(rig.dialogs.Count(Ask::kBox), 0);
    QVERIFY(rig.page->IsEnabled());
    // With the password it starts.
    rig.dialogs.folderAnswers.push_back(picked);
    rig.dialogs.AnswerPassword(kCloseOk, u"pw");
    rig.page->SelectFolder();
    QCOMPARE(scans.size(), 1);
    QVERIFY(rig.handOver.password == u"pw");
    QCOMPARE(rig.dialogs.unscripted, 0);
  }

  // The folder given on the command line: no chooser unless it is not a backup and the
  // person wants to try again.
  void openFolder() {
    BackupRig rig;
    rig.MakeAndInit();
    const fs::path good = WriteBackupFolder(rig.elsewhere, kMiddle);
    QSignalSpy scans(rig.page.get(), &CItunesBackupVrtWnd::startScanRequested);
    // True when the given folder is a backup and its scan was started; no chooser is shown in that
    // case.
    QVERIFY(rig.page->OpenFolder(good));
    QCOMPARE(scans.size(), 1);
    QCOMPARE(rig.dialogs.Count(Ask::kFolder), 0);
    QCOMPARE(rig.handOver.backup.folderPath, good);

    // A second rig, so that the dialog record below starts empty.
    BackupRig other;
    other.MakeAndInit();
    // Script for the missing folder: OK to the question, then cancel in the chooser, so OpenFolder
    // returns false.
    other.dialogs.boxAnswers.push_back(kCloseOk);
    other.dialogs.folderAnswers.push_back(std::nullopt);
    QVERIFY(!other.page->OpenFolder(other.elsewhere / "missing"));
    QCOMPARE(other.dialogs.Count(Ask::kBox), 1);
    QCOMPARE(other.dialogs.Count(Ask::kFolder), 1);
    QCOMPARE(other.dialogs.unscripted, 0);
    QVERIFY(!other.page->OpenFolder(fs::path()));  // the question again, now declined
    QCOMPARE(other.dialogs.Count(Ask::kBox), 2);
    // Neither failed attempt leaves the page disabled.
    QVERIFY(other.page->IsEnabled());
  }

  // The answers to a backup scan's events, after BtnScan has started it.
  void scanEvents_data() {
    QTest::addColumn<int>("code");
    // Each code is queued with the password "second".
    QTest::addColumn<QList<int>>("popupCodes");  // the password asked again after event 1
    QTest::addColumn<QString>("box");            // the message id of the box; "" none
    QTest::addColumn<int>("boxHeight");
    QTest::addColumn<bool>("scanAgain");
    QTest::addColumn<bool>("enabledAfter");
    QTest::newRow("0 first progress") << 0 << QList<int>{} << "" << 0 << false << true;
    // Event 1 shows MSG0302 at height 180, then asks again; OK starts a new scan with "second" and
    // the page stays disabled.
    QTest::newRow("1 wrong password, new password")
        << 1 << QList<int>{kCloseOk} << "MSG0302" << 180 << true << false;
    // A cancelled second popup enables the page again and leaves "first" in the hand-over.
    QTest::newRow("1 wrong password, cancelled")
        << 1 << QList<int>{kCloseCancel} << "MSG0302" << 180 << false << true;
    // On this page event 3 shows no box; the device page test expects an error box for it.
    QTest::newRow("3 could not open") << 3 << QList<int>{} << "" << 0 << false << true;
    QTest::newRow("4 refused") << 4 << QList<int>{} << "MSG1210" << 200 << false << true;
  }
  void scanEvents() {
    QFETCH(int, code);
    QFETCH(QList<int>, popupCodes);
    QFETCH(QString, box);
    QFETCH(int, boxHeight);
    QFETCH(bool, scanAgain);
    QFETCH(bool, enabledAfter);
    BackupRig rig;
    rig.MakeAndInit();
    // Scan with no row set uses row 0, the encrypted newest backup, so one popup answer must be
    // queued.
    rig.dialogs.AnswerPassword(kCloseOk, u"first");
    rig.page->Scan();  // the newest backup, encrypted
    QVERIFY(!rig.page->IsEnabled());
    // Drops the record of the first scan's dialogs, so the counts below see only what OnScanEvent
    // opened.
    rig.dialogs.Clear();
    for (int popup : popupCodes) rig.dialogs.AnswerPassword(popup, u"second");
    // Queued for every row; rows that expect no box leave it unused.
    rig.dialogs.boxAnswers.push_back(kCloseOk);
    QSignalSpy scans(rig.page.get(), &CItunesBackupVrtWnd::startScanRequested);

    rig.page->OnScanEvent(code);

    QCOMPARE(rig.dialogs.Count(Ask::kPassword), int(popupCodes.size()));
    const auto boxes = rig.dialogs.Of(Ask::kBox);
    QCOMPARE(boxes.size(), size_t{box.isEmpty() ? 0u : 1u});
    if (!box.isEmpty()) {
      // The box comes before the password is asked again.
      QCOMPARE(rig.dialogs.calls.front().ask, Ask::kBox);
      QCOMPARE(boxes[0].kind, MessageBoxKind::kInformation);
      QCOMPARE(boxes[0].caption, QStringLiteral("Information"));
      QCOMPARE(boxes[0].text, MessageText(box.toStdString()));
      QVERIFY(!boxes[0].text.isEmpty());
      QCOMPARE(boxes[0].width, 550);
      QCOMPARE(boxes[0].height, boxHeight);
    }
    QCOMPARE(scans.size(), scanAgain ? 1 : 0);
    QVERIFY(rig.handOver.password == (scanAgain ? u"second" : u"first"));
    QCOMPARE(rig.page->IsEnabled(), enabledAfter);
    // With three rows in the list, BtnScan follows the page's enabled state. The empty-list test
    // below shows where the two differ.
    QCOMPARE(rig.page->ScanEnabled(), enabledAfter);
  }

  // A scan started from BtnSelDir while the list is empty: event 0 enables the page, but
  // BtnScan stays off.
  void firstProgressWithEmptyListKeepsScanOff() {
    BackupRig rig(std::vector<TestBackup>{});
    rig.MakeAndInit();
    // The chooser returns an older backup from `elsewhere`, while `root` stays empty.
    rig.dialogs.folderAnswers.push_back(WriteBackupFolder(rig.elsewhere, kOlder));
    rig.page->SelectFolder();
    // Starting the scan disables the page until the first event arrives.
    QVERIFY(!rig.page->IsEnabled());
    rig.page->OnScanEvent(kScanEventFirstProgress);
    QVERIFY(rig.page->IsEnabled());
    // Event 0 enables the page but does not turn BtnScan on, because SelectedRow is still -1.
    QVERIFY(!rig.page->ScanEnabled());
  }
};

}  // namespace

// Runs every private slot of ItunesBackupTest with the given command line. qExec returns 0 only
// when no test failed.
int RunItunesBackupTests(int argc, char** argv) {
  ItunesBackupTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "itunes_backup_vrt_wnd_test.moc"
