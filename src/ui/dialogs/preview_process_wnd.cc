/*
 * Runs the engine's preview copy on a worker thread and mirrors its progress in the popup. The
 * worker passes OnProgress as the engine's callback; each report takes lock_, checks cancel_ and
 * queues ShowPercent onto the GUI thread. When the copy returns, the worker queues Finish with the
 * result and the copied path. Finish joins the worker and closes the popup itself by setting
 * closing_, since done() turns every other close into AskCancel.
 */
#include "ui/dialogs/preview_process_wnd.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <utility>

#include "core/iphone_recovery_parse.h"
#include "core/result_codes.h"
#include "ui/language_apply.h"
#include "ui/layout_loader.h"

namespace salvora::ui {
namespace {

constexpr const char* kSection = "PreviewProcessWnd";
constexpr int kQuestionWidth = 550;
constexpr int kQuestionHeight = 200;

// For percent 42 this gives the "MSG0901" text, a space, then "42%".
QString PercentText(int percent) {
  return MessageText("MSG0901") + QLatin1Char(' ') + QString::number(percent) + QLatin1Char('%');
}

}  // namespace

CPreviewProcessWnd::CPreviewProcessWnd(QWidget* owner, IUiDialogs& dialogs,
                                       IPhoneRecoveryParse& engine, std::filesystem::path source,
                                       QString displayName)
    : CPopUpWnd(QStringLiteral("PreviewProcessWnd"), owner),
      dialogs_(dialogs),
      engine_(engine),
      source_(std::move(source)),
      display_name_(std::move(displayName)) {}

CPreviewProcessWnd::~CPreviewProcessWnd() {
  // Only reached early when the popup was never shown modally to its end.
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

// Reads the bar itself, so without a "Progress" control, or before OnInitialize found one, this is
// 0.
int CPreviewProcessWnd::Percent() const { return progress_ != nullptr ? progress_->value() : 0; }

void CPreviewProcessWnd::OnInitialize() {
  progress_ = FindControl<QProgressBar>(this, QStringLiteral("Progress"));
  percent_label_ = FindControl<QLabel>(this, QStringLiteral("LblPercent"));
  file_label_ = FindControl<QLabel>(this, QStringLiteral("LblFileName"));
  cancel_button_ = FindControl<QPushButton>(this, QStringLiteral("BtnCancel"));
  ApplyTexts(kSection);
  if (progress_ != nullptr) {
    progress_->setRange(0, 100);
    progress_->setValue(0);
  }
  ShowPercent(0);
  if (file_label_ != nullptr) {
    const QString text = MessageText("MSG0902") + QLatin1Char(' ') + display_name_;
    SetControlText(file_label_, text);
    file_label_->setToolTip(display_name_);
  }
  if (cancel_button_ != nullptr) cancel_button_->setFocus(Qt::OtherFocusReason);
}

void CPreviewProcessWnd::showEvent(QShowEvent* event) {
  CPopUpWnd::showEvent(event);
  if (!started_) {
    started_ = true;
    StartWorker();
  }
}

void CPreviewProcessWnd::StartWorker() {
  busy_ = true;
  worker_ = std::thread([this] {
    std::filesystem::path copy;
    const int result =
        engine_.MakePreviewCopy(source_, copy, &CPreviewProcessWnd::OnProgress, this);
    // result and copy are captured by value, so only the GUI thread writes result_ and prepared_.
    QMetaObject::invokeMethod(
        this,
        [this, result, copy] {
          result_ = result;
          prepared_ = copy;
          Finish();
        },
        Qt::QueuedConnection);
  });
}

int CPreviewProcessWnd::OnProgress(void* self, int percent) {
  auto* popup = static_cast<CPreviewProcessWnd*>(self);
  // Waits here while the cancel question is open.
  std::lock_guard<std::mutex> hold(popup->lock_);
  // AskCancel holds lock_ while its question is open, so a report blocks above until the answer;
  // once OK is given, cancel_ is already set here.
  if (popup->cancel_) return kStopped;
  // A report of 130 shows 100, and one of -5 shows 0.
  const int shown = std::clamp(percent, 0, 100);
  QMetaObject::invokeMethod(
      popup, [popup, shown] { popup->ShowPercent(shown); }, Qt::QueuedConnection);
  return 0;
}

void CPreviewProcessWnd::ShowPercent(int percent) {
  if (percent_label_ != nullptr) SetControlText(percent_label_, PercentText(percent));
  if (progress_ != nullptr) progress_->setValue(percent);
}

void CPreviewProcessWnd::Finish() {
  // Finish is the worker's last queued call, so this join waits only for the thread to return.
  if (worker_.joinable()) worker_.join();
  busy_ = false;
  if (asking_) {
    // The copy ended while the question was open: close once it is answered.
    finish_pending_ = true;
    return;
  }
  closing_ = true;
  // Only kStopped maps to kCloseCancel; success and any failure code both close with kCloseOk.
  Close(result_ == kStopped ? kCloseCancel : kCloseOk);
}

void CPreviewProcessWnd::done(int code) {
  // Every way out but the worker's own end asks first.
  if (!closing_) {
    // Escape, accept() or the window manager's close reach here with closing_ still false.
    AskCancel();
    return;
  }
  CPopUpWnd::done(code);
}

bool CPreviewProcessWnd::OnControlClicked(const QString& name) {
  if (name == QLatin1String("BtnCancel") || name == QLatin1String("closebtn")) {
    AskCancel();
    return true;
  }
  return false;
}

void CPreviewProcessWnd::OnEscape() { AskCancel(); }

void CPreviewProcessWnd::AskCancel() {
  // No nested question, no question after cancel was confirmed, and none once the worker has
  // ended.
  if (asking_ || cancel_ || !busy_) return;
  asking_ = true;
  int answer = kCloseCancel;
  {
    // The popup stays on the screen under the question: hiding a modal dialog would end
    // its modal loop.
    std::lock_guard<std::mutex> hold(lock_);
    answer = dialogs_.ShowMessageBox(MessageBoxKind::kQuestion, QString(), MessageText("MSG0903"),
                                     kQuestionWidth, kQuestionHeight);
    if (answer == kCloseOk) cancel_ = true;
  }
  asking_ = false;
  // Disabled so no second question can be asked while the worker winds down.
  if (cancel_ && cancel_button_ != nullptr) cancel_button_->setEnabled(false);
  // The worker ended while the question was open, so the popup closes now with the copy's result.
  if (finish_pending_) {
    finish_pending_ = false;
    closing_ = true;
    Close(result_ == kStopped ? kCloseCancel : kCloseOk);
  }
}

}  // namespace salvora::ui
