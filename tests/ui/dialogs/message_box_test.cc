// The message box: which layout and caption each kind gets, what its buttons and keys close
// it with, and the real modal ShowMessageBox.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

#include "test_language.h"
#include "ui/dialogs/message_box.h"
#include "ui/layout_loader.h"

namespace salvora::ui {
namespace {

// Casts without checking, so tests can pass values outside the enum, such as 7 and -1.
MessageBoxKind Kind(int value) { return static_cast<MessageBoxKind>(value); }

// Shows `box` at the callers' usual size and waits until it has the keyboard.
bool ShowAndActivate(CMessageBox& box) {
  // ShowPopup is given the 550 x 200 size most callers use.
  box.ShowPopup(550, 200);
  box.show();
  QApplication::setActiveWindow(&box);
  return QTest::qWaitForWindowActive(&box);
}

class MessageBoxTest : public QObject {
  Q_OBJECT

 private slots:
  // behavesAs is the kind the box is treated as. An unknown or negative kind is an error, with the
  // error layout and caption.
  void layoutForKind_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("behavesAs");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("captionId");
    QTest::newRow("error") << 0 << 0 << "MessageBox_Error"
                           << "MSG0401";
    QTest::newRow("confirm") << 1 << 1 << "MessageBox_Confirm"
                             << "MSG0402";
    QTest::newRow("information") << 2 << 2 << "MessageBox_Information"
                                 << "MSG0403";
    QTest::newRow("warning") << 3 << 3 << "MessageBox_Warning"
                             << "MSG0405";
    // The question caption is MSG0404 and warning's is MSG0405, so caption numbers do not follow
    // the kind order.
    QTest::newRow("question") << 4 << 4 << "MessageBox_Question"
                              << "MSG0404";
    QTest::newRow("unknown 7 is an error") << 7 << 0 << "MessageBox_Error"
                                           << "MSG0401";
    QTest::newRow("negative is an error") << -1 << 0 << "MessageBox_Error"
                                          << "MSG0401";
  }
  void layoutForKind() {
    QFETCH(int, kind);
    QFETCH(int, behavesAs);
    QFETCH(QString, layout);
    QFETCH(QString, captionId);
    const MessageBoxLayout chosen = MessageBoxLayoutFor(Kind(kind));
    QCOMPARE(static_cast<int>(chosen.kind), behavesAs);
    QCOMPARE(QString::fromLatin1(chosen.layout), layout);
    QCOMPARE(QString::fromLatin1(chosen.caption_id), captionId);
  }

  // Every kind's box as built from its layout: default caption, message, buttons with the
  // language's texts, its icon and the minimum size.
  void builtBox_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("hasCancel");
    QTest::newRow("error") << 0 << test::kErrorCaption << false;
    QTest::newRow("confirm") << 1 << test::kConfirmCaption << true;
    QTest::newRow("information") << 2 << test::kInformationCaption << false;
    QTest::newRow("warning") << 3 << test::kWarningCaption << false;
    QTest::newRow("question") << 4 << test::kQuestionCaption << true;
    QTest::newRow("unknown 7") << 7 << test::kErrorCaption << false;
  }
  void builtBox() {
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(bool, hasCancel);
    const QString text = QStringLiteral("Something happened.");
    CMessageBox box(Kind(kind), nullptr, nullptr, text);
    // 10 x 10 is deliberately smaller than the box's minimum.
    box.ShowPopup(10, 10);

    QCOMPARE(box.objectName(), QStringLiteral("UIMessageBox"));
    QVERIFY(box.windowFlags().testFlag(Qt::FramelessWindowHint));
    auto* title = FindControl<QLabel>(&box, QStringLiteral("title"));
    auto* message = FindControl<QLabel>(&box, QStringLiteral("message"));
    auto* icon = FindControl<QLabel>(&box, QStringLiteral("icon"));
    auto* ok = FindControl<QPushButton>(&box, QStringLiteral("okbtn"));
    auto* cancel = FindControl<QPushButton>(&box, QStringLiteral("cancelbtn"));
    auto* close = FindControl<QPushButton>(&box, QStringLiteral("closebtn"));
    QVERIFY(title && message && icon && ok && close);
    QCOMPARE(title->text(), caption);
    QCOMPARE(message->text(), text);
    QCOMPARE(ok->text(), test::kOkText);
    QCOMPARE(cancel != nullptr, hasCancel);
    if (cancel != nullptr) QCOMPARE(cancel->text(), test::kCancelText);
    // The "role" property marks ok as primary and cancel as secondary.
    QCOMPARE(ok->property("role").toString(), QStringLiteral("primary"));
    if (cancel != nullptr)
      QCOMPARE(cancel->property("role").toString(), QStringLiteral("secondary"));
    QVERIFY(!icon->pixmap().isNull());
    QVERIFY(!close->icon().isNull());
    QVERIFY(!close->accessibleName().isEmpty());
    QVERIFY(box.width() >= 430 && box.height() >= 170);
  }

