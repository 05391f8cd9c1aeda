// The print window over a real scan: the page it builds and shows for each printable
// category holds exactly the checked (and shown) records, the cancel question stops or spares
// the build, and the shown page is saved as a PDF file of the person's choice.
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextBrowser>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/app_services.h"
#include "core/statistics_obj.h"
#include "export/print_page.h"
#include "ui/controls/button_gif_ui.h"
#include "ui/dialogs/print_wnd.h"
#include "ui/language_apply.h"
#include "windows_test_support.h"

namespace fs = std::filesystem;
using namespace salvora;
using namespace salvora::ui;
using salvora::ui::testing::ScriptedDialogs;

// Registers CategoryId with Qt's meta-type system, which QTest::addColumn and QFETCH need for a
// data-table column of this type.
Q_DECLARE_METATYPE(salvora::CategoryId)

namespace {

// QTRY_VERIFY_WITH_TIMEOUT polls and returns as soon as its condition holds, so this value only
// bounds how long a failing wait may last.
constexpr int kWaitMs = 60000;  // a ceiling for slow machines, not a measured time

// Reads the whole file in binary mode, so the page's "\r\n" line ends reach CountOf unchanged; a
// file that cannot be opened reads as an empty string.
std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts non-overlapping occurrences: each search resumes just past the previous match, so
// "<div>\r\n" is counted twice in "<div>\r\n<div>\r\n".
int CountOf(const std::string& text, const std::string& needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// Which rows of a category stay checked.
enum class Pattern { kAll, kNone, kEveryOther, kFirstOnly };

}  // namespace

// Pattern is registered the same way, for the pattern column of pageHoldsTheCheckedRows.
Q_DECLARE_METATYPE(Pattern)

class PrintWndTest : public QObject {
  Q_OBJECT

 private slots:
  // Writes and scans the sample backup once; every test function and data row then works on this
  // same scan_.
  void initTestCase();
  // Runs before each data row. Selecting and showing every record again undoes the unchecking and
  // hiding that an earlier row's Select left behind, and a fresh ScriptedDialogs drops the old
  // boxes and answers.
  void init();
  void pageHoldsTheCheckedRows_data();
  void pageHoldsTheCheckedRows();
  void cancelWhileBuilding_data();
  void cancelWhileBuilding();
  void savesThePageAsPdf_data();
  void savesThePageAsPdf();

 private:
  // Leaves checked the rows of `category` that `pattern` keeps; with `deleted_only` hides the
  // rows without the deleted mark, as the scan page's filter does. Returns the number of
  // blocks the page must hold: one per row, one per message for Messages.
  int Select(CategoryId category, Pattern pattern, bool deleted_only);
  // Builds the window over the shared session with this suite's dialogs, sets the category and the
  // deleted-only view, and shows it; callers wait on IsPageShown for the finished page.
  std::unique_ptr<CPrintWnd> Open(CategoryId category, bool deleted_only);

