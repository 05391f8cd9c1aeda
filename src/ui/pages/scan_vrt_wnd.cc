#include "ui/pages/scan_vrt_wnd.h"

#include "backup/backup_reader.h"
#include "core/app_services.h"
#include "core/result_codes.h"
#include "ui/language_apply.h"
#include "ui/ui_events.h"

namespace salvora::ui {

CScanVrtWnd::CScanVrtWnd(IUiDialogs& dialogs, BackupReader* reader, ScanSessionSetup setup,
                         QObject* mainWindow)
    : dialogs_(dialogs), reader_(reader), mainWindow_(mainWindow) {
  setup.reader = reader;
  session_ = std::make_unique<CScanSession>(std::move(setup), static_cast<IScanObserver*>(this));
}

CScanVrtWnd::~CScanVrtWnd() {
  // The worker posts to the main window; end it before anything it reaches goes away.
  session_.reset();
}

int CScanVrtWnd::StartScan(int source) {
  if (session_->IsRunning()) return kInvalidParameter;
  ReportFirstRun();
  source_ = source;
  session_->SetSelectedBackup(handOver_.backup);
  session_->SetPassword(handOver_.password);
  const int rc = session_->Start(source);
  if (rc == kOk) {
    SetState(State::kScanning);
    emit countsChanged();
  } else {
    // No worker runs, so no event would tell the source page: report it as an open failure.
    PostMainWndMessage(mainWindow_, WM_SCAN_EVENT, kScanEventError);
  }
  return rc;
}

void CScanVrtWnd::OnScanMessage(ScanMessage message, int32_t param) {
  // On the worker thread: hand the message to the window's thread in posting order.
  PostMainWndMessage(mainWindow_, static_cast<MainWndMessage>(message), param);
}

void CScanVrtWnd::OnTreeUpdate(int32_t) { emit countsChanged(); }

void CScanVrtWnd::OnListUpdate(int32_t) { emit countsChanged(); }

void CScanVrtWnd::OnDone(int32_t) {
  // The worker posts kDone as its last act; wait for it to be gone so the next Start works.
  session_->Wait();
  const int open = session_->StepResult(ScanStep::kOpen);
  if (open != kOk && open != CScanSession::kNotRun && session_->Result() != kStopped) {
    // The source never opened: the source page has said why; nothing to show here.
    session_->Reset();
    SetState(State::kIdle);
    emit countsChanged();
    emit homeRequested();
    return;
  }
  SetState(State::kFinished);
  emit countsChanged();
}

void CScanVrtWnd::OnScanEvent(int32_t code) {
  if (code == kScanEventWrongPassword || code == kScanEventOpenRefused) {
    session_->Wait();
    session_->Reset();
    SetState(State::kIdle);
  }
}

uint32_t CScanVrtWnd::Count(CategoryId category) const {
  if (session_->CategoryDone(category)) return session_->CategoryCount(category);
  return session_->Counts()[static_cast<size_t>(category)];
}

void CScanVrtWnd::TogglePause() {
  if (state_ == State::kScanning && session_->Pause()) {
    SetState(State::kPaused);
  } else if (state_ == State::kPaused && session_->Resume()) {
    SetState(State::kScanning);
  }
}

void CScanVrtWnd::StopWithQuestion() {
  if (!session_->IsRunning()) return;
  session_->BeginStop();
  if (dialogs_.ShowMessageBox(MessageBoxKind::kQuestion, {}, MessageText("MSG0508"), 550, 200) ==
      kCloseOk) {
    session_->ConfirmStop();
  } else {
    session_->CancelStop();
  }
}

void CScanVrtWnd::Home() {
  if (session_->IsRunning()) {
    session_->BeginStop();
    if (dialogs_.ShowMessageBox(MessageBoxKind::kQuestion, {}, MessageText("MSG0510"), 550, 200) !=
        kCloseOk) {
      session_->CancelStop();
      return;
    }
    session_->ConfirmStop();
    session_->Wait();
  } else if (state_ == State::kFinished &&
             dialogs_.ShowMessageBox(MessageBoxKind::kQuestion, {}, MessageText("MSG0510"), 550,
                                     200) != kCloseOk) {
    return;
  }
  session_->Reset();
  if (reader_ != nullptr) reader_->CleanUp();
  SetState(State::kIdle);
  emit countsChanged();
  emit homeRequested();
}

bool CScanVrtWnd::MayClose() {
  if (!session_->IsRunning()) return true;
  session_->BeginStop();
  if (dialogs_.ShowMessageBox(MessageBoxKind::kQuestion, {}, MessageText("MSG0511"), 550, 200) !=
      kCloseOk) {
    session_->CancelStop();
    return false;
  }
  session_->ConfirmStop();
  session_->Wait();
  return true;
}

void CScanVrtWnd::SetState(State state) {
  if (state_ == state) return;
  state_ = state;
  emit stateChanged();
}

}  // namespace salvora::ui