  // A caption pointer, even to an empty string, replaces the default caption. Only nullptr selects
  // the kind's caption.
  void callerCaptionWins() {
    const QString caption = QStringLiteral("Information <b>not bold</b>");
    CMessageBox given(MessageBoxKind::kInformation, nullptr, &caption, QStringLiteral("x"));
    QCOMPARE(FindControl<QLabel>(&given, QStringLiteral("title"))->text(), caption);
    const QString empty;
    CMessageBox blank(MessageBoxKind::kInformation, nullptr, &empty, QStringLiteral("x"));
    QCOMPARE(FindControl<QLabel>(&blank, QStringLiteral("title"))->text(), QString());
  }

  // Code 1 is ok, 2 is cancel, close or Escape, and 0 means still open. Enter alone never closes
  // any box.
  void closeCodes_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("code");  // 0: the box is still open
    QTest::newRow("question ok") << 4 << "okbtn" << 1;
    QTest::newRow("question cancel") << 4 << "cancelbtn" << 2;
    QTest::newRow("question close") << 4 << "closebtn" << 2;
    QTest::newRow("question escape") << 4 << "Escape" << 2;
    QTest::newRow("question enter does nothing") << 4 << "Enter" << 0;
    QTest::newRow("confirm cancel") << 1 << "cancelbtn" << 2;
    // Tab moves focus to okbtn, and Return then presses it, so keyboard users can still confirm.
    QTest::newRow("confirm tab then enter presses ok") << 1 << "TabEnter" << 1;
    QTest::newRow("error ok") << 0 << "okbtn" << 1;
    QTest::newRow("error close") << 0 << "closebtn" << 2;
    QTest::newRow("error enter does nothing") << 0 << "Enter" << 0;
    QTest::newRow("warning escape") << 3 << "Escape" << 2;
    QTest::newRow("information ok") << 2 << "okbtn" << 1;
    QTest::newRow("kind 7 ok") << 7 << "okbtn" << 1;
    QTest::newRow("kind 7 escape") << 7 << "Escape" << 2;
  }
  void closeCodes() {
    QFETCH(int, kind);
    QFETCH(QString, action);
    QFETCH(int, code);
    CMessageBox box(Kind(kind), nullptr, nullptr, QStringLiteral("Go on?"));
    QVERIFY(ShowAndActivate(box));
    if (action == QLatin1String("Escape")) {
      QTest::keyClick(&box, Qt::Key_Escape);
    } else if (action == QLatin1String("Enter")) {
      // Keys go to the focused widget, wherever focus happens to sit.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    } else if (action == QLatin1String("TabEnter")) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("okbtn"));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    } else {
      auto* button = FindControl<QPushButton>(&box, action);
      QVERIFY(button != nullptr);
      QTest::mouseClick(button, Qt::LeftButton);
    }
    QCOMPARE(box.CloseCode(), code);
    QCOMPARE(box.isVisible(), code == 0);
  }

  // The real function: modal, centred on its owner, gone afterwards.
  void showMessageBoxRunsModally() {
    QWidget owner;
    // The owner lies inside the screen, so the centred box is not pushed back onscreen and its
    // centre can be compared.
    owner.setGeometry(50, 50, 700, 500);  // inside the 800 x 600 test screen
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QPoint box_centre;
    QPoint owner_centre = owner.frameGeometry().center();
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
      // If no modal box is found, box_centre stays null and the centre check fails.
      if (box == nullptr) return;
      box_centre = box->frameGeometry().center();
      FindControl<QPushButton>(box, QStringLiteral("cancelbtn"))->click();
    });
    const int code = ShowMessageBox(MessageBoxKind::kQuestion, &owner, nullptr,
                                    QStringLiteral("Stop the scan?"), 550, 200);
    QCOMPARE(code, kCloseCancel);
    // The centres may differ by 2 pixels in total, to allow for rounding.
    QVERIFY((box_centre - owner_centre).manhattanLength() <= 2);
    // After return the box is no longer a child of the owner.
    QVERIFY(owner.findChildren<CMessageBox*>().isEmpty());
  }

  // An owner destroyed while the box waits takes the box with it; the caller gets a cancel.
  void ownerDestroyedWhileTheBoxWaits() {
    auto* owner = new QWidget;
    owner->show();
    // The first chance to run is inside the box's own event loop.
    QTimer::singleShot(0, owner, [owner] { owner->deleteLater(); });
    QCOMPARE(ShowMessageBox(MessageBoxKind::kError, owner, nullptr, QStringLiteral("x"), 430, 170),
             kCloseCancel);
  }

  // A long text wraps and the box grows so that none of it is cut off.
  void longTextGrowsTheBox() {
    // Forty repeats give text long enough to need several wrapped lines at 430 wide.
    const QString text = QStringLiteral("A sentence that goes on. ").repeated(40);
    CMessageBox box(MessageBoxKind::kWarning, nullptr, nullptr, text);
    box.ShowPopup(430, 170);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto* message = FindControl<QLabel>(&box, QStringLiteral("message"));
    // The width stays at the requested 430, and only the height grows past 170.
    QCOMPARE(box.width(), 430);
    QVERIFY(box.height() > 170);
    // The label is at least as tall as its wrapped text needs at its width, so no line is cut off.
    QVERIFY(message->height() >= message->heightForWidth(message->width()));
  }
};

}  // namespace
}  // namespace salvora::ui

// Factory that dialogs_test_main calls to run this suite.
std::unique_ptr<QObject> MakeMessageBoxTest() {
  return std::make_unique<salvora::ui::MessageBoxTest>();
}

#include "message_box_test.moc"
