// The main window's messages. Workers and pages post these to the main window as Qt events
// whose type numbers are the program's message numbers (the first user message 1024 plus an
// offset); Qt hands them over on the window's thread in posting order.
#pragma once

#include <QCoreApplication>
#include <QEvent>

#include <cstdint>

namespace salvora::ui {

enum MainWndMessage : int {
  WM_PREVIEW_READY = 1027,
  WM_LANGUAGE_CHANGED = 1030,
  WM_START_SCAN = 1031,  // parameter: the ScanSource
  WM_SCAN_TREE_UPDATE = 1032,
  WM_SCAN_LIST_UPDATE = 1033,
  WM_SCAN_DONE = 1034,
  WM_SCAN_EVENT = 1035,        // parameter: the ScanEvent code
  WM_PRINT_PAGE_READY = 1036,  // the print window's own: its page has been built
};

// One posted main-window message with its parameter.
class CMainWndEvent : public QEvent {
 public:
  CMainWndEvent(MainWndMessage message, int32_t param)
      : QEvent(static_cast<QEvent::Type>(message)), param_(param) {}
  [[nodiscard]] MainWndMessage message() const { return static_cast<MainWndMessage>(type()); }
  [[nodiscard]] int32_t param() const { return param_; }

 private:
  int32_t param_;
};

// Posts `message` to `target` (thread-safe; Qt owns the event). Nothing when target is null.
inline void PostMainWndMessage(QObject* target, MainWndMessage message, int32_t param = 0) {
  if (target != nullptr) QCoreApplication::postEvent(target, new CMainWndEvent(message, param));
}

}  // namespace salvora::ui
