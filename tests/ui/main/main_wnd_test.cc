// The main window over a synthetic backup root, without a screen: the source choice, the
// backup list, a whole scan started from the list, the scan events' boxes, the caption
// buttons, keys the window swallows, language texts applied by object name, and the way a
// second start reaches the first.
#include <QAbstractItemView>
#include <QLabel>
#include <QLocalServer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "backup/backup_reader.h"
#include "core/app_services.h"
#include "core/language_settings.h"
#include "device/device_connection.h"
#include "scan/scan_observer.h"
#include "support/sample_backup.h"
#include "ui/main/instance_channel.h"
#include "ui/main/main_wnd.h"
#include "ui/main/main_wnd_logic.h"
#include "ui/pages/itunes_backup_vrt_wnd.h"
#include "ui/pages/scan_vrt_wnd.h"
#include "ui/ui_dialogs.h"

namespace fs = std::filesystem;
using namespace salvora;
using namespace salvora::ui;

namespace {

// Records every question and answers from a queue (OK when the queue is empty).
class ScriptedDialogs : public IUiDialogs {
 public:
  // One recorded message box. The caption and the size are not kept.
  struct Box {
    MessageBoxKind kind;
    QString text;
  };
  int ShowMessageBox(MessageBoxKind kind, const QString&, const QString& text, int, int) override {
    boxes.push_back({kind, text});
    return Next();
  }
  // Always writes the password "secret", even when the scripted answer is a cancel.
  int AskPassword(int, int, int, std::u16string& password) override {
    ++passwordAsks;
    password = u"secret";
    return Next();
  }
  // Folder choice is always cancelled, and URLs are dropped, so no test here reaches the desktop.
  std::optional<fs::path> ChooseFolder(const QString&) override { return std::nullopt; }
  void OpenUrl(const QString&) override {}

  std::vector<Box> boxes;
  // Answers are consumed front first, one per question.
  std::deque<int> answers;
  int passwordAsks = 0;

 private:
  // An empty queue answers kCloseOk. A test that expects OK therefore needs to queue nothing.
  int Next() {
    if (answers.empty()) return kCloseOk;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// Binary mode writes the text byte for byte, with no newline translation.
void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// Returns "<missing>" when no such label exists, so a missing label can be told apart from a label
// with empty text.
QString Text(QWidget* root, const char* name) {
  auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
  return label == nullptr ? QStringLiteral("<missing>") : label->text();
}

}  // namespace

// The fixture keeps one temporary folder, one sample backup with its reader, one scripted dialogs
// object and one device connection for all slots. Each window made by MakeWindow borrows them by
// pointer.
class MainWndTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void startsOnTheDeviceSource();
  void choosingTheSourceSwitchesPagesAndColours();
  void captionButtonsFollowTheWindowState();
  void enterAndEscapeAreSwallowed();
  void scanStartedFromTheListRunsToTheScanPage();
  void scanEventsShowTheirBoxes();
  void languageTextsArePlainAndFollowAChange();
  void instanceChannelCarriesTheFolder();
  void secondStartRaisesTheFirstAndEndsWithZero();

 private:
  std::unique_ptr<CMainWnd> MakeWindow();

