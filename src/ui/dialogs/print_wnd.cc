#include "ui/dialogs/print_wnd.h"

#include <unistd.h>

#include <QFileDialog>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTextDocument>

#include <system_error>

#include "core/app_services.h"
#include "core/statistics_obj.h"
#include "export/print_page.h"
#include "scan/scan_session.h"
#include "ui/controls/button_gif_ui.h"
#include "ui/dialogs/widget_dialogs.h"
#include "ui/language_apply.h"
#include "ui/layout_loader.h"
#include "ui/message_box_kind.h"
#include "ui/qt_text.h"

namespace salvora::ui {
namespace {

constexpr int kPageLoading = 0;
constexpr int kPageShown = 1;
constexpr int kQuestionWidth = 550;
constexpr int kQuestionHeight = 200;

// The page file beside the program, or in the work folder when the program's folder cannot
// be written (an installed program). The folder is created here.
std::filesystem::path ChoosePageFile(const std::filesystem::path& app_folder) {
  std::error_code ec;
  const std::filesystem::path folder = PrintFolder(app_folder);
  std::filesystem::create_directories(folder, ec);
  if (!ec && ::access(folder.c_str(), W_OK) == 0) return PrintPageFile(app_folder);
  const std::filesystem::path work = WorkFolder() / "";
  std::filesystem::create_directories(PrintFolder(work), ec);
  return PrintPageFile(work);
}

}  // namespace

CPrintWnd::CPrintWnd(QWidget* owner, CScanSession& session, IUiDialogs* dialogs)
    : CPopUpWnd(QStringLiteral("PrintWnd"), owner), session_(session), dialogs_(dialogs) {
  setObjectName(QStringLiteral("UIPrintWnd"));
  tabs_ = FindControl<QStackedWidget>(this, QStringLiteral("PrintTabPage"));
  browser_ = FindControl<QTextBrowser>(this, QStringLiteral("WebPagePrint"));
  loading_ = FindControl<CButtonGifUI>(this, QStringLiteral("BtnGifPrintLoading"));
  if (browser_ != nullptr) {
    // The page is data from the phone: nothing in it may lead anywhere.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    browser_->setReadOnly(true);
  }
}

CPrintWnd::~CPrintWnd() {
  cancel_.store(true);
  ReleaseBuild();
  if (worker_.joinable()) worker_.join();
}

void CPrintWnd::SetView(std::optional<CategoryId> category, bool deleted_only,
                        bool has_current_row) {
  category_ = category;
  deleted_only_ = deleted_only;
  has_current_row_ = has_current_row;
}

int CPrintWnd::ShowModal() {
  ShowPopup(kWidth, kHeight);
  return CPopUpWnd::ShowModal();
}

void CPrintWnd::HoldBuild() {
  if (held_) return;
  lock_.lock();
  held_ = true;
}

void CPrintWnd::ReleaseBuild() {
  if (!held_) return;
  held_ = false;
  lock_.unlock();
}

bool CPrintWnd::IsPageShown() const {
  return tabs_ != nullptr && tabs_->currentIndex() == kPageShown;
}

void CPrintWnd::OnInitialize() {
  ApplyTexts("PrintWnd");
  if (auto* title = FindControl<QLabel>(this, QStringLiteral("Title"))) {
    setAccessibleName(title->text());
  }
  if (app_folder_.empty()) app_folder_ = std::filesystem::path(GetAppDir());
  page_file_ = ChoosePageFile(app_folder_);
  if (tabs_ != nullptr) tabs_->setCurrentIndex(kPageLoading);
}

void CPrintWnd::showEvent(QShowEvent* event) {
  CPopUpWnd::showEvent(event);
  if (!started_) {
    started_ = true;
    if (loading_ != nullptr) loading_->StartAnimation();
    StartWorker();
  }
}

void CPrintWnd::StartWorker() {
  cancel_.store(false);
  building_.store(true);
  worker_ = std::thread([this] { RunWorker(); });
}

void CPrintWnd::RunWorker() {
  PrintPage page;
  (void)page.LoadTemplate(app_folder_);  // a missing template leaves a plain frame

  std::string body;
  bool write = false;
  if (category_) {
    const ScanResults& results = session_.Results();
    PrintSource source;
    source.messageRows = &results.messageRows;
    source.messages = &results.messages;
    source.contacts = &results.contacts;
    source.calls = &results.calls;
    source.notes = &results.notes;
    source.whatsAppRows = &results.whatsAppRows;
    source.whatsApp = &results.whatsApp;
    source.hasCurrentRow = has_current_row_;
    // A row prints when it is checked and the scan page shows it: rows hidden by the
    // deleted-only filter stay out even when the opener did not say the filter is on.
    source.isSelected = [this](const void* row) {
      return session_.WithStatistics([row](const CStatisticsObj& statistics) {
        const StatKey key = statistics.KeyOf(row);
        return key != kNoStatKey && statistics.IsSelected(key) && !statistics.Entry(key).hidden;
      });
    };
    const auto cancelled = [this] {
      std::lock_guard<std::mutex> hold(lock_);
      return cancel_.load();
    };
    if (BuildPrintBody(*category_, deleted_only_, source, cancelled, body) != 0 || cancel_.load()) {
      // The window that confirmed the cancel closes itself once this thread has ended.
      building_.store(false);
      return;
    }
    write = true;
  }
  page_html_ = page.Compose(body);
  if (write) {
    write_result_ = page.Write(page_file_, body);
  }
  QMetaObject::invokeMethod(
      this, [this] { ShowPage(); }, Qt::QueuedConnection);
  building_.store(false);
}

void CPrintWnd::ShowPage() {
  if (CloseCode() != 0) return;
  if (worker_.joinable()) worker_.join();
  if (loading_ != nullptr) loading_->StopAnimation();
  // The page shown is the one just built, from memory: when the page file could not be
  // written, an older file would show (and print) other records.
  if (browser_ != nullptr) {
    // The browser knows only part of CSS: the template's label column and record rules are
    // given here in the terms it understands (a space after each label, a rule between
    // records, since it ignores the margins of a block that holds paragraphs). The page file
    // keeps the template's own rules.
    browser_->document()->setDefaultStyleSheet(QStringLiteral("span { font-weight: 600; }"));
    QString html = Utf8ToQString(page_html_);
    html.replace(QStringLiteral("</span>"), QStringLiteral("</span>&#160;"));
    html.replace(QStringLiteral("</div>"), QStringLiteral("</div><hr>"));
    browser_->setHtml(html);
  }
  if (tabs_ != nullptr) tabs_->setCurrentIndex(kPageShown);
  for (const char* name : {"BtnPrint", "BtnSavePdf"}) {
    if (auto* button = FindControl<QPushButton>(this, QString::fromLatin1(name))) {
      button->setEnabled(true);
    }
  }
  if (browser_ != nullptr) browser_->setFocus(Qt::OtherFocusReason);
}

bool CPrintWnd::OnControlClicked(const QString& name) {
  if (name == QLatin1String("BtnPrint")) {
    PrintWithDialog();
    return true;
  }
  if (name == QLatin1String("BtnSavePdf")) {
    SavePdfWithChooser();
    return true;
  }
  if (name == QLatin1String("closebtn") || name == QLatin1String("BtnClose")) {
    AskToClose(kCloseOk);
    return true;
  }
  return false;
}

void CPrintWnd::OnEscape() { AskToClose(kCloseCancel); }

void CPrintWnd::AskToClose(int code) {
  if (!started_ || !building_.load()) {
    if (worker_.joinable()) worker_.join();
    Close(code);
    return;
  }
  const bool was_held = held_;
  HoldBuild();  // the worker stops at its next row while the question is open
  const int answer =
      Dialogs().ShowMessageBox(MessageBoxKind::kQuestion, QString(), MessageText("MSG0903"),
                               kQuestionWidth, kQuestionHeight);
  if (answer == kCloseOk) {
    cancel_.store(true);
    ReleaseBuild();
    if (worker_.joinable()) worker_.join();
    Close(kCloseCancel);
    return;
  }
  if (!was_held) ReleaseBuild();
}

IUiDialogs& CPrintWnd::Dialogs() {
  if (dialogs_ != nullptr) return *dialogs_;
  if (!own_dialogs_) own_dialogs_ = std::make_unique<CWidgetDialogs>(this);
  return *own_dialogs_;
}

void CPrintWnd::PrintOn(QPrinter& printer) {
  if (browser_ != nullptr) browser_->document()->print(&printer);
}

void CPrintWnd::PrintWithDialog() {
  if (!IsPageShown()) return;
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, this);
  dialog.setWindowTitle(LanguageText("PrintWnd", "BtnPrint"));
  if (dialog.exec() == QDialog::Accepted) PrintOn(printer);
}

