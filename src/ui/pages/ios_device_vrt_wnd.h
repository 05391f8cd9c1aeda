// The device page's logic: finds a connected phone once a second, shows which of its three
// states applies (the device-support software is missing, no device, a device is connected)
// and starts a device scan, asking for the phone's backup password first when the phone
// encrypts its backups.
//
// The page's widgets (ios_device_page_view.h) only show what this object says: the state as
// the index of the `TabIosDevice` page (pageChanged) and the label of the connected device
// (deviceInfoChanged). A scan is asked for through startScanRequested; the main window posts
// WM_START_SCAN for it, after this object has filled the scan page's hand-over fields.
//
// Everything runs on the window's thread, the poll timer included. How the page reaches the
// device is injectable (DeviceAccess), so tests drive it with a scripted phone.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

#include "ui/pages/scan_hand_over.h"
#include "ui/ui_dialogs.h"

namespace salvora {
class DeviceConnection;
}

namespace salvora::ui {

// How the page reaches the device. An empty function takes the real one.
struct IosDeviceAccess {
  // The platform check (default: DeviceConnection::IsAppleSupportInstalled).
  std::function<bool()> isAppleSupportInstalled;
  // Connects the connection and hands back its `willEncrypt`; 0 for success (default:
  // connection.Connect).
  std::function<int(DeviceConnection&, uint8_t& willEncrypt)> connect;
  // Turns the phone's backup encryption off with the password (UTF-8); 0 for success
  // (default: TurnOffBackupEncryption of the device backup).
  std::function<int(DeviceConnection&, const std::string& password)> turnOffEncryption;
  // One step of the wait for a running backup job to stop (default: sleeps one second on
  // the calling thread).
  std::function<void()> waitStep;
  // After this many steps the tick gives up waiting and leaves everything as it was; the
  // next tick asks the job to stop again. Keeps a job that never ends from freezing the
  // window for good.
  int maxWaitSteps = 30;
};

class CIosDeviceVrtWnd : public QObject {
  Q_OBJECT
 public:
  // The pages of `TabIosDevice`.
  enum Page : int {
    kPageSupportMissing = 0,  // the device-support software is not installed
    kPageNoDevice = 1,        // ask the person to connect a device
    kPageConnected = 2,       // a device is connected, ready to scan
  };

  // The period of the poll timer.
  static constexpr int kPollIntervalMs = 1000;

  using DeviceAccess = IosDeviceAccess;

  // The address that BtnAppleUrl opens: where the device-support software is downloaded.
  static const QString& AppleSupportUrl();

  // `dialogs`, `handOver` and `connection` must outlive the page.
  CIosDeviceVrtWnd(IUiDialogs& dialogs, ScanHandOver& handOver, DeviceConnection& connection,
                   DeviceAccess access = {}, QObject* parent = nullptr);
  ~CIosDeviceVrtWnd() override;

  // Runs the platform check (page 1 when it passes, else page 0) and starts the poll timer,
  // which calls Tick every kPollIntervalMs until the page is destroyed.
  void Init();

  // One poll step:
  //   1. without the device-support software: page 0;
  //   2. a connected device that is still present: nothing changes;
  //   3. otherwise: the encrypted flag is cleared, a running backup job is asked to stop (the
  //      backup abort counter, raised again at every wait step) and the tick waits, one
  //      waitStep at a time, until the connection is idle; after maxWaitSteps it gives up
  //      and changes nothing;
  //   4. then Disconnect and connect again: page 1 when that fails, else the device label
  //      and page 2.
  // A device that is unplugged in the middle of this ends on page 1 at the latest on the
  // next tick.
  void Tick();

  // The shown page of `TabIosDevice` (a Page value).
  [[nodiscard]] int PageIndex() const { return page_; }
  // The label of the connected device: its name, "(", its class, a blank and its product
  // version (no blank without a version), ")". Empty when no device has been connected or
  // the device told none of the three.
  [[nodiscard]] const QString& DeviceInfoText() const { return deviceInfo_; }
  // The connected device makes encrypted backups (its answer at the last connect).
  [[nodiscard]] bool IsEncrypted() const { return encrypted_; }
  [[nodiscard]] const QTimer& PollTimer() const { return timer_; }

  // BtnDeviceScan. A device that does not encrypt its backups is scanned at once. Otherwise
  // the password popup asks for the backup password (mode 0, 550 x 200); a cancel ends here.
  // The phone's backup encryption is then turned off with it: when that fails the
  // information box "MSG0302" (550 x 200) says so and no scan starts; when it works the
  // password goes into the hand-over and the scan is asked for.
  void Scan();
  // BtnItunesRetry: the platform check again (page 1 when it passes, else page 0).
  void Retry();
  // BtnAppleUrl: opens AppleSupportUrl in the browser.
  void OpenAppleUrl();
  // A scan event of a scan of either source. Event 3 (the source could not be opened) shows
  // the error box "MSG0201" (600 x 200, caption "Error"), its two characters "\n" read as
  // line breaks. The box is modal: it is closed when this returns. Other codes: nothing.
  void OnScanEvent(int code);

 signals:
  // The page of `TabIosDevice` changed (a Page value).
  void pageChanged(int page);
  void deviceInfoChanged(const QString& text);
  // Post WM_START_SCAN with `source` (always ScanSourceDevice here).
  void startScanRequested(int source);

 private:
  void ShowPage(int page);
  void SetDeviceInfo(const QString& text);
  // Waits while a backup job runs; false when it still runs after maxWaitSteps.
  bool WaitForIdle();

  IUiDialogs& dialogs_;
  ScanHandOver& handOver_;
  DeviceConnection& connection_;
  DeviceAccess access_;
  QTimer timer_;
  int page_ = kPageSupportMissing;
  QString deviceInfo_;
  bool encrypted_ = false;
};

}  // namespace salvora::ui