  // Holds the data, cache, runtime and program folders and the backup root. All of it is removed
  // when the fixture is destroyed.
  QTemporaryDir temp_;
  fs::path root_;
  fs::path backup_;
  std::unique_ptr<BackupReader> reader_;
  // Shared by every window. MakeWindow clears it, so each test sees only its own boxes.
  ScriptedDialogs dialogs_;
  DeviceConnection connection_;
};

void MainWndTest::initTestCase() {
  QVERIFY(temp_.isValid());
  const fs::path base = temp_.path().toStdString();
  // Everything the program writes for the user goes below the test's folder.
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString((base / "data").string()));
  qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((base / "cache").string()));
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((base / "run").string()));
  fs::create_directories(base / "run");
  // Qt expects XDG_RUNTIME_DIR to have mode 0700 and warns otherwise. replace sets exactly owner
  // read, write and execute.
  fs::permissions(base / "run", fs::perms::owner_all, fs::perm_options::replace);

  // The program folder: the real English and German texts, and a hostile language.
  const fs::path app = base / "app";
  fs::create_directories(app / "Languages");
  WriteText(app / "config.ini",
            "[DefaultLanguage]\nDefault=English\n[Languages]\nEnglish=English\n"
            "German=Deutsch\nHostile=Hostile\n");
  for (const char* language : {"English.ini", "German.ini"}) {
    // The real English and German texts are copied from the build's program folder, so the
    // expected texts follow the product's files.
    fs::copy_file(fs::path(SALVORA_BIN_DIR) / "Languages" / language, app / "Languages" / language);
  }
  // The hostile language defines only these MainWnd texts and MSG0201. Every other text looked up
  // while it is active comes back empty.
  WriteText(app / "Languages" / "Hostile.ini",
            "[MainWnd]\nTxtIosDevice1=%s%n%x\nTxtIosDevice2=<b>bold</b><img src=x>\n"
            "TxtBackupFile1=A & B\n[Messages]\nMSG0201=x\n");
  // This must come before the first LanguageSettings::Get, so that the settings load this folder's
  // config.ini and start in English.
  SetAppDirForTesting(app.string() + "/");
  QCOMPARE(LanguageSettings::Get().CurrentLanguage(), std::string("English"));

  root_ = base / "root";
  backup_ = root_ / "0123456789abcdef0123456789abcdef01234567";
  sample::SampleOptions options;
  // The tiny preset keeps the later full scan short.
  QVERIFY(sample::PresetOptions("tiny", options));
  sample::SampleReport report;
  // WriteSampleBackup returns 0 on success.
  QCOMPARE(sample::WriteSampleBackup(backup_, options, report), 0);
  BackupReaderFolders folders;
  folders.backupRoot = root_;
  folders.scratchRoot = base / "scratch";
  folders.programFolder = fs::path(SALVORA_BIN_DIR);
  // The reader lists the backups below root_, and there is exactly one: backup_.
  reader_ = std::make_unique<BackupReader>(folders);
}

// Makes a fresh window that borrows the fixture's reader, connection and dialogs. Device polling
// is not started, so the tests drive the window directly.
std::unique_ptr<CMainWnd> MainWndTest::MakeWindow() {
  MainWndServices services;
  services.reader = reader_.get();
  services.device = &connection_;
  services.startDevicePolling = false;
  services.dialogs = &dialogs_;
  dialogs_.boxes.clear();
  dialogs_.answers.clear();
  return std::make_unique<CMainWnd>(services);
}

void MainWndTest::startsOnTheDeviceSource() {
  auto window = MakeWindow();
  QCOMPARE(window->windowTitle(), QStringLiteral("Free Salvora"));
  QCOMPARE(window->minimumSize(), QSize(1000, 650));
  QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  auto* option = window->findChild<QPushButton*>(QStringLiteral("OptIosDevice"));
  QVERIFY(option != nullptr && option->isChecked());
  // Both stacks start on page 0: the device source, and the start page rather than the scan page.
  QCOMPARE(window->findChild<QStackedWidget*>(QStringLiteral("TabPage"))->currentIndex(), 0);
  QCOMPARE(window->findChild<QStackedWidget*>(QStringLiteral("MainTabPage"))->currentIndex(), 0);
  QCOMPARE(Text(window.get(), "LblProductName"), QStringLiteral("Salvora"));
  // Every button can be named by a screen reader.
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    // The object name is the failure message, so a nameless button can be found.
    QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->objectName()));
  }
}

void MainWndTest::choosingTheSourceSwitchesPagesAndColours() {
  auto window = MakeWindow();
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  auto* tabPage = window->findChild<QStackedWidget*>(QStringLiteral("TabPage"));
  auto* device = window->findChild<QPushButton*>(QStringLiteral("OptIosDevice"));
  auto* backup = window->findChild<QPushButton*>(QStringLiteral("OptBackupFile"));
  auto* title = window->findChild<QLabel*>(QStringLiteral("TxtBackupFile1"));
  // The backup option's title is black while the device source is chosen, and white once the
  // backup source is chosen.
  QVERIFY(title->styleSheet().contains(QStringLiteral("#000000")));

  QTest::mouseClick(backup, Qt::LeftButton);
  QCOMPARE(tabPage->currentIndex(), 1);
  QVERIFY(!device->isChecked());
  QVERIFY(title->styleSheet().contains(QStringLiteral("#FFFFFF")));
  // The backup list lists the root's backup and lets the scan start.
  auto* list = window->findChild<QAbstractItemView*>(QStringLiteral("BackupFileList"));
  QVERIFY(list != nullptr);
  // One row, because the root holds exactly one backup.
  QCOMPARE(list->model()->rowCount(), 1);
  QVERIFY(window->findChild<QPushButton*>(QStringLiteral("BtnScan"))->isEnabled());

  // By keyboard: Space on the focused option chooses it.
  device->setFocus();
  QTest::keyClick(device, Qt::Key_Space);
  QCOMPARE(tabPage->currentIndex(), 0);
  // The logic's source changes as well as the page.
  QCOMPARE(window->logic().source(), int(CMainWndLogic::kSourceDevice));
}

