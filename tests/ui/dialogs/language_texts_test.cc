// Language and message texts reach the dialogs as plain text: format directives and markup
// from a language file (or a caller) are shown literally, and every text also becomes the
// control's accessible name.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "test_language.h"
#include "ui/dialogs/decryption_wnd.h"
#include "ui/dialogs/message_box.h"
#include "ui/layout_loader.h"

namespace salvora::ui {
namespace {

// One case per popup whose labels are checked. kQuestionBoxWithText carries a caller message full
// of markup and format directives.
enum class Popup { kQuestionBox, kQuestionBoxWithText, kDecryptionBackup };

// Returns nullptr only for a value outside the enum.
std::unique_ptr<CPopUpWnd> Build(Popup popup) {
  switch (popup) {
    case Popup::kQuestionBox:
      return std::make_unique<CMessageBox>(MessageBoxKind::kQuestion, nullptr, nullptr,
                                           QStringLiteral("plain"));
    case Popup::kQuestionBoxWithText:
      return std::make_unique<CMessageBox>(MessageBoxKind::kQuestion, nullptr, nullptr,
                                           QStringLiteral("<img src=x> %s%n &amp; 100%"));
    case Popup::kDecryptionBackup: {
      // The mode is set before returning, so ShowPopup fills the backup description.
      auto wnd = std::make_unique<CDecryptionWnd>(nullptr);
      wnd->SetMode(CDecryptionWnd::kModeBackup);
      return wnd;
    }
  }
  return nullptr;
}

class LanguageTextsTest : public QObject {
  Q_OBJECT

 private slots:
  // The control is the label's object name. Each row's text must appear literally, as plain text,
  // and as the accessible name.
  void shownLiterally_data() {
    QTest::addColumn<int>("popup");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default caption")
        << int(Popup::kQuestionBox) << "title" << test::kQuestionCaption;
    // The language section supplies the caption, but the caller's message "plain" is kept.
    QTest::newRow("section does not replace the message") << int(Popup::kQuestionBox) << "message"
                                                          << "plain";
    // Neither the image tag, nor %s and %n, nor the entity are interpreted.
    QTest::newRow("caller's message") << int(Popup::kQuestionBoxWithText) << "message"
                                      << "<img src=x> %s%n &amp; 100%";
    QTest::newRow("popup title") << int(Popup::kDecryptionBackup) << "Title"
                                 << test::kDecryptionTitle;
    QTest::newRow("description") << int(Popup::kDecryptionBackup) << "Description"
                                 << test::kBackupDescription;
  }
  // The popup is shown and exposed before reading, so the labels hold their final texts.
  void shownLiterally() {
    QFETCH(int, popup);
    QFETCH(QString, control);
    QFETCH(QString, expected);
    std::unique_ptr<CPopUpWnd> wnd = Build(static_cast<Popup>(popup));
    wnd->ShowPopup(550, 200);
    wnd->show();
    QVERIFY(QTest::qWaitForWindowExposed(wnd.get()));
    auto* label = FindControl<QLabel>(wnd.get(), control);
    QVERIFY(label != nullptr);
    QCOMPARE(label->text(), expected);
    // PlainText format means the label never renders markup, whatever the text contains.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->accessibleName(), expected);
  }

  // A confirm box has both okbtn and cancelbtn. Their texts come straight from the language file,
  // markup and directives included.
  void buttonTextsKeepTheirMarkupAndDirectives() {
    CMessageBox box(MessageBoxKind::kConfirm, nullptr, nullptr, QStringLiteral("x"));
    auto* ok = FindControl<QPushButton>(&box, QStringLiteral("okbtn"));
    auto* cancel = FindControl<QPushButton>(&box, QStringLiteral("cancelbtn"));
    QCOMPARE(ok->text(), test::kOkText);
    QCOMPARE(ok->accessibleName(), test::kOkText);
    QCOMPARE(cancel->text(), test::kCancelText);
  }
};

}  // namespace
}  // namespace salvora::ui

std::unique_ptr<QObject> MakeLanguageTextsTest() {
  return std::make_unique<salvora::ui::LanguageTextsTest>();
}

#include "language_texts_test.moc"