  testing::ScannedBackup scan_;
  // Receives every message box the windows raise; tests queue answers in it and read back the
  // recorded boxes.
  ScriptedDialogs dialogs_;
};

void PrintWndTest::initTestCase() {
  QVERIFY(testing::ScanSampleBackup(testing::NewTestFolder("print-backup") / "backup", scan_));
}

void PrintWndTest::init() {
  testing::SelectEverything(*scan_.session);
  dialogs_ = ScriptedDialogs();
}

int PrintWndTest::Select(CategoryId category, Pattern pattern, bool deleted_only) {
  const ScanResults& results = scan_.session->Results();
  // The lambda runs under WithStatistics, and its block count is the value Select returns.
  return scan_.session->WithStatistics([&](CStatisticsObj& statistics) {
    int blocks = 0;
    const size_t count = results.Count(category);
    for (size_t i = 0; i < count; ++i) {
      const StatKey key = statistics.RecordKey(category, i);
      // For example, with five rows kEveryOther keeps rows 0, 2 and 4, kFirstOnly keeps only row
      // 0, and kNone keeps none.
      const bool keep = pattern == Pattern::kAll ||
                        (pattern == Pattern::kEveryOther && i % 2 == 0) ||
                        (pattern == Pattern::kFirstOnly && i == 0);
      statistics.SetSelected(key, keep);
      // A row counts toward the page only when it is both checked and shown; under deleted_only, a
      // checked row without the deleted mark is hidden and adds no block.
      const bool shown = !deleted_only || statistics.Entry(key).deleted;
      if (!shown) statistics.Hide(key);
      if (!keep || !shown) continue;
      // A messages row stands for a whole conversation, so it adds one block per message stored
      // under its handleId: a kept row with 7 messages adds 7 blocks.
      if (category == CategoryId::Messages) {
        blocks += static_cast<int>(results.messages.at(results.messageRows[i].handleId).size());
      } else {
        ++blocks;
      }
    }
    return blocks;
  });
}

std::unique_ptr<CPrintWnd> PrintWndTest::Open(CategoryId category, bool deleted_only) {
  auto window = std::make_unique<CPrintWnd>(nullptr, *scan_.session, &dialogs_);
  window->SetView(category, deleted_only, true);
  window->ShowPopup(CPrintWnd::kWidth, CPrintWnd::kHeight);
  window->show();
  return window;
}

void PrintWndTest::pageHoldsTheCheckedRows_data() {
  QTest::addColumn<CategoryId>("category");
  QTest::addColumn<Pattern>("pattern");
  QTest::addColumn<bool>("deletedOnly");
  QTest::newRow("contacts, every other") << CategoryId::Contacts << Pattern::kEveryOther << false;
  // With nothing checked the expected count is 0, so the page is the bare template and the browser
  // text must be empty.
  QTest::newRow("contacts, none: the bare template")
      << CategoryId::Contacts << Pattern::kNone << false;
  QTest::newRow("calls, all") << CategoryId::CallHistory << Pattern::kAll << false;
  QTest::newRow("notes, first only") << CategoryId::Notes << Pattern::kFirstOnly << false;
  QTest::newRow("messages, every other: whole conversations")
      << CategoryId::Messages << Pattern::kEveryOther << false;
  QTest::newRow("messages, deleted only") << CategoryId::Messages << Pattern::kAll << true;
  QTest::newRow("contacts, deleted only") << CategoryId::Contacts << Pattern::kAll << true;
  QTest::newRow("whatsapp, every other") << CategoryId::WhatsApp << Pattern::kEveryOther << false;
}

void PrintWndTest::pageHoldsTheCheckedRows() {
  QFETCH(CategoryId, category);
  QFETCH(Pattern, pattern);
  QFETCH(bool, deletedOnly);
  // At least two rows make kEveryOther and kFirstOnly check fewer rows than kAll; the second
  // argument is the failure message.
  QVERIFY2(scan_.session->Results().Count(category) >= 2, "the sample has rows to choose from");
  const int blocks = Select(category, pattern, deletedOnly);

  auto window = Open(category, deletedOnly);
  auto* tabs = window->findChild<QStackedWidget*>(QStringLiteral("PrintTabPage"));
  QVERIFY(tabs != nullptr);
  // Waits for the build to end, then requires the stacked widget on its index 1 and a write result
  // of 0.
  QTRY_VERIFY_WITH_TIMEOUT(window->IsPageShown(), kWaitMs);
  QCOMPARE(tabs->currentIndex(), 1);
  QCOMPARE(window->WriteResult(), 0);
  if (category == CategoryId::Contacts && pattern == Pattern::kEveryOther) {
    testing::SaveShot(window.get(), "print_page");
  }
  // The loading animation must have stopped once the page is shown.
  QVERIFY(!window->findChild<CButtonGifUI*>(QStringLiteral("BtnGifPrintLoading"))->IsAnimating());

  // The page file beside the program holds one block per checked row (or message).
  const fs::path expected_file = PrintPageFile(GetAppDir());
  // The window writes its page to the path that PrintPageFile derives from GetAppDir(), and it
  // reports that same path.
  QCOMPARE(window->PageFile(), expected_file);
  const std::string page = ReadBytes(expected_file);
  // Counting both the opening and the closing line checks that each expected block appears whole.
  QCOMPARE(CountOf(page, "<div>\r\n"), blocks);
  QCOMPARE(CountOf(page, "</div>\r\n"), blocks);

  // The same page as the export layer builds it from the same selection.
  PrintPage print_page;
  QCOMPARE(print_page.LoadTemplate(GetAppDir()), 0);
  const ScanResults& results = scan_.session->Results();
  // Feeds the export layer the same result lists; isSelected is set below to read the session's
  // own check marks, so both builds see one selection.
  PrintSource source{&results.messageRows,
                     &results.messages,
                     &results.contacts,
                     &results.calls,
                     &results.notes,
                     &results.whatsAppRows,
                     &results.whatsApp,
                     {},
                     true};
  source.isSelected = [this](const void* row) {
    return scan_.session->WithStatistics([row](const CStatisticsObj& statistics) {
      return statistics.IsSelected(statistics.KeyOf(row));
    });
  };
  std::string body;
  // The cancel callback always answers false, so this build runs to its end; the window's file
  // must then equal the template composed around this body, byte for byte.
  QCOMPARE(BuildPrintBody(
               category, deletedOnly, source, [] { return false; }, body),
           0);
  QCOMPARE(page, print_page.Compose(body));

  // The browser shows that page, and printing is offered only now.
  auto* browser = window->findChild<QTextBrowser*>(QStringLiteral("WebPagePrint"));
  // The browser text is empty exactly when no block was expected.
  QCOMPARE(browser->toPlainText().isEmpty(), blocks == 0);
  QVERIFY(window->findChild<QPushButton*>(QStringLiteral("BtnPrint"))->isEnabled());
  // Every button must carry an accessible name; the object name identifies the button that fails.
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->objectName()));
  }
  // Closing once the page is shown asks nothing.
  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("BtnClose")), Qt::LeftButton);
  QCOMPARE(window->CloseCode(), kCloseOk);
  // No box was recorded, so closing raised no question.
  QVERIFY(dialogs_.boxes.empty());
}