void MainWndTest::captionButtonsFollowTheWindowState() {
  auto window = MakeWindow();
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  auto* max = window->findChild<QPushButton*>(QStringLiteral("maxbtn"));
  auto* restore = window->findChild<QPushButton*>(QStringLiteral("restorebtn"));
  QVERIFY(max->isVisible());
  QVERIFY(!restore->isVisible());
  // Maximising goes through the window system, so QTRY polls until the state and the button swap
  // arrive.
  QTest::mouseClick(max, Qt::LeftButton);
  QTRY_VERIFY(window->isMaximized());
  QTRY_VERIFY(restore->isVisible());
  QVERIFY(!max->isVisible());
  QTest::mouseClick(restore, Qt::LeftButton);
  QTRY_VERIFY(!window->isMaximized());
  QTRY_VERIFY(max->isVisible());
  QVERIFY(!restore->isVisible());
}

void MainWndTest::enterAndEscapeAreSwallowed() {
  auto window = MakeWindow();
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  window->setFocus();
  // Escape, Return and Enter on the focused window must not close it, open a box or start a scan.
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    QTest::keyClick(window.get(), key);
  }
  QVERIFY(window->isVisible());
  QVERIFY(dialogs_.boxes.empty());
  QCOMPARE(window->scanPage().state(), CScanVrtWnd::State::kIdle);
}

void MainWndTest::scanStartedFromTheListRunsToTheScanPage() {
  auto window = MakeWindow();
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  window->logic().ChooseSource(CMainWndLogic::kSourceBackup);
  auto* list = window->findChild<QAbstractItemView*>(QStringLiteral("BackupFileList"));
  QTRY_VERIFY(list->isVisible());
  // Waits for the list's first layout, so that visualRect gives the row's real place.
  QTest::qWait(50);  // the page's first layout
  const QModelIndex first = list->model()->index(0, 0);
  // A double click on the row acts as the scan button.
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).center());
  auto* mainTab = window->findChild<QStackedWidget*>(QStringLiteral("MainTabPage"));
  // The whole scan of the sample backup runs, with a 60-second limit.
  QTRY_COMPARE_WITH_TIMEOUT(window->scanPage().state(), CScanVrtWnd::State::kFinished, 60000);
  QCOMPARE(mainTab->currentIndex(), 1);
  QVERIFY(window->scanPage().Count(CategoryId::Messages) > 0);
  QVERIFY(window->backupPage().IsEnabled());
  QVERIFY(dialogs_.boxes.empty());
  // Home asks before it clears the results, then shows the start page again.
  auto* home = window->findChild<QPushButton*>(QStringLiteral("BtnHome"));
  QVERIFY(home != nullptr && home->isVisible());
  // The dialogs' queue is empty, so the question is answered OK and the results are cleared.
  QTest::mouseClick(home, Qt::LeftButton);
  QCOMPARE(dialogs_.boxes.size(), size_t{1});
  QCOMPARE(dialogs_.boxes.back().text,
           QString::fromUtf16(LanguageSettings::Get().Text("Messages", "MSG0510").c_str()));
  QCOMPARE(mainTab->currentIndex(), 0);
  QCOMPARE(window->scanPage().state(), CScanVrtWnd::State::kIdle);
}

void MainWndTest::scanEventsShowTheirBoxes() {
  auto window = MakeWindow();
  window->logic().ChooseSource(CMainWndLogic::kSourceBackup);
  // Event 4 of a backup scan: "MSG1210", and the page is usable again.
  window->logic().HandleMessage(WM_SCAN_EVENT, kScanEventOpenRefused);
  QCOMPARE(dialogs_.boxes.size(), size_t{1});
  QCOMPARE(dialogs_.boxes[0].kind, MessageBoxKind::kInformation);
  QVERIFY(window->backupPage().IsEnabled());
  // Event 3: the error box with its two characters "\n" made a line break.
  window->logic().HandleMessage(WM_SCAN_EVENT, kScanEventError);
  QCOMPARE(dialogs_.boxes.size(), size_t{2});
  QCOMPARE(dialogs_.boxes[1].kind, MessageBoxKind::kError);
  // A literal backslash-n from the language file must not survive, and a real newline must be
  // present.
  QVERIFY(!dialogs_.boxes[1].text.contains(QStringLiteral("\\n")));
  QVERIFY(dialogs_.boxes[1].text.contains(QLatin1Char('\n')));
  // After the error the main stack stays on the start page.
  QCOMPARE(window->findChild<QStackedWidget*>(QStringLiteral("MainTabPage"))->currentIndex(), 0);
}

