// The device page's logic against the scripted phone of the device tests: the three states
// as the poll finds them, the device label, unplugging (also while a backup job runs and in
// the middle of a connect), the password popup of a phone that encrypts its backups with the
// phone's answer to turning encryption off, and the error box of scan event 3.
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/abort_counter.h"
#include "device/device_connection.h"
#include "device/device_log.h"
#include "device/fake_device.h"
#include "scan/scan_observer.h"
#include "ui/language_apply.h"
#include "ui/pages/ios_device_vrt_wnd.h"
#include "ui/pages/page_test_support.h"
#include "ui/pages/pages_tests.h"
#include "ui/pages/scripted_dialogs.h"

using namespace salvora;
using namespace salvora::ui;
using namespace salvora::ui::testing;
using salvora::testing::FakeDevice;
using salvora::testing::FakeDeviceProxy;
using Ask = ScriptedDialogs::Ask;

namespace {

// One page over one connection and one scripted phone, with the device access counted.
struct DeviceRig {
  DeviceRig() {
    connection.emptyReceiveWait = std::chrono::milliseconds(0);
    connection.syncLockRetryWait = std::chrono::milliseconds(0);
    device.SetLockdownValues(DeviceValues("17.2", "Ann's iPhone", "iPhone"));
    CIosDeviceVrtWnd::DeviceAccess access;
    access.isAppleSupportInstalled = [this] { return supportInstalled; };
    access.connect = [this](DeviceConnection& c, uint8_t& willEncrypt) {
      ++connects;
      // Nothing attached: the service lists no device.
      if (!device.IsDevicePresent()) return -1;
      if (beforeConnect) beforeConnect();
      return c.ConnectThrough(std::make_unique<FakeDeviceProxy>(device), willEncrypt);
    };
    access.waitStep = [this] {
      ++waitSteps;
      abortSeenWhileWaiting = BackupAbortCounter().load() > 0;
      if (onWaitStep) onWaitStep();
    };
    access.maxWaitSteps = 3;
    page = std::make_unique<CIosDeviceVrtWnd>(dialogs, handOver, connection, std::move(access));
  }
  ~DeviceRig() {
    page.reset();
    connection.Disconnect();
  }

  // A connected phone on page 2.
  void ConnectNow() {
    page->Init();
    page->Tick();
  }

  bool supportInstalled = true;
  int connects = 0;
  int waitSteps = 0;
  bool abortSeenWhileWaiting = false;
  std::function<void()> beforeConnect;
  std::function<void()> onWaitStep;
  FakeDevice device;
  DeviceConnection connection;
  ScriptedDialogs dialogs;
  ScanHandOver handOver;
  std::unique_ptr<CIosDeviceVrtWnd> page;
};

class IosDeviceTest : public QObject {
  Q_OBJECT
 private slots:
  // The phone's diagnostic lines (a refused password, ...) stay out of the test's output.
  void initTestCase() {
    SetDeviceLogSink([](const std::string&) {});
  }
  void cleanupTestCase() { SetDeviceLogSink(nullptr); }
  void init() { BackupAbortCounter().store(0); }
  void cleanup() { BackupAbortCounter().store(0); }

  void initChecksSupportAndStartsPolling_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<int>("page");
    QTest::newRow("software present: ask for a device") << true << 1;
    QTest::newRow("software missing") << false << 0;
  }
  void initChecksSupportAndStartsPolling() {
    QFETCH(bool, installed);
    QFETCH(int, page);
    DeviceRig rig;
    rig.supportInstalled = installed;
    rig.page->Init();
    QCOMPARE(rig.page->PageIndex(), page);
    QVERIFY(rig.page->PollTimer().isActive());
    QCOMPARE(rig.page->PollTimer().interval(), 1000);
    QCOMPARE(rig.connects, 0);  // the first look at the device is the first tick's
  }