void PrintWndTest::cancelWhileBuilding_data() {
  QTest::addColumn<bool>("confirm");
  QTest::newRow("answer no: the build goes on") << false;
  QTest::newRow("answer yes: the build stops") << true;
}

void PrintWndTest::cancelWhileBuilding() {
  QFETCH(bool, confirm);
  // All contacts are checked, so the held build has rows to wait at.
  Select(CategoryId::Contacts, Pattern::kAll, false);
  std::error_code ec;
  // Removes any page file left by an earlier test, so the check after a confirmed cancel proves
  // this build wrote none; the error_code keeps a missing file from throwing.
  fs::remove(PrintPageFile(GetAppDir()), ec);

  auto window = std::make_unique<CPrintWnd>(nullptr, *scan_.session, &dialogs_);
  window->SetView(CategoryId::Contacts, false, true);
  // Held before it starts, the build waits at its first row until released.
  window->HoldBuild();
  window->ShowPopup(CPrintWnd::kWidth, CPrintWnd::kHeight);
  window->show();
  // No wait is needed here: the held build is already running and cannot finish.
  QVERIFY(window->IsBuilding());
  testing::SaveShot(window.get(), "print_loading");

  // The answer is queued before Escape because ScriptedDialogs answers cancel when its queue is
  // empty; kCloseOk stands for yes and kCloseCancel for no.
  dialogs_.answers.push_back(confirm ? kCloseOk : kCloseCancel);
  QTest::keyClick(window.get(), Qt::Key_Escape);
  QCOMPARE(int(dialogs_.boxes.size()), 1);
  QCOMPARE(dialogs_.boxes[0].kind, MessageBoxKind::kQuestion);
  QCOMPARE(dialogs_.boxes[0].text, MessageText("MSG0903"));
  // The message text must also be non-empty, so the comparison above cannot pass on two empty
  // strings.
  QVERIFY(!dialogs_.boxes[0].text.isEmpty());

  if (confirm) {
    // Yes closes the window with kCloseCancel and stops the build before any page is shown, and no
    // page file appears.
    QCOMPARE(window->CloseCode(), kCloseCancel);
    QVERIFY(!window->IsBuilding());
    QVERIFY(!window->IsPageShown());
    QVERIFY(!fs::exists(PrintPageFile(GetAppDir())));
    return;
  }
  // Still open and still held: nothing was built, nothing closed.
  QCOMPARE(window->CloseCode(), 0);
  QVERIFY(window->IsBuilding());
  // A short wait gives a build that ignored its hold time to finish, which the next check would
  // then catch.
  QTest::qWait(50);
  QVERIFY(!window->IsPageShown());
  window->ReleaseBuild();
  QTRY_VERIFY_WITH_TIMEOUT(window->IsPageShown(), kWaitMs);
  QVERIFY(fs::exists(PrintPageFile(GetAppDir())));
  // With the page shown, Escape closes at once, and the box count stays at the one question asked
  // earlier.
  QTest::keyClick(window.get(), Qt::Key_Escape);
  QCOMPARE(window->CloseCode(), kCloseCancel);
  QCOMPARE(int(dialogs_.boxes.size()), 1);  // nothing more was asked
}