void MainWndTest::languageTextsArePlainAndFollowAChange() {
  auto window = MakeWindow();
  // SetLanguage returns 0 on success. The window only redraws its texts when the posted
  // WM_LANGUAGE_CHANGED event is delivered, hence the processEvents.
  QCOMPARE(LanguageSettings::Get().SetLanguage("Hostile"), 0);
  QCoreApplication::postEvent(window.get(), new CMainWndEvent(WM_LANGUAGE_CHANGED, 0));
  QCoreApplication::processEvents();
  auto* title = window->findChild<QLabel*>(QStringLiteral("TxtIosDevice1"));
  // Format directives, markup and ampersands come through unchanged, and the label's text format
  // is PlainText.
  QCOMPARE(title->text(), QStringLiteral("%s%n%x"));
  QCOMPARE(title->textFormat(), Qt::PlainText);
  QCOMPARE(Text(window.get(), "TxtIosDevice2"), QStringLiteral("<b>bold</b><img src=x>"));
  QCOMPARE(Text(window.get(), "TxtBackupFile1"), QStringLiteral("A & B"));
  // A message id the language lacks gives an empty text.
  QCOMPARE(Text(window.get(), "LblProductName"), QString());

  QCOMPARE(LanguageSettings::Get().SetLanguage("German"), 0);
  QCoreApplication::postEvent(window.get(), new CMainWndEvent(WM_LANGUAGE_CHANGED, 0));
  QCoreApplication::processEvents();
  // German is compared with the loaded text, not a literal, and must not be empty.
  QCOMPARE(title->text(),
           QString::fromUtf16(LanguageSettings::Get().Text("MainWnd", "TxtIosDevice1").c_str()));
  QVERIFY(!title->text().isEmpty());
  // English is restored so that tests run after this one see the default texts.
  QCOMPARE(LanguageSettings::Get().SetLanguage("English"), 0);
}

void MainWndTest::instanceChannelCarriesTheFolder() {
  const QString path = temp_.filePath(QStringLiteral("channel.sock"));
  CInstanceChannel channel;
  // The socket lives in the fixture's folder, so it is removed with it.
  QVERIFY(channel.Listen(path));
  QSignalSpy spy(&channel, &CInstanceChannel::activationRequested);
  // The second start blocks on its socket, so it runs beside this thread's event loop.
  bool answered = false;
  // The thread only writes `answered`, and reads it after the join.
  std::thread second([&] {
    answered = CInstanceChannel::SendToRunning(path, QStringLiteral("/backups/one"), 5000);
  });
  // QTRY spins this thread's event loop, so the channel can accept the connection and emit
  // activationRequested with the folder.
  QTRY_COMPARE(spy.count(), 1);
  second.join();
  QVERIFY(answered);
  QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("/backups/one"));
  // Nobody listening: the second start is told so at once.
  QVERIFY(!CInstanceChannel::SendToRunning(temp_.filePath(QStringLiteral("none.sock")), {}, 500));
}

void MainWndTest::secondStartRaisesTheFirstAndEndsWithZero() {
  const QString program = QStringLiteral(SALVORA_BIN_DIR "/salvora");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The offscreen platform lets both child processes run without a screen.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QProcess first;
  first.setProcessEnvironment(env);
  first.start(program, {});
  QVERIFY(first.waitForStarted());
  // The first start listens on the socket derived from the program's fixed instance name. Its
  // appearance shows the first start is ready, and it is given up to 20 seconds.
  const QString socket =
      CInstanceChannel::SocketPathFor("Global\\Tarnwick_iOS_Recovery_2021_For_Windows");
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 20000);

  QProcess second;
  second.setProcessEnvironment(env);
  // The second start passes the backup folder. It must end normally with code 0, while the first
  // is still running.
  second.start(program, {QString::fromStdString(backup_.string())});
  QVERIFY(second.waitForFinished(20000));
  QCOMPARE(second.exitStatus(), QProcess::NormalExit);
  QCOMPARE(second.exitCode(), 0);
  QCOMPARE(first.state(), QProcess::Running);
  // The first start is killed and reaped so it does not outlive the test.
  first.kill();
  first.waitForFinished();
}

// QTEST_MAIN creates the application and runs initTestCase before the other private slots, in
// their declaration order.
QTEST_MAIN(MainWndTest)
#include "main_wnd_test.moc"
