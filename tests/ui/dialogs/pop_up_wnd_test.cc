// The popup base: its close codes, the hook a derived popup uses to ask before Escape closes
// it, its size, its caption area that moves the window, and its border colour from a style
// sheet.
#include <QApplication>
#include <QFrame>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "ui/dialogs/pop_up_wnd.h"
#include "ui/layout_loader.h"
#include "ui/message_box_kind.h"

namespace salvora::ui {
namespace {

// A derived popup that asks before Escape closes it (the answer is scripted) and handles
// `okbtn` itself.
class AskingPopup : public CPopUpWnd {
 public:
  // Loads the MessageBox_Confirm layout, the one baseCloseCodes also uses, so the okbtn this class
  // claims is present.
  AskingPopup() : CPopUpWnd(QStringLiteral("MessageBox_Confirm"), nullptr) {}
  // Scripted answer to the Escape question: while false, Escape is only counted and the popup
  // stays open.
  bool agree_to_close = false;
  int escape_questions = 0;
  int ok_clicks = 0;

 protected:
  // Only the call through to CPopUpWnd::OnEscape closes the popup, with kCloseCancel, as the
  // second Escape in derivedPopupAsksBeforeEscape shows.
  void OnEscape() override {
    ++escape_questions;
    if (agree_to_close) CPopUpWnd::OnEscape();
  }
  // Returning true for okbtn keeps the popup open after the click, which
  // derivedPopupAsksBeforeEscape checks; every other name returns false.
  bool OnControlClicked(const QString& name) override {
    if (name != QLatin1String("okbtn")) return false;
    ++ok_clicks;
    return true;
  }
};

// Builds the mouse event by hand with a global position mapped from the target. Presses and
// releases name the left button, while a move names NoButton and lets `buttons` say which buttons
// are held, which is how Qt reports a drag.
void SendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
  const QPointF global = target->mapToGlobal(QPointF(local));
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(local), global, button, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

class PopUpWndTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row pairs an action with the expected close code. Enter maps to 0, which means the popup
  // is still open.
  void baseCloseCodes_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("code");
    QTest::newRow("okbtn") << "okbtn" << kCloseOk;
    QTest::newRow("cancelbtn") << "cancelbtn" << kCloseCancel;
    QTest::newRow("closebtn") << "closebtn" << kCloseCancel;
    QTest::newRow("escape") << "Escape" << kCloseCancel;
    QTest::newRow("window manager close") << "close" << kCloseCancel;
    QTest::newRow("enter") << "Enter" << 0;
  }
  void baseCloseCodes() {
    QFETCH(QString, action);
    QFETCH(int, code);
    CPopUpWnd popup(QStringLiteral("MessageBox_Confirm"), nullptr);
    // ShowPopup sets the size. show() and the wait for exposure come after it, so that the key
    // clicks reach a window that is mapped.
    popup.ShowPopup(500, 200);
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    if (action == QLatin1String("Escape")) {
      QTest::keyClick(&popup, Qt::Key_Escape);
    } else if (action == QLatin1String("Enter")) {
      QTest::keyClick(&popup, Qt::Key_Return);
    } else if (action == QLatin1String("close")) {
      popup.close();
    } else {
      // Every other row name is the object name of a button in the layout.
      QTest::mouseClick(FindControl<QPushButton>(&popup, action), Qt::LeftButton);
    }
    QCOMPARE(popup.CloseCode(), code);
    // A nonzero close code must come with a hidden popup, and code 0 with a visible one.
    QCOMPARE(popup.isVisible(), code == 0);
  }

  void derivedPopupAsksBeforeEscape() {
    AskingPopup popup;
    popup.ShowPopup(500, 200);
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QTest::keyClick(&popup, Qt::Key_Escape);
    QCOMPARE(popup.escape_questions, 1);
    QVERIFY(popup.isVisible());
    // The derived handler claims okbtn, so the click is counted and the popup stays open.
    FindControl<QPushButton>(&popup, QStringLiteral("okbtn"))->click();
    QCOMPARE(popup.ok_clicks, 1);
    QVERIFY(popup.isVisible());
    popup.agree_to_close = true;
    QTest::keyClick(&popup, Qt::Key_Escape);
    QCOMPARE(popup.escape_questions, 2);
    QCOMPARE(popup.CloseCode(), kCloseCancel);
  }

