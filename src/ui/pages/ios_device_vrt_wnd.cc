#include "ui/pages/ios_device_vrt_wnd.h"

#include <chrono>
#include <thread>

#include "core/abort_counter.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "device/backup_job.h"
#include "device/device_connection.h"
#include "scan/scan_observer.h"
#include "ui/language_apply.h"
#include "ui/qt_text.h"

namespace salvora::ui {
namespace {

// The popup's and the boxes' sizes.
constexpr int kPasswordWidth = 550;
constexpr int kPasswordHeight = 200;
constexpr int kErrorWidth = 600;
constexpr int kErrorHeight = 200;

// The password popup's mode for a device that encrypts its backups.
constexpr int kPasswordModeDevice = 0;

IosDeviceAccess WithDefaults(IosDeviceAccess access) {
  if (!access.isAppleSupportInstalled) {
    access.isAppleSupportInstalled = [] { return DeviceConnection::IsAppleSupportInstalled(); };
  }
  if (!access.connect) {
    access.connect = [](DeviceConnection& connection, uint8_t& willEncrypt) {
      return connection.Connect(willEncrypt);
    };
  }
  if (!access.turnOffEncryption) {
    access.turnOffEncryption = [](DeviceConnection& connection, const std::string& password) {
      return TurnOffBackupEncryption(connection, password);
    };
  }
  if (!access.waitStep) {
    access.waitStep = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
  }
  return access;
}

// The language files write a line break in a message as the two characters "\n".
QString WithLineBreaks(QString text) {
  text.replace(QLatin1String("\\n"), QLatin1String("\n"));
  return text;
}

}  // namespace

const QString& CIosDeviceVrtWnd::AppleSupportUrl() {
#ifdef _WIN32
  static const QString url = QStringLiteral("https://support.apple.com/downloads/itunes");
#else
  // Elsewhere the phone is reached through the usbmuxd service.
  static const QString url = QStringLiteral("https://libimobiledevice.org/");
#endif
  return url;
}

CIosDeviceVrtWnd::CIosDeviceVrtWnd(IUiDialogs& dialogs, ScanHandOver& handOver,
                                   DeviceConnection& connection, DeviceAccess access,
                                   QObject* parent)
    : QObject(parent),
      dialogs_(dialogs),
      handOver_(handOver),
      connection_(connection),
      access_(WithDefaults(std::move(access))) {
  timer_.setInterval(kPollIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &CIosDeviceVrtWnd::Tick);
}

CIosDeviceVrtWnd::~CIosDeviceVrtWnd() { timer_.stop(); }

void CIosDeviceVrtWnd::Init() {
  ShowPage(access_.isAppleSupportInstalled() ? kPageNoDevice : kPageSupportMissing);
  timer_.start();
}

void CIosDeviceVrtWnd::Tick() {
  if (!access_.isAppleSupportInstalled()) {
    ShowPage(kPageSupportMissing);
    return;
  }
  if (connection_.IsConnected() && connection_.IsDevicePresent()) return;

  // The device we had is gone (or there was none): whatever backup job still uses the old
  // connection must stop before the connection is closed under it.
  encrypted_ = false;
  if (!WaitForIdle()) return;

  connection_.Disconnect();
  uint8_t willEncrypt = 0;
  if (access_.connect(connection_, willEncrypt) != kOk) {
    ShowPage(kPageNoDevice);
    return;
  }
  encrypted_ = willEncrypt != 0;

  // The getters answer from the values Connect read; a device that said nothing leaves them
  // empty, and then the label stays empty instead of showing a bare "()".
  std::string name;
  std::string deviceClass;
  std::string version;
  (void)connection_.GetDeviceName(name);
  (void)connection_.GetDeviceClass(deviceClass);
  (void)connection_.GetProductVersion(version);
  QString info;
  if (!name.empty() || !deviceClass.empty() || !version.empty()) {
    info = Utf8ToQString(name) + QLatin1Char('(') + Utf8ToQString(deviceClass);
    if (!version.empty()) info += QLatin1Char(' ') + Utf8ToQString(version);
    info += QLatin1Char(')');
  }
  SetDeviceInfo(info);
  ShowPage(kPageConnected);
}

bool CIosDeviceVrtWnd::WaitForIdle() {
  for (int step = 0;; ++step) {
    // A job's message loop resets the counter when it starts, so it is raised again at every
    // step: a job that has just begun its next loop is stopped as well.
    BackupAbortCounter().fetch_add(1);
    if (connection_.isIdle.load() != 0) return true;
    if (step >= access_.maxWaitSteps) return false;
    access_.waitStep();
  }
}

void CIosDeviceVrtWnd::Scan() {
  if (!encrypted_) {
    emit startScanRequested(ScanSourceDevice);
    return;
  }
  std::u16string password;
  if (dialogs_.AskPassword(kPasswordModeDevice, kPasswordWidth, kPasswordHeight, password) !=
      kCloseOk) {
    return;
  }
  // The device layer takes the password as 8-bit text (UTF-8 here).
  std::string passwordUtf8 = Utf16ToUtf8(password);
  const int result = access_.turnOffEncryption(connection_, passwordUtf8);
  passwordUtf8.assign(passwordUtf8.size(), '\0');
  if (result != kOk) {
    dialogs_.ShowMessageBox(MessageBoxKind::kInformation, QStringLiteral("Information"),
                            MessageText("MSG0302"), kPasswordWidth, kPasswordHeight);
    return;
  }
  handOver_.password = std::move(password);
  emit startScanRequested(ScanSourceDevice);
}

void CIosDeviceVrtWnd::Retry() {
  ShowPage(access_.isAppleSupportInstalled() ? kPageNoDevice : kPageSupportMissing);
}

void CIosDeviceVrtWnd::OpenAppleUrl() { dialogs_.OpenUrl(AppleSupportUrl()); }

void CIosDeviceVrtWnd::OnScanEvent(int code) {
  if (code != kScanEventError) return;
  dialogs_.ShowMessageBox(MessageBoxKind::kError, QStringLiteral("Error"),
                          WithLineBreaks(MessageText("MSG0201")), kErrorWidth, kErrorHeight);
}

void CIosDeviceVrtWnd::ShowPage(int page) {
  if (page == page_) return;
  page_ = page;
  emit pageChanged(page);
}

void CIosDeviceVrtWnd::SetDeviceInfo(const QString& text) {
  if (text == deviceInfo_) return;
  deviceInfo_ = text;
  emit deviceInfoChanged(text);
}

}  // namespace salvora::ui
