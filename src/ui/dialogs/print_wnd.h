// The print window: the checked records of the category the scan page shows, as one HTML page
// built on a worker thread, shown in a read-only browser and printed through the system's
// print dialog or saved as a PDF file.
//
// While the page is built the window shows the loading animation; Escape, the close buttons
// and every other way out ask "MSG0903" first and either stop the build (the window then
// closes with kCloseCancel, no page written) or let it go on. The window never closes while
// its worker runs. The page is written to the page file beside the program; where that folder
// cannot be written (an installed program), to the same file in the work folder.
//
// The opener builds the window, tells it what to print (SetView) and calls ShowModal(). The
// page shown is always the one just built; without a category it is the bare template.
#pragma once

#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/category_id.h"
#include "ui/dialogs/pop_up_wnd.h"

class QPrinter;
class QStackedWidget;
class QTextBrowser;

namespace salvora {
class CScanSession;
}

namespace salvora::ui {

class CButtonGifUI;
class IUiDialogs;

class CPrintWnd : public CPopUpWnd {
  Q_OBJECT
 public:
  // Window size when it opens, in device-independent pixels.
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 600;

  // `session` must outlive the window and hold a finished scan; nothing of it changes while
  // the window is open (it is modal over the scan page). `dialogs` asks the cancel question
  // and reports a PDF that cannot be written; null uses the program's own message boxes.
  CPrintWnd(QWidget* owner, CScanSession& session, IUiDialogs* dialogs = nullptr);
  // Stops a running build and waits for it.
  ~CPrintWnd() override;

  // What to print (set before the window is shown): the category shown on the scan page (none:
  // nothing is built, and the page of an earlier print is shown if there is one), whether the
  // scan page shows deleted records only, and whether its data list has a current row (a
  // WhatsApp page stays empty without one).
  void SetView(std::optional<CategoryId> category, bool deleted_only, bool has_current_row);
  void SetDialogs(IUiDialogs* dialogs) { dialogs_ = dialogs; }
  // Asks for the name of the PDF file; nothing when the person cancels. The default is Qt's
  // save-file dialog.
  using PdfFileChooser = std::function<std::optional<std::filesystem::path>()>;
  void SetPdfFileChooser(PdfFileChooser chooser) { pdf_chooser_ = std::move(chooser); }
  // The folder the program's files lie in (templates, the page folder); GetAppDir() by
  // default. Set before the window is shown.
  void SetAppFolder(std::filesystem::path folder) { app_folder_ = std::move(folder); }

  // Sizes the window (800 x 600) and shows it modally. Returns kCloseOk, or kCloseCancel after
  // Escape or a confirmed cancel.
  int ShowModal();

  // Holds the build at its next row until Release (the cancel question holds it the same
  // way; a held build stays held after the question is answered "no"). Window thread only.
  void HoldBuild();
  void ReleaseBuild();

  // True from the worker's start until it has ended.
  [[nodiscard]] bool IsBuilding() const { return building_.load(); }
  // True once the built page (or an earlier one) is shown.
  [[nodiscard]] bool IsPageShown() const;
  // The page file this window writes and shows (known once the window initialised).
  [[nodiscard]] const std::filesystem::path& PageFile() const { return page_file_; }
  // The result of writing the page file: 0, or the errno when it could not be written (the
  // page built is shown all the same).
  [[nodiscard]] int WriteResult() const { return write_result_; }

  // Renders the shown page into `file` as PDF. Returns true when the file was written
  // completely.
  bool SavePdf(const std::filesystem::path& file);
  // Renders the shown page on `printer` (any output format).
  void PrintOn(QPrinter& printer);

 protected:
  void OnInitialize() override;
  bool OnControlClicked(const QString& name) override;
  void OnEscape() override;
  void showEvent(QShowEvent* event) override;

 private:
  void StartWorker();
  void RunWorker();
  // On the window's thread, posted by the worker when the page is ready (or none was built).
  void ShowPage();
  // The question before closing; closes with `code` when there is nothing to ask or the
  // person confirmed (a confirmed cancel always closes with kCloseCancel).
  void AskToClose(int code);
  void PrintWithDialog();
  void SavePdfWithChooser();
  [[nodiscard]] IUiDialogs& Dialogs();

  CScanSession& session_;
  IUiDialogs* dialogs_;
  std::unique_ptr<IUiDialogs> own_dialogs_;
  PdfFileChooser pdf_chooser_;
  std::filesystem::path app_folder_;
  std::optional<CategoryId> category_;
  bool deleted_only_ = false;
  bool has_current_row_ = true;

  QStackedWidget* tabs_ = nullptr;
  QTextBrowser* browser_ = nullptr;
  CButtonGifUI* loading_ = nullptr;

  std::filesystem::path page_file_;
  // The report lock of the build: the worker takes it for each cancel test; the window holds
  // it while it asks (and while a test holds the build).
  std::mutex lock_;
  bool held_ = false;  // the window's thread holds lock_
  std::atomic<bool> cancel_{false};
  std::atomic<bool> building_{false};
  bool started_ = false;
  // Set by the worker before it posts the page to the window.
  std::string page_html_;
  int write_result_ = 0;
  std::thread worker_;
};

}  // namespace salvora::ui