  void sizeIsAtLeastTheLayoutsMinimum() {
    CPopUpWnd small(QStringLiteral("MessageBox_Error"), nullptr);
    small.ShowPopup(100, 50);
    // The request of 100x50 is below the layout's minimum, so both dimensions are raised to
    // 430x170. The 600x200 request below is above the minimum and is kept as asked.
    QCOMPARE(small.size(), QSize(430, 170));
    CPopUpWnd wide(QStringLiteral("MessageBox_Error"), nullptr);
    wide.ShowPopup(600, 200);
    QCOMPARE(wide.size(), QSize(600, 200));
  }

  void missingLayoutStillCloses() {
    CPopUpWnd popup(QStringLiteral("NoSuchLayout"), nullptr);
    // With no such layout the popup has no layout root, and Escape must still close it with
    // kCloseCancel.
    QVERIFY(popup.LayoutRoot() == nullptr);
    popup.ShowPopup(300, 100);
    popup.show();
    QTest::keyClick(&popup, Qt::Key_Escape);
    QCOMPARE(popup.CloseCode(), kCloseCancel);
  }

  // Dragging the caption moves the window (here by hand: the test platform cannot move
  // windows itself); a press on the close button does not start a move.
  void captionMovesTheWindow() {
    CPopUpWnd popup(QStringLiteral("MessageBox_Error"), nullptr);
    popup.ShowPopup(500, 200);
    popup.move(100, 100);
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    // The caption is found by object name and carries the role property popupTitle.
    auto* caption = popup.findChild<QFrame*>(QStringLiteral("caption"));
    QVERIFY(caption != nullptr);
    QCOMPARE(caption->property("role").toString(), QStringLiteral("popupTitle"));
    const QPoint start = popup.pos();
    // Press at (60,18) and move to (90,38) in caption coordinates. The window moves by the
    // difference, (30,20).
    SendMouse(caption, QEvent::MouseButtonPress, QPoint(60, 18), Qt::LeftButton);
    SendMouse(caption, QEvent::MouseMove, QPoint(90, 38), Qt::LeftButton);
    SendMouse(caption, QEvent::MouseButtonRelease, QPoint(90, 38), Qt::NoButton);
    QCOMPARE(popup.pos(), start + QPoint(30, 20));

    auto* close = FindControl<QPushButton>(&popup, QStringLiteral("closebtn"));
    const QPoint before = popup.pos();
    // A press and a 40x40 drag on the close button. No release is sent, so the button is not
    // clicked and the popup stays open for the position check.
    SendMouse(close, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    SendMouse(close, QEvent::MouseMove, QPoint(45, 45), Qt::LeftButton);
    QCOMPARE(popup.pos(), before);
  }

  void borderColourComesFromTheStyleSheet() {
    CPopUpWnd popup(QStringLiteral("MessageBox_Error"), nullptr);
    QVERIFY(popup.borderColor().isValid());
    // The #UIPopUpWnd selector matches by object name. The qproperty- entry sets borderColor only
    // when the widget is polished, which is why ensurePolished is called before reading it.
    popup.setStyleSheet(QStringLiteral("#UIPopUpWnd { qproperty-borderColor: #123456; }"));
    popup.ensurePolished();
    QCOMPARE(popup.borderColor(), QColor(0x12, 0x34, 0x56));
  }
};

}  // namespace
}  // namespace salvora::ui

// Returns the test object for a shared runner, since this file has no QTEST_MAIN of its own.
std::unique_ptr<QObject> MakePopUpWndTest() {
  return std::make_unique<salvora::ui::PopUpWndTest>();
}

#include "pop_up_wnd_test.moc"
