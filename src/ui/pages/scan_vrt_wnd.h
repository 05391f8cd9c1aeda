// The scan page's logic: runs a scan of the chosen source through the scan session and keeps
// the page's state (idle, scanning, paused, finished) for the widget that shows it.
//
// The session's worker reports through posted main-window messages: the page posts each one
// to the main window (`mainWindow`), which hands them back on its own thread through
// OnTreeUpdate, OnListUpdate and OnDone (and the scan events to the source pages). Progress
// is read by the widget from ShownPercent while a scan runs.
//
// For now the page shows the scan's progress and the counts per category; browsing the
// results, the preview and recovering come with the result views.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "core/category_id.h"
#include "scan/scan_observer.h"
#include "scan/scan_session.h"
#include "ui/pages/scan_hand_over.h"
#include "ui/ui_dialogs.h"

namespace salvora {
class BackupReader;
}

namespace salvora::ui {

class CScanVrtWnd : public QObject, private IScanObserver {
  Q_OBJECT
 public:
  enum class State { kIdle, kScanning, kPaused, kFinished };

  // `reader` is the main window's backup reader (not owned). `setup` normally holds the real
  // engines; tests pass fakes.
  CScanVrtWnd(IUiDialogs& dialogs, BackupReader* reader, ScanSessionSetup setup,
              QObject* mainWindow);
  ~CScanVrtWnd() override;

  // What the source pages fill before they ask for a scan.
  [[nodiscard]] ScanHandOver& HandOver() { return handOver_; }

  // WM_START_SCAN: starts a scan of `source` with the hand-over fields. Returns the session's
  // code (kInvalidParameter while a scan runs).
  int StartScan(int source);
  [[nodiscard]] int Source() const { return source_; }

  // The main window's messages of the scan, on the window's thread.
  void OnTreeUpdate(int32_t category);
  void OnListUpdate(int32_t category);
  void OnDone(int32_t result);
  // WM_SCAN_EVENT as the scan page sees it: a refused or wrongly unlocked source ends the scan
  // without WM_SCAN_DONE, so the page returns to idle.
  void OnScanEvent(int32_t code);

  // BtnScanPause: pauses or resumes.
  void TogglePause();
  // BtnScanStop: asks "MSG0508", then stops and waits for the worker.
  void StopWithQuestion();
  // BtnHome: back to the start page, after "MSG0510" when results would be cleared.
  void Home();
  // The main window asks before it closes: while a scan runs "MSG0511"; OK stops the scan.
  // Returns true when the program may close.
  bool MayClose();

  [[nodiscard]] State state() const { return state_; }
  [[nodiscard]] int ShownPercent() const { return session_->ShownPercent(); }
  // The count of `category` as the tree shows it: the final count once its step has run,
  // else the count captured with the last progress.
  [[nodiscard]] uint32_t Count(CategoryId category) const;
  [[nodiscard]] CScanSession& Session() { return *session_; }

 signals:
  void stateChanged();
  void countsChanged();
  // The main window shows the start page again.
  void homeRequested();

 private:
  void OnScanMessage(ScanMessage message, int32_t param) override;
  void SetState(State state);

  IUiDialogs& dialogs_;
  BackupReader* reader_;
  QPointer<QObject> mainWindow_;
  ScanHandOver handOver_;
  std::unique_ptr<CScanSession> session_;
  State state_ = State::kIdle;
  int source_ = ScanSourceBackup;
};

}  // namespace salvora::ui
