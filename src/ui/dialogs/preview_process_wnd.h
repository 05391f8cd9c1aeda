// The popup shown while a large file is copied out of the backup for previewing: a progress
// bar, the file's name and a cancel button. The copy (the engine's MakePreviewCopy) runs on a
// worker thread that starts when the popup is first shown; the popup closes by itself when
// the copy ends, with kCloseOk, or kCloseCancel when the copy was stopped.
//
// Cancel, the close button and Escape ask first ("MSG0903"); while the question is open the
// copy waits at its next progress report. On OK the copy is stopped and the popup closes once
// it has; otherwise the copy goes on. The popup never closes while its worker runs.
#pragma once

#include <QString>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "ui/dialogs/pop_up_wnd.h"
#include "ui/ui_dialogs.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace salvora {
class IPhoneRecoveryParse;
}

namespace salvora::ui {

class CPreviewProcessWnd : public CPopUpWnd {
  Q_OBJECT
 public:
  // Copies `source` through `engine` (both must outlive the popup); `displayName` is shown
  // as the file's name; `dialogs` asks the cancel question.
  CPreviewProcessWnd(QWidget* owner, IUiDialogs& dialogs, IPhoneRecoveryParse& engine,
                     std::filesystem::path source, QString displayName);
  ~CPreviewProcessWnd() override;  // waits for the worker

  // After the popup closed: the copy's result (0 done, 2 stopped, other codes failures) and
  // the scratch file it wrote (possibly partly, when stopped).
  [[nodiscard]] int CopyResult() const { return result_; }
  [[nodiscard]] const std::filesystem::path& PreparedFile() const { return prepared_; }

  // Whether the worker is still copying.
  [[nodiscard]] bool Busy() const { return busy_; }

  // The percent shown last (0 to 100).
  [[nodiscard]] int Percent() const;

  void done(int code) override;

 protected:
  void OnInitialize() override;
  bool OnControlClicked(const QString& name) override;
  void OnEscape() override;
  void showEvent(QShowEvent* event) override;

 private:
  static int OnProgress(void* self, int percent);
  void StartWorker();
  void ShowPercent(int percent);
  void AskCancel();
  void Finish();

  IUiDialogs& dialogs_;
  IPhoneRecoveryParse& engine_;
  std::filesystem::path source_;
  QString display_name_;
  std::filesystem::path prepared_;
  int result_ = 0;

  QProgressBar* progress_ = nullptr;
  QLabel* percent_label_ = nullptr;
  QLabel* file_label_ = nullptr;
  QPushButton* cancel_button_ = nullptr;

  // Held while the cancel question is open, so the copy pauses at its next report.
  std::mutex lock_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> busy_{false};
  bool started_ = false;
  bool asking_ = false;
  bool finish_pending_ = false;
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace salvora::ui
