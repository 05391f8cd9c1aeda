// The recover window: writes the checked items of a finished scan into the chosen folder with
// the recover job, shows the progress of the current item and the counts of the run, keeps the
// detail list of every finished item, and lets the person cancel (after the "MSG1103"
// question), open the output folder, or close the window once the run is over.
//
// The job reports on its worker thread; the window collects the news and applies it on its own
// thread, so no widget is touched by the worker. A template that cannot be read ends the
// window at once with the "MSG1104" error and exports nothing.
//
// The opener builds the window for the chosen folder and calls ShowModal(): kCloseOk after a
// finished run, kCloseCancel after a cancel or a template error.
#pragma once

#include <QSize>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "export/recover_job.h"
#include "ui/dialogs/pop_up_wnd.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace salvora {
class CScanSession;
}

namespace salvora::ui {

class CRecoverDetailModel;
class IUiDialogs;

class CRecoverProcessWnd : public CPopUpWnd, private IRecoverObserver {
  Q_OBJECT
 public:
  // The size the window opens with, and what the open detail list adds to it.
  static constexpr int kWidth = 550;
  static constexpr int kHeight = 250;
  static constexpr int kDetailExtraWidth = 150;
  static constexpr int kDetailExtraHeight = 300;

  // `session` must outlive the window and hold a finished (or paused) scan that does not
  // change while the window is open. `folder` is the output root. `dialogs` asks the cancel
  // question and shows the template error; null uses the program's own message boxes.
  CRecoverProcessWnd(QWidget* owner, CScanSession& session, std::filesystem::path folder,
                     IUiDialogs* dialogs = nullptr);
  // Cancels a run that still goes on and waits for it.
  ~CRecoverProcessWnd() override;

  void SetDialogs(IUiDialogs* dialogs) { dialogs_ = dialogs; }
  // The folder the templates are read from (its "template/"); GetAppDir() by default. Set
  // before the window is shown.
  void SetAppFolder(std::filesystem::path folder) { app_folder_ = std::move(folder); }
  // Opens a folder in the desktop's file manager; the default asks the desktop (xdg-open).
  using FolderOpener = std::function<void(const std::filesystem::path&)>;
  void SetFolderOpener(FolderOpener opener) { opener_ = std::move(opener); }

  // Sizes the window (550 x 250), centres it on the owner and shows it modally. Returns the
  // close code.
  int ShowModal();

  // Holds the run at its next report until Release (the cancel question holds it the same
  // way; a held run stays held after the question is answered "no"). Window thread only.
  void HoldRun();
  void ReleaseRun();

  // True while the job's worker runs and its end has not been shown.
  [[nodiscard]] bool IsRunning() const { return started_ && !finished_; }
  // True once the run has ended and its end is shown (Finish visible, Cancel hidden).
  [[nodiscard]] bool IsFinished() const { return finished_; }
  // True after a confirmed cancel.
  [[nodiscard]] bool IsCancelled() const { return job_->IsCancelled(); }
  // The counts as the window shows them.
  [[nodiscard]] const RecoverCounts& Counts() const { return counts_; }
  [[nodiscard]] const CRecoverDetailModel& DetailModel() const { return *model_; }
  [[nodiscard]] const std::filesystem::path& OutputRoot() const { return job_->output_root(); }
  [[nodiscard]] bool IsDetailShown() const { return detail_shown_; }

 protected:
  void OnInitialize() override;
  bool OnControlClicked(const QString& name) override;
  void OnEscape() override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The worker's news, waiting for the window's thread.
  struct Pending {
    bool progress = false;
    int percent = 0;
    std::filesystem::path current;
    RecoverCounts counts;
    std::vector<RecoverDetailRow> rows;
    bool finished = false;
  };

  // IRecoverObserver, on the worker thread: each stores its news and posts one flush.
  void OnRecoverProgress(int percent, const std::filesystem::path& current,
                         const RecoverCounts& counts) override;
  void OnRecoverItem(const RecoverDetailRow& row) override;
  void OnRecoverFinished(const RecoverCounts& counts, bool cancelled) override;
  void PostFlush();  // pending_lock_ held

  // On the window's thread.
  void Begin();
  void Flush();
  void ShowFinished();
  void AskToCancel();
  void ToggleDetail();
  void ShowCurrent();
  [[nodiscard]] IUiDialogs& Dialogs();

  CScanSession& session_;
  IUiDialogs* dialogs_;
  std::unique_ptr<IUiDialogs> own_dialogs_;
  std::filesystem::path app_folder_;
  FolderOpener opener_;
  std::unique_ptr<RecoverJob> job_;
  CRecoverDetailModel* model_;

  QLabel* current_ = nullptr;
  QLabel* recovered_ = nullptr;
  QLabel* percent_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* finish_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* detail_button_ = nullptr;
  QTreeView* detail_list_ = nullptr;
  QWidget* detail_filler_ = nullptr;

  QString current_path_;  // shown elided in `current`
  RecoverCounts counts_;
  bool begun_ = false;
  bool started_ = false;   // the job's worker runs (templates were read)
  bool held_ = false;      // the window's thread holds the job's report lock
  bool finished_ = false;  // the end has been shown
  bool detail_shown_ = false;
  QSize created_size_;

  std::mutex pending_lock_;
  Pending pending_;
  bool flush_posted_ = false;  // guarded by pending_lock_
};

}  // namespace salvora::ui
