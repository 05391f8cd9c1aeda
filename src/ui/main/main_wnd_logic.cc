/*
 * Routes the main window's posted messages to the three pages and keeps the window-level state:
 * the chosen source, the top tab and the maximised flag. Each setter emits its signal only when
 * the value really changes. The pages are held by reference, so they must outlive this object. A
 * scan event goes to the scan page first and is then passed on to the backup and device pages by
 * its code. The first progress event switches the top page to the scan tab.
 */
#include "ui/main/main_wnd_logic.h"

#include "scan/scan_observer.h"
#include "ui/pages/ios_device_vrt_wnd.h"
#include "ui/pages/itunes_backup_vrt_wnd.h"
#include "ui/pages/scan_vrt_wnd.h"

namespace salvora::ui {

CMainWndLogic::CMainWndLogic(CIosDeviceVrtWnd& device, CItunesBackupVrtWnd& backups,
                             CScanVrtWnd& scan)
    : device_(device), backups_(backups), scan_(scan) {
  // Going home from the scan page shows the start page (index 0); SetMainTab ignores this when it
  // already shows.
  connect(&scan_, &CScanVrtWnd::homeRequested, this, [this] { SetMainTab(0); });
}

void CMainWndLogic::ChooseSource(int source) {
  // Any other value is ignored, so source_ only ever holds one of the two enum values.
  if (source != kSourceDevice && source != kSourceBackup) return;
  if (source_ == source) return;
  source_ = source;
  emit sourceChanged(source_);
}

void CMainWndLogic::SetMaximized(bool maximized) {
  if (maximized_ == maximized) return;
  maximized_ = maximized;
  emit maximizedChanged(maximized_);
}

// Only the scan page decides whether the window may close.
bool CMainWndLogic::RequestClose() { return scan_.MayClose(); }

void CMainWndLogic::HandleMessage(MainWndMessage message, int32_t param) {
  switch (message) {
    case WM_START_SCAN:
      scan_.StartScan(param);
      break;
    case WM_SCAN_TREE_UPDATE:
      scan_.OnTreeUpdate(param);
      break;
    case WM_SCAN_LIST_UPDATE:
      scan_.OnListUpdate(param);
      break;
    case WM_SCAN_DONE:
      scan_.OnDone(param);
      break;
    case WM_SCAN_EVENT:
      OnScanEvent(param);
      break;
    case WM_LANGUAGE_CHANGED:
      emit languageChanged();
      break;
    case WM_PREVIEW_READY:
      scan_.OnPreviewReady();
      break;
    default:
      break;
  }
}

void CMainWndLogic::OnScanEvent(int32_t code) {
  // Read before the scan page handles the event, so the source is the scan's source at the moment
  // the event arrived.
  const bool backupScan = scan_.Source() == ScanSourceBackup;
  scan_.OnScanEvent(code);
  switch (code) {
    case kScanEventFirstProgress:
      if (backupScan) backups_.OnScanEvent(code);
      // Index 1 is the scan page. The top page switches on the first progress, not on
      // WM_START_SCAN.
      SetMainTab(1);
      break;
    case kScanEventWrongPassword:
    case kScanEventOpenRefused:
      if (backupScan) backups_.OnScanEvent(code);
      // These two go only to the backup page, and only for a backup scan.
      break;
    case kScanEventError:
      // The error box is the device page's for either source; the backup page is enabled
      // once it has been closed.
      device_.OnScanEvent(code);
      if (backupScan) backups_.OnScanEvent(code);
      break;
    default:
      break;
  }
}

void CMainWndLogic::SetMainTab(int index) {
  if (mainTab_ == index) return;
  mainTab_ = index;
  emit mainTabChanged(mainTab_);
}

}  // namespace salvora::ui