void PrintWndTest::savesThePageAsPdf_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("written");
  QTest::addColumn<bool>("ok");
  // Columns: the name the chooser returns, the file expected on disk, and whether the save
  // succeeds; the third row names a sub-folder that NewTestFolder never creates.
  QTest::newRow("named .pdf") << "contacts.pdf"
                              << "contacts.pdf" << true;
  QTest::newRow("no extension: .pdf added") << "contacts"
                                            << "contacts.pdf" << true;
  QTest::newRow("folder missing: error box") << "missing/contacts.pdf"
                                             << "missing/contacts.pdf" << false;
}

void PrintWndTest::savesThePageAsPdf() {
  QFETCH(QString, name);
  QFETCH(QString, written);
  QFETCH(bool, ok);
  Select(CategoryId::Contacts, Pattern::kAll, false);
  const fs::path folder = testing::NewTestFolder("pdf");

  auto window = Open(CategoryId::Contacts, false);
  int asked = 0;
  // Replaces the save dialog: each call is counted and returns the row's name inside this test's
  // fresh folder.
  window->SetPdfFileChooser([&]() -> std::optional<fs::path> {
    ++asked;
    return folder / name.toStdString();
  });
  QTRY_VERIFY_WITH_TIMEOUT(window->IsPageShown(), kWaitMs);
  auto* save = window->findChild<QPushButton*>(QStringLiteral("BtnSavePdf"));
  QVERIFY(save->isEnabled());
  // By keyboard: Space on the focused button.
  save->setFocus();
  // QPainter cannot open a file in a missing folder and warns; ignoreMessage marks that warning as
  // expected, and QTest also fails the row if the warning never comes.
  if (!ok) QTest::ignoreMessage(QtWarningMsg, "QPainter::begin(): Returned false");
  // Space on the focused button starts the save through the keyboard path, and the chooser must be
  // asked exactly once.
  QTest::keyClick(save, Qt::Key_Space);
  QCOMPARE(asked, 1);

  const fs::path file = folder / written.toStdString();
  if (ok) {
    const std::string pdf = ReadBytes(file);
    // rfind from position 0 can only match at the start, so this checks that the file begins with
    // "%PDF".
    QVERIFY2(pdf.rfind("%PDF", 0) == 0, "the file is a PDF");
    QVERIFY(dialogs_.boxes.empty());
  } else {
    // A failed save writes no file and raises exactly one error box, with MSG0972.
    QVERIFY(!fs::exists(file));
    QCOMPARE(int(dialogs_.boxes.size()), 1);
    QCOMPARE(dialogs_.boxes[0].kind, MessageBoxKind::kError);
    QCOMPARE(dialogs_.boxes[0].text, MessageText("MSG0972"));
  }
  // Nothing half-written stays behind.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    QVERIFY2(entry.path().extension() != ".part", entry.path().c_str());
  }
  // Saving, whether it works or fails, leaves the window open.
  QCOMPARE(window->CloseCode(), 0);
}

// Hands out a new instance of this suite as a plain QObject for a test runner.
std::unique_ptr<QObject> MakePrintWndTest() { return std::make_unique<PrintWndTest>(); }

#include "print_wnd_test.moc"
