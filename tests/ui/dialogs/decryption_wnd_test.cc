// The password popup: its description per mode, its password edit, and how it closes.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "test_language.h"
#include "ui/dialogs/decryption_wnd.h"
#include "ui/layout_loader.h"
#include "ui/message_box_kind.h"

namespace salvora::ui {
namespace {

// Gives the popup the 550 x 200 size the callers use, then makes it the active window so that
// focus and key events reach it. Returns false if activation times out.
bool ShowAndActivate(CDecryptionWnd& popup) {
  popup.ShowPopup(550, 200);
  popup.show();
  QApplication::setActiveWindow(&popup);
  return QTest::qWaitForWindowActive(&popup);
}

class DecryptionWndTest : public QObject {
  Q_OBJECT

 private slots:
  // Mode 0 is the device description and 1 the backup description. Any other value, such as 5,
  // falls back to the device text.
  void descriptionByMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("description");
    QTest::newRow("device") << 0 << test::kDeviceDescription;
    QTest::newRow("backup") << 1 << test::kBackupDescription;
    QTest::newRow("other values as device") << 5 << test::kDeviceDescription;
  }
  // The texts are checked after ShowPopup, which fills the labels.
  void descriptionByMode() {
    QFETCH(int, mode);
    QFETCH(QString, description);
    CDecryptionWnd popup(nullptr);
    popup.SetMode(mode);
    popup.ShowPopup(550, 200);
    QCOMPARE(FindControl<QLabel>(&popup, QStringLiteral("Description"))->text(), description);
    QCOMPARE(FindControl<QLabel>(&popup, QStringLiteral("Title"))->text(), test::kDecryptionTitle);
    QCOMPARE(FindControl<QLabel>(&popup, QStringLiteral("LblPassword"))->text(),
             test::kPasswordCaption);
  }

  // The edit starts with focus, masks input and holds at most 256 characters. Typing 300 keeps
  // only the first 256, and OK returns all of them.
  void editHidesAndLimitsThePassword() {
    CDecryptionWnd popup(nullptr);
    QVERIFY(ShowAndActivate(popup));
    auto* edit = FindControl<QLineEdit>(&popup, QStringLiteral("EditPassword"));
    QVERIFY(edit != nullptr);
    QCOMPARE(QApplication::focusWidget(), edit);
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QCOMPARE(edit->maxLength(), 256);
    QTest::keyClicks(edit, QString(300, QLatin1Char('x')));
    QCOMPARE(edit->text().size(), 256);
    FindControl<QPushButton>(&popup, QStringLiteral("BtnOK"))->click();
    QCOMPARE(popup.Password(), QString(256, QLatin1Char('x')));
  }

  // Code 1 is OK, 2 is any form of cancel, and 0 means the popup is still open. Only OK returns
  // the typed password; every cancel returns an empty one.
  void closing_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("code");  // 0: still open
    QTest::addColumn<QString>("password");
    // Non-ASCII text, including a character outside the Basic Multilingual Plane, comes back
    // unchanged.
    QTest::newRow("ok returns the text") << "s3cret €🔑"
                                         << "BtnOK" << 1 << "s3cret €🔑";
    QTest::newRow("ok with nothing typed") << ""
                                           << "BtnOK" << 1 << "";
    QTest::newRow("cancel") << "typed"
                            << "BtnCancel" << 2 << "";
    QTest::newRow("close button") << "typed"
                                  << "closebtn" << 2 << "";
    QTest::newRow("escape in the edit") << "typed"
                                        << "Escape" << 2 << "";
    // Both Return and Enter are sent, and neither closes the popup.
    QTest::newRow("enter in the edit does not close") << "typed"
                                                      << "Enter" << 0 << "";
  }
  void closing() {
    QFETCH(QString, typed);
    QFETCH(QString, action);
    QFETCH(int, code);
    QFETCH(QString, password);
    CDecryptionWnd popup(nullptr);
    popup.SetMode(CDecryptionWnd::kModeBackup);
    QVERIFY(ShowAndActivate(popup));
    auto* edit = FindControl<QLineEdit>(&popup, QStringLiteral("EditPassword"));
    // insert types at the cursor without key events, so only the chosen action produces keys.
    edit->insert(typed);
    if (action == QLatin1String("Escape")) {
      QTest::keyClick(edit, Qt::Key_Escape);
    } else if (action == QLatin1String("Enter")) {
      QTest::keyClick(edit, Qt::Key_Return);
      QTest::keyClick(edit, Qt::Key_Enter);
    } else {
      // The action is a button's object name. closebtn is the popup's own close button.
      QTest::mouseClick(FindControl<QPushButton>(&popup, action), Qt::LeftButton);
    }
    QCOMPARE(popup.CloseCode(), code);
    // Visible exactly while no close code has been set.
    QCOMPARE(popup.isVisible(), code == 0);
    QCOMPARE(popup.Password(), password);
  }
};

}  // namespace
}  // namespace salvora::ui

std::unique_ptr<QObject> MakeDecryptionWndTest() {
  return std::make_unique<salvora::ui::DecryptionWndTest>();
}

#include "decryption_wnd_test.moc"