  // The page follows the phone: found, kept while present, lost, found again; and the
  // software check comes before everything.
  void pollFollowsTheDevice() {
    DeviceRig rig;
    QSignalSpy pages(rig.page.get(), &CIosDeviceVrtWnd::pageChanged);
    rig.device.SetPresent(false);
    rig.page->Init();
    rig.page->Tick();
    QCOMPARE(rig.page->PageIndex(), int(CIosDeviceVrtWnd::kPageNoDevice));
    QVERIFY(!rig.connection.IsConnected());

    rig.device.SetPresent(true);
    rig.page->Tick();
    QCOMPARE(rig.page->PageIndex(), int(CIosDeviceVrtWnd::kPageConnected));
    QCOMPARE(rig.page->DeviceInfoText(), QStringLiteral("Ann's iPhone(iPhone 17.2)"));
    QVERIFY(rig.connection.IsConnected());
    QCOMPARE(rig.connects, 2);

    // Still attached: no new detection.
    rig.page->Tick();
    rig.page->Tick();
    QCOMPARE(rig.connects, 2);
    QCOMPARE(rig.page->PageIndex(), int(CIosDeviceVrtWnd::kPageConnected));

    // Unplugged: the next tick lets go of the connection and asks for a device.
    rig.device.SetPresent(false);
    rig.page->Tick();
    QCOMPARE(rig.page->PageIndex(), int(CIosDeviceVrtWnd::kPageNoDevice));
    QVERIFY(!rig.connection.IsConnected());
    QVERIFY(BackupAbortCounter().load() > 0);  // a backup job of the old device would stop

    // Plugged in again.
    rig.device.SetPresent(true);
    rig.page->Tick();
    QCOMPARE(rig.page->PageIndex(), int(CIosDeviceVrtWnd::kPageConnected));

    // The software went away: page 0 without touching the device.
    const int connects = rig.connects;
    rig.supportInstalled = false;
    rig.device.SetPresent(false);
    rig.page->Tick();
    QCOMPARE(rig.page->PageIndex(), int(CIosDeviceVrtWnd::kPageSupportMissing));
    QCOMPARE(rig.connects, connects);

    QList<int> seen;
    for (const QList<QVariant>& signal : pages) seen << signal.at(0).toInt();
    QCOMPARE(seen, (QList<int>{1, 2, 1, 2, 0}));
  }

