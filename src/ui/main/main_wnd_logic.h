// The main window's logic: which source is chosen, which top page shows, the maximise /
// restore buttons, the close question, and the dispatch of the posted main-window messages
// to the pages. It holds no widget; CMainWnd binds it.
#pragma once

#include <QObject>

#include <cstdint>

#include "ui/ui_events.h"

namespace salvora::ui {

class CIosDeviceVrtWnd;
class CItunesBackupVrtWnd;
class CScanVrtWnd;

class CMainWndLogic : public QObject {
  Q_OBJECT
 public:
  // The start page's two sources, as `TabPage` shows them.
  enum Source : int { kSourceDevice = 0, kSourceBackup = 1 };

  CMainWndLogic(CIosDeviceVrtWnd& device, CItunesBackupVrtWnd& backups, CScanVrtWnd& scan);

  // OptIosDevice / OptBackupFile. Both pages keep running whichever shows.
  void ChooseSource(int source);
  [[nodiscard]] int source() const { return source_; }

  // MainTabPage: 0 the start page, 1 the scan page.
  [[nodiscard]] int mainTab() const { return mainTab_; }

  // After the window was maximised or restored: maxbtn shows exactly when not maximised,
  // restorebtn exactly when it is.
  void SetMaximized(bool maximized);
  [[nodiscard]] bool maxVisible() const { return !maximized_; }
  [[nodiscard]] bool restoreVisible() const { return maximized_; }

  // Every way of closing asks the scan page first. True when the window may close.
  bool RequestClose();

  // One posted main-window message, on the window's thread.
  void HandleMessage(MainWndMessage message, int32_t param);

 signals:
  void sourceChanged(int source);
  void mainTabChanged(int index);
  void maximizedChanged(bool maximized);
  // WM_LANGUAGE_CHANGED: every view applies its texts again.
  void languageChanged();

 private:
  void SetMainTab(int index);
  void OnScanEvent(int32_t code);

  CIosDeviceVrtWnd& device_;
  CItunesBackupVrtWnd& backups_;
  CScanVrtWnd& scan_;
  int source_ = kSourceDevice;
  int mainTab_ = 0;
  bool maximized_ = false;
};

}  // namespace salvora::ui