bool CPrintWnd::SavePdf(const std::filesystem::path& file) {
  if (browser_ == nullptr || file.empty()) return false;
  // Written beside the target and moved over it at the end, so a failure never leaves a
  // truncated PDF behind or passes an older file off as the new one.
  std::filesystem::path part = file;
  part += ".part";
  std::error_code ec;
  std::filesystem::remove(part, ec);
  {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(PathToQString(part));
    printer.setDocName(LanguageText("PrintWnd", "Title"));
    PrintOn(printer);
  }
  if (!std::filesystem::is_regular_file(part, ec) || std::filesystem::file_size(part, ec) == 0) {
    std::filesystem::remove(part, ec);
    return false;
  }
  std::filesystem::rename(part, file, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    return false;
  }
  return true;
}

void CPrintWnd::SavePdfWithChooser() {
  if (!IsPageShown()) return;
  std::optional<std::filesystem::path> file;
  if (pdf_chooser_) {
    file = pdf_chooser_();
  } else {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString name = QFileDialog::getSaveFileName(
        this, MessageText("MSG0971"), folder + QStringLiteral("/Print.pdf"),
        MessageText("MSG0973") + QStringLiteral(" (*.pdf)"));
    if (!name.isEmpty()) file = QStringToPath(name);
  }
  if (!file || file->empty()) return;
  if (file->extension().empty()) file->replace_extension(".pdf");
  if (!SavePdf(*file)) {
    Dialogs().ShowMessageBox(MessageBoxKind::kError, QString(), MessageText("MSG0972"),
                             kQuestionWidth, kQuestionHeight);
  }
}

}  // namespace salvora::ui