  void deviceLabel_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("deviceClass");
    QTest::addColumn<QString>("label");
    QTest::newRow("name, class and version") << "9.3.2" << QByteArray("Ann's iPhone") << "iPhone"
                                             << "Ann's iPhone(iPhone 9.3.2)";
    QTest::newRow("no version: no blank") << "" << QByteArray("Pad") << "iPad"
                                          << "Pad(iPad)";
    QTest::newRow("bytes that are not UTF-8") << "12.1" << QByteArray("Ann\xff") << "iPhone"
                                              << QString::fromUtf8("Ann\xEF\xBF\xBD(iPhone 12.1)");
    QTest::newRow("other scripts") << "17.2" << QByteArray("Лена's 電話") << "iPhone"
                                   << QString::fromUtf8("Лена's 電話(iPhone 17.2)");
    QTest::newRow("markup is text") << "17.2" << QByteArray("<b>Bob</b>") << "iPhone"
                                    << "<b>Bob</b>(iPhone 17.2)";
    QTest::newRow("the device told nothing") << "" << QByteArray() << ""
                                             << "";
  }
  void deviceLabel() {
    QFETCH(QString, version);
    QFETCH(QByteArray, name);
    QFETCH(QString, deviceClass);
    QFETCH(QString, label);
    DeviceRig rig;
    rig.device.SetLockdownValues(
        DeviceValues(version.toStdString(), name.toStdString(), deviceClass.toStdString()));
    QSignalSpy infos(rig.page.get(), &CIosDeviceVrtWnd::deviceInfoChanged);
    rig.ConnectNow();
    QCOMPARE(rig.page->PageIndex(), int(CIosDeviceVrtWnd::kPageConnected));
    QCOMPARE(rig.page->DeviceInfoText(), label);
    if (!label.isEmpty()) QCOMPARE(infos.last().at(0).toString(), label);
  }

  // A job that still runs on the old connection is asked to stop and waited for before the
  // connection is closed; a job that never stops does not hold the window for good.
  void unplugWaitsForARunningBackupJob_data() {
    QTest::addColumn<int>("stepsUntilIdle");  // -1: the job never stops
    QTest::addColumn<int>("waitSteps");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("stillConnected");
    QTest::newRow("idle already") << 0 << 0 << 1 << false;
    QTest::newRow("the job stops after two seconds") << 2 << 2 << 1 << false;
    QTest::newRow("the job does not stop: the tick gives up") << -1 << 3 << 2 << true;
  }
  void unplugWaitsForARunningBackupJob() {
    QFETCH(int, stepsUntilIdle);
    QFETCH(int, waitSteps);
    QFETCH(int, page);
    QFETCH(bool, stillConnected);
    DeviceRig rig;
    rig.ConnectNow();
    QVERIFY(rig.connection.IsConnected());
    rig.connection.isIdle = stepsUntilIdle == 0 ? 1 : 0;
    rig.onWaitStep = [&rig, stepsUntilIdle] {
      if (rig.waitSteps == stepsUntilIdle) rig.connection.isIdle = 1;
    };
    rig.device.SetPresent(false);
    rig.page->Tick();
    QCOMPARE(rig.waitSteps, waitSteps);
    if (waitSteps > 0) QVERIFY(rig.abortSeenWhileWaiting);
    QCOMPARE(rig.page->PageIndex(), page);
    QCOMPARE(rig.connection.IsConnected(), stillConnected);
    QVERIFY(!rig.page->IsEncrypted());

    // Once the job has ended, the next tick finishes the switch.
    rig.connection.isIdle = 1;
    rig.page->Tick();
    QCOMPARE(rig.page->PageIndex(), int(CIosDeviceVrtWnd::kPageNoDevice));
    QVERIFY(!rig.connection.IsConnected());
  }

  // The phone goes while it is being connected: the connect fails or leaves a connection
  // to a phone that is gone; either way the page asks for a device by the next tick.
  void unplugDuringConnect_data() {
    QTest::addColumn<bool>("lockRefused");
    QTest::newRow("the sync lock fails") << true;
    QTest::newRow("the phone answers nothing more") << false;
  }
  void unplugDuringConnect() {
    QFETCH(bool, lockRefused);
    DeviceRig rig;
    if (lockRefused) {
      rig.device.SetLockAnswers({AFC_E_PERM_DENIED});
    } else {
      rig.beforeConnect = [&rig] { rig.device.SetPresent(false); };
    }
    rig.ConnectNow();
    rig.beforeConnect = nullptr;
    if (!lockRefused) rig.page->Tick();
    QCOMPARE(rig.page->PageIndex(), int(CIosDeviceVrtWnd::kPageNoDevice));
    QCOMPARE(rig.dialogs.calls.size(), size_t{0});
  }

  void scanWithoutEncryptionStartsAtOnce() {
    DeviceRig rig;
    rig.ConnectNow();
    QVERIFY(!rig.page->IsEncrypted());
    rig.handOver.password = u"kept";
    QSignalSpy scans(rig.page.get(), &CIosDeviceVrtWnd::startScanRequested);
    rig.page->Scan();
    QCOMPARE(scans.size(), 1);
    QCOMPARE(scans.at(0).at(0).toInt(), int(ScanSourceDevice));
    QVERIFY(rig.dialogs.calls.empty());
    QVERIFY(rig.handOver.password == u"kept");
  }

  // A phone that encrypts its backups: the password turns its encryption off through the
  // phone's answer to "ChangePassword".
  void scanEncryptedDevice_data() {
    QTest::addColumn<int>("popupAnswer");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("scan");
    QTest::addColumn<bool>("wrongPasswordBox");
    QTest::addColumn<bool>("askedThePhone");
    QTest::newRow("right password") << kCloseOk << "secret" << true << false << true;
    QTest::newRow("wrong password") << kCloseOk << "guess" << false << true << true;
    QTest::newRow("empty password") << kCloseOk << "" << false << true << false;
    QTest::newRow("cancel") << kCloseCancel << "" << false << false << false;
  }
  void scanEncryptedDevice() {
    QFETCH(int, popupAnswer);
    QFETCH(QString, password);
    QFETCH(bool, scan);
    QFETCH(bool, wrongPasswordBox);
    QFETCH(bool, askedThePhone);
    DeviceRig rig;
    rig.device.SetBackupPassword("secret");
    rig.ConnectNow();
    QVERIFY(rig.page->IsEncrypted());
    rig.handOver.password = u"before";
    rig.dialogs.AnswerPassword(popupAnswer, password.toStdU16String());
    rig.dialogs.boxAnswers.push_back(kCloseOk);
    QSignalSpy scans(rig.page.get(), &CIosDeviceVrtWnd::startScanRequested);

    rig.page->Scan();

    const auto asks = rig.dialogs.Of(Ask::kPassword);
    QCOMPARE(asks.size(), size_t{1});
    QCOMPARE(asks[0].mode, 0);
    QCOMPARE(asks[0].width, 550);
    QCOMPARE(asks[0].height, 200);
    QCOMPARE(scans.size(), scan ? 1 : 0);
    if (scan) QCOMPARE(scans.at(0).at(0).toInt(), int(ScanSourceDevice));
    bool sentChangePassword = false;
    for (const auto& message : rig.device.messages) {
      sentChangePassword = sentChangePassword || message.name == "ChangePassword";
    }
    QCOMPARE(sentChangePassword, askedThePhone);
    // The phone's encryption is off exactly when the scan starts.
    QCOMPARE(rig.device.backupPassword().empty(), scan);
    QCOMPARE(rig.connection.willEncrypt.load() == 0, scan);
    QVERIFY(rig.handOver.password == (scan ? password.toStdU16String() : u"before"));

    const auto boxes = rig.dialogs.Of(Ask::kBox);
    QCOMPARE(boxes.size(), size_t{wrongPasswordBox ? 1u : 0u});
    if (wrongPasswordBox) {
      QCOMPARE(boxes[0].kind, MessageBoxKind::kInformation);
      QCOMPARE(boxes[0].caption, QStringLiteral("Information"));
      QCOMPARE(boxes[0].text, MessageText("MSG0302"));
      QVERIFY(!boxes[0].text.isEmpty());
      QCOMPARE(boxes[0].width, 550);
      QCOMPARE(boxes[0].height, 200);
    }
  }

  void retryAndDownloadLink() {
    DeviceRig rig;
    rig.supportInstalled = false;
    rig.page->Init();
    QCOMPARE(rig.page->PageIndex(), 0);
    rig.page->Retry();
    QCOMPARE(rig.page->PageIndex(), 0);
    rig.supportInstalled = true;
    rig.page->Retry();
    QCOMPARE(rig.page->PageIndex(), 1);
    QCOMPARE(rig.connects, 0);

    rig.page->OpenAppleUrl();
    const auto urls = rig.dialogs.Of(Ask::kUrl);
    QCOMPARE(urls.size(), size_t{1});
    QVERIFY(urls[0].text.startsWith(QLatin1String("https://")));
  }

  void scanEvents_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("errorBox");
    QTest::newRow("0 first progress") << 0 << false;
    QTest::newRow("1 wrong password (the backup page's)") << 1 << false;
    QTest::newRow("3 could not open") << 3 << true;
    QTest::newRow("4 refused (the backup page's)") << 4 << false;
  }
  void scanEvents() {
    QFETCH(int, code);
    QFETCH(bool, errorBox);
    DeviceRig rig;
    rig.dialogs.boxAnswers.push_back(kCloseOk);
    rig.page->OnScanEvent(code);
    const auto boxes = rig.dialogs.Of(Ask::kBox);
    QCOMPARE(boxes.size(), size_t{errorBox ? 1u : 0u});
    if (!errorBox) return;
    QCOMPARE(boxes[0].kind, MessageBoxKind::kError);
    QCOMPARE(boxes[0].caption, QStringLiteral("Error"));
    QCOMPARE(boxes[0].width, 600);
    QCOMPARE(boxes[0].height, 200);
    // The language file writes its line break as the two characters "\n".
    const QString stored = MessageText("MSG0201");
    QVERIFY(stored.contains(QLatin1String("\\n")));
    QVERIFY(!boxes[0].text.contains(QLatin1String("\\n")));
    QCOMPARE(boxes[0].text, QString(stored).replace(QLatin1String("\\n"), QLatin1String("\n")));
  }
};

}  // namespace

int RunIosDeviceTests(int argc, char** argv) {
  IosDeviceTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ios_device_vrt_wnd_test.moc"
