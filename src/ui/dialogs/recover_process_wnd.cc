/*
 * Runs the recover job for a finished scan and mirrors its reports in the window. The observer
 * calls arrive on the worker thread and only fill pending_ under pending_lock_, posting at most
 * one queued Flush. Flush then moves the news out and updates the labels, the bar and the detail
 * model on the window's thread. The run starts from a queued Begin after the first show, and only
 * once the templates are read. A confirmed cancel and the destructor pause the job before
 * CancelWhilePaused, and Wait is called only when a run was started.
 */
#include "ui/dialogs/recover_process_wnd.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QUrl>

#include <algorithm>

#include "core/app_services.h"
#include "core/statistics_obj.h"
#include "scan/scan_session.h"
#include "ui/dialogs/recover_detail_model.h"
#include "ui/dialogs/widget_dialogs.h"
#include "ui/language_apply.h"
#include "ui/layout_loader.h"
#include "ui/message_box_kind.h"
#include "ui/qt_text.h"

namespace salvora::ui {
namespace {

constexpr int kQuestionWidth = 550;
constexpr int kQuestionHeight = 200;
constexpr int kErrorWidth = 500;
constexpr int kErrorHeight = 200;
constexpr int kStatusColumnWidth = 150;

RecoverSource SourceOf(CScanSession& session) {
  // The scan has ended and the window is modal over the scan page: nothing changes the
  // statistics while the job reads them.
  const CStatisticsObj* statistics = session.WithStatistics(
      [](const CStatisticsObj& s) { return static_cast<const CStatisticsObj*>(&s); });
  return RecoverSource{statistics, session.Engine(), &session.Results().messages,
                       &session.Results().whatsApp, session.SelectedBackup().displayName};
}

// A language file may lack the column titles, so an empty text falls back to the English literal.
QString TextOr(const QString& text, const char* fallback) {
  return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

}  // namespace

// The job is only built here, with this window as its observer; nothing runs until Begin calls
// Start.
CRecoverProcessWnd::CRecoverProcessWnd(QWidget* owner, CScanSession& session,
                                       std::filesystem::path folder, IUiDialogs* dialogs)
    : CPopUpWnd(QStringLiteral("RecoverProcessWnd"), owner),
      session_(session),
      dialogs_(dialogs),
      job_(std::make_unique<RecoverJob>(std::move(folder), SourceOf(session),
                                        static_cast<IRecoverObserver*>(this))),
      model_(new CRecoverDetailModel(this)) {
  setObjectName(QStringLiteral("UIRecoverProcessWnd"));
  setMinimumSize(kWidth, kHeight);
  // Each control is looked up by name in the layout and may be missing, so every later use checks
  // for null.
  current_ = FindControl<QLabel>(this, QStringLiteral("current"));
  recovered_ = FindControl<QLabel>(this, QStringLiteral("recovered"));
  percent_ = FindControl<QLabel>(this, QStringLiteral("percent"));
  progress_ = FindControl<QProgressBar>(this, QStringLiteral("Progress"));
  finish_ = FindControl<QPushButton>(this, QStringLiteral("FinishBtn"));
  cancel_ = FindControl<QPushButton>(this, QStringLiteral("CancelBtn"));
  detail_button_ = FindControl<QPushButton>(this, QStringLiteral("DetailBtn"));
  detail_list_ = FindControl<QTreeView>(this, QStringLiteral("DetailList"));
  detail_filler_ = FindControl<QWidget>(this, QStringLiteral("detailFiller"));
  if (progress_ != nullptr) progress_->setRange(0, 100);
  // Finish stays hidden until ShowFinished puts it in Cancel's place.
  if (finish_ != nullptr) finish_->hide();
  model_->SetRoot(job_->output_root());
  if (detail_list_ != nullptr) {
    detail_list_->setModel(model_);
    detail_list_->hide();
    QHeaderView* header = detail_list_->header();
    // The file column takes all the spare width; the status column starts at 150 pixels and can be
    // dragged.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(CRecoverDetailModel::kColumnFile, QHeaderView::Stretch);
    header->setSectionResizeMode(CRecoverDetailModel::kColumnStatus, QHeaderView::Interactive);
    header->resizeSection(CRecoverDetailModel::kColumnStatus, kStatusColumnWidth);
  }
}

CRecoverProcessWnd::~CRecoverProcessWnd() {
  // A run still going is ended the same way as a confirmed cancel: it is paused (unless HoldRun
  // already paused it), then cancelled from the paused state.
  if (started_ && !job_->IsFinished()) {
    if (!held_) job_->Pause();
    held_ = false;
    job_->CancelWhilePaused();
  } else if (held_) {
    held_ = false;
    job_->Resume();
  }
  // Wait returns only once a run has ended: a job that never started has nothing to wait for.
  if (started_) job_->Wait();
}

int CRecoverProcessWnd::ShowModal() {
  ShowPopup(kWidth, kHeight);
  return CPopUpWnd::ShowModal();
}

void CRecoverProcessWnd::HoldRun() {
  // Returns early when the run is already held or its end is shown, so Pause is never called
  // twice.
  if (held_ || finished_) return;
  job_->Pause();
  held_ = true;
}

void CRecoverProcessWnd::ReleaseRun() {
  if (!held_) return;
  held_ = false;
  job_->Resume();
}

void CRecoverProcessWnd::OnInitialize() {
  ApplyTexts("RecoverProcessWnd");
  if (auto* title = FindControl<QLabel>(this, QStringLiteral("Title"))) {
    setAccessibleName(title->text());
  }
  model_->SetHeaders(TextOr(LanguageText("RecoverProcessWnd", "ColFile"), "File"),
                     TextOr(LanguageText("RecoverProcessWnd", "ColStatus"), "Status"));
  // The label's text from the layout is kept as the path, so a call to ShowCurrent before the
  // first report still shows it.
  if (current_ != nullptr) current_path_ = current_->text();
  if (app_folder_.empty()) app_folder_ = std::filesystem::path(GetAppDir());
}

void CRecoverProcessWnd::showEvent(QShowEvent* event) {
  CPopUpWnd::showEvent(event);
  // begun_ makes Begin queue only on the first show; created_size_ is the size ToggleDetail
  // returns to.
  if (begun_) return;
  begun_ = true;
  created_size_ = size();
  // After the window is up: a template error then closes a shown window, as every other end.
  QMetaObject::invokeMethod(
      this, [this] { Begin(); }, Qt::QueuedConnection);
}

void CRecoverProcessWnd::Begin() {
  // A close that was already asked for, such as a cancel while Begin was still queued, keeps the
  // run from starting.
  if (CloseCode() != 0) return;
  // A nonzero result means the templates could not be read. Nothing starts, so started_ stays
  // false and the destructor does not wait.
  if (job_->LoadTemplates(app_folder_) != 0) {
    Dialogs().ShowMessageBox(MessageBoxKind::kError, QString(), MessageText("MSG1104"), kErrorWidth,
                             kErrorHeight);
    Close(kCloseCancel);
    return;
  }
  started_ = true;
  job_->Start();
}

void CRecoverProcessWnd::resizeEvent(QResizeEvent* event) {
  CPopUpWnd::resizeEvent(event);
  // The elision depends on the label's width, so it is redone on every resize.
  ShowCurrent();
}

// --- The worker's side ---

void CRecoverProcessWnd::OnRecoverProgress(int percent, const std::filesystem::path& current,
                                           const RecoverCounts& counts) {
  std::lock_guard<std::mutex> hold(pending_lock_);
  // Progress overwrites the earlier values, so only the newest percent, path and counts reach the
  // window, while rows pile up.
  pending_.progress = true;
  pending_.percent = percent;
  pending_.current = current;
  pending_.counts = counts;
  PostFlush();
}

void CRecoverProcessWnd::OnRecoverItem(const RecoverDetailRow& row) {
  std::lock_guard<std::mutex> hold(pending_lock_);
  pending_.rows.push_back(row);
  PostFlush();
}

void CRecoverProcessWnd::OnRecoverFinished(const RecoverCounts& counts, bool /*cancelled*/) {
  std::lock_guard<std::mutex> hold(pending_lock_);
  // The final counts replace those of the last progress report, and the flush then shows the end.
  pending_.counts = counts;
  pending_.finished = true;
  PostFlush();
}

void CRecoverProcessWnd::PostFlush() {
  // One flush in the queue at a time: a copy reports every 64 KiB, far more often than a
  // screen can show.
  if (flush_posted_) return;
  // Flush clears this flag under the same lock, so a report that arrives after the news was taken
  // posts a fresh flush.
  flush_posted_ = true;
  QMetaObject::invokeMethod(
      this, [this] { Flush(); }, Qt::QueuedConnection);
}

// --- The window's side ---

void CRecoverProcessWnd::Flush() {
  Pending news;
  {
    std::lock_guard<std::mutex> hold(pending_lock_);
    // The news is taken out and the lock released before any widget work, so the worker waits only
    // for the swap.
    news = std::move(pending_);
    pending_ = Pending{};
    flush_posted_ = false;
  }
  if (!news.rows.empty()) model_->Add(news.rows);
  if (news.progress) {
    // The bar value is clamped to 0..100, while the percent text uses the reported value as it is.
    if (progress_ != nullptr) progress_->setValue(std::clamp(news.percent, 0, 100));
    current_path_ = PathToQString(news.current);
    ShowCurrent();
    if (percent_ != nullptr) {
      SetControlText(percent_,
                     ToQString(FormatPercentText(ToU16(MessageText("MSG1101")), news.percent)));
    }
  }
  // Counts change on progress and at the end, never for a bare row.
  if (news.progress || news.finished) {
    counts_ = news.counts;
    if (recovered_ != nullptr) {
      SetControlText(recovered_,
                     ToQString(FormatRecoveredText(ToU16(MessageText("MSG1102")), counts_)));
    }
  }
  if (news.finished) ShowFinished();
}

void CRecoverProcessWnd::ShowFinished() {
  if (finished_) return;
  finished_ = true;
  // Focus is read before Cancel is hidden. If Cancel had it, or nothing in the window does, Finish
  // takes it so that a visible button holds the focus.
  const bool had_focus = cancel_ != nullptr && cancel_->hasFocus();
  if (finish_ != nullptr) finish_->show();
  if (cancel_ != nullptr) cancel_->hide();
  if (finish_ != nullptr && (had_focus || focusWidget() == nullptr || focusWidget() == this)) {
    finish_->setFocus(Qt::OtherFocusReason);
  }
}

void CRecoverProcessWnd::ShowCurrent() {
  if (current_ == nullptr) return;
  // A long path keeps its start and its file name.
  const QString shown =
      current_->fontMetrics().elidedText(current_path_, Qt::ElideMiddle, current_->width());
  current_->setText(shown);
  // The tool tip carries the full path only when the shown text was shortened.
  current_->setToolTip(shown == current_path_ ? QString() : current_path_);
  current_->setAccessibleName(current_path_);
}

bool CRecoverProcessWnd::OnControlClicked(const QString& name) {
  if (name == QLatin1String("OpenBtn")) {
    const std::filesystem::path& root = job_->output_root();
    if (opener_) {
      // An opener that has been set replaces the desktop call.
      opener_(root);
    } else {
      QDesktopServices::openUrl(QUrl::fromLocalFile(PathToQString(root)));
    }
    return true;
  }
  if (name == QLatin1String("FinishBtn")) {
    Close(kCloseOk);
    return true;
  }
  // The close button asks the same question as Cancel.
  if (name == QLatin1String("CancelBtn") || name == QLatin1String("closebtn")) {
    AskToCancel();
    return true;
  }
  if (name == QLatin1String("DetailBtn")) {
    ToggleDetail();
    return true;
  }
  return false;
}

void CRecoverProcessWnd::OnEscape() { AskToCancel(); }

void CRecoverProcessWnd::AskToCancel() {
  // After the end there is nothing left to cancel, so closing counts as OK.
  if (finished_) {
    Close(kCloseOk);
    return;
  }
  if (!started_) {  // the run never began (or its start is still queued)
    Close(kCloseCancel);
    return;
  }
  const bool was_held = held_;
  // Pausing first keeps news from landing while the question is open.
  HoldRun();  // no report lands while the question is open
  const int answer =
      Dialogs().ShowMessageBox(MessageBoxKind::kQuestion, QString(), MessageText("MSG1103"),
                               kQuestionWidth, kQuestionHeight);
  if (answer == kCloseOk) {
    // held_ is cleared without Resume because the job is cancelled from its paused state.
    held_ = false;
    job_->CancelWhilePaused();
    // The window waits for the worker to end, then applies its last queued news before it closes.
    job_->Wait();
    Flush();
    Close(kCloseCancel);
    return;
  }
  // A hold that HoldRun set before the question stays in place.
  if (!was_held) ReleaseRun();
}

void CRecoverProcessWnd::ToggleDetail() {
  if (detail_list_ == nullptr) return;
  detail_shown_ = !detail_shown_;
  if (detail_button_ != nullptr) detail_button_->setChecked(detail_shown_);
  QSize target;
  if (detail_shown_) {
    if (detail_filler_ != nullptr) detail_filler_->hide();
    detail_list_->show();
    // Opening grows the current size by 150 x 300. Closing returns to the size at the first show,
    // or to 550 x 250 when none was recorded.
    target = size() + QSize(kDetailExtraWidth, kDetailExtraHeight);
  } else {
    detail_list_->hide();
    if (detail_filler_ != nullptr) detail_filler_->show();
    target = created_size_.isValid() ? created_size_ : QSize(kWidth, kHeight);
  }
  // The target is kept within the screen's free area, then the window is recentred on the owner.
  if (const QScreen* s = screen()) target = target.boundedTo(s->availableGeometry().size());
  resize(target);
  CentreOnOwner();
}

IUiDialogs& CRecoverProcessWnd::Dialogs() {
  if (dialogs_ != nullptr) return *dialogs_;
  // The program's own message boxes are created only when first needed, and the window owns them.
  if (!own_dialogs_) own_dialogs_ = std::make_unique<CWidgetDialogs>(this);
  return *own_dialogs_;
}

}  // namespace salvora::ui
