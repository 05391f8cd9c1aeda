// The real IUiDialogs: each question runs the real dialog modally and is answered by a timer,
// as a person would.
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "test_language.h"
#include "ui/dialogs/decryption_wnd.h"
#include "ui/dialogs/message_box.h"
#include "ui/dialogs/widget_dialogs.h"
#include "ui/layout_loader.h"
#include "ui/qt_text.h"

namespace salvora::ui {
namespace {

// Runs `answer` on the modal dialog once it is open.
void AnswerModal(std::function<void(QWidget*)> answer) {
  // A zero-delay single shot fires from the modal dialog's own event loop, because the test is
  // blocked inside the dialog call. If no modal widget is active at that moment, the answer is
  // skipped.
  QTimer::singleShot(0, [answer = std::move(answer)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr) answer(modal);
  });
}

// Records the addresses handed to the desktop for one scheme.
class UrlSink : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  // The slot is named Open because setUrlHandler is given that name as a string.
  void Open(const QUrl& url) { opened << url; }
};

class WidgetDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  // An empty caption makes CWidgetDialogs take the default for the kind, here the language's
  // question caption MSG0404.
  void messageBoxWithEmptyCaptionTakesTheDefault() {
    CWidgetDialogs dialogs(nullptr);
    QString caption;
    AnswerModal([&](QWidget* modal) {
      caption = FindControl<QLabel>(modal, QStringLiteral("title"))->text();
      FindControl<QPushButton>(modal, QStringLiteral("okbtn"))->click();
    });
    QCOMPARE(
        dialogs.ShowMessageBox(MessageBoxKind::kQuestion, QString(), QStringLiteral("?"), 550, 200),
        kCloseOk);
    QCOMPARE(caption, test::kQuestionCaption);
  }

  void askPassword_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("password");
    QTest::newRow("ok") << "BtnOK" << kCloseOk << "pässword";
    // On cancel the text is still typed, but `entered` must keep its earlier value.
    QTest::newRow("cancel leaves the password alone") << "BtnCancel" << kCloseCancel << "before";
  }
  void askPassword() {
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QString, password);
    CWidgetDialogs dialogs(nullptr);
    int mode = -1;
    AnswerModal([&](QWidget* modal) {
      auto* popup = qobject_cast<CDecryptionWnd*>(modal);
      // Any other modal widget is ignored. mode then stays -1 and the comparison below fails.
      if (popup == nullptr) return;
      mode = popup->Mode();
      FindControl<QLineEdit>(popup, QStringLiteral("EditPassword"))
          ->insert(QStringLiteral("pässword"));
      FindControl<QPushButton>(popup, button)->click();
    });
    std::u16string entered = u"before";
    QCOMPARE(dialogs.AskPassword(CDecryptionWnd::kModeBackup, 550, 200, entered), code);
    QCOMPARE(mode, CDecryptionWnd::kModeBackup);
    QCOMPARE(ToQString(entered), password);
  }

  void chooseFolderIsAQtFolderChooser() {
    QTemporaryDir folder;
    CWidgetDialogs dialogs(nullptr);
    bool checked = false;
    AnswerModal([&](QWidget* modal) {
      auto* chooser = qobject_cast<QFileDialog*>(modal);
      if (chooser == nullptr) return;
      // Every property of the chooser is folded into one flag. This lets the check run after
      // ChooseFolder returns rather than inside the timer.
      checked = chooser->windowTitle() == QLatin1String("Recover to") &&
                chooser->fileMode() == QFileDialog::Directory &&
                chooser->testOption(QFileDialog::ShowDirsOnly) &&
                chooser->testOption(QFileDialog::DontUseNativeDialog) &&
                chooser->findChild<QLineEdit*>() != nullptr;
      // Accepting with the directory set to the temporary folder makes ChooseFolder return that
      // folder.
      chooser->setDirectory(folder.path());
      QMetaObject::invokeMethod(chooser, "accept");
    });
    const auto chosen = dialogs.ChooseFolder(QStringLiteral("Recover to"));
    QVERIFY(checked);
    QVERIFY(chosen.has_value());
    QCOMPARE(PathToQString(*chosen), folder.path());

    // Rejecting the chooser makes ChooseFolder return an empty optional.
    AnswerModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QVERIFY(!dialogs.ChooseFolder(QStringLiteral("Recover to")).has_value());
  }

  void openUrlOpensOnlyWebAddresses() {
    UrlSink sink;
    // Handlers are installed for allowed and refused schemes alike. If OpenUrl passed a refused
    // address on, it would land in the sink.
    for (const char* scheme : {"https", "http", "file", "javascript", "mailto"}) {
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &sink, "Open");
    }
    CWidgetDialogs dialogs(nullptr);
    dialogs.OpenUrl(QStringLiteral("https://example.org/salvora/guide/"));
    dialogs.OpenUrl(QStringLiteral("http://example.org/salvora/"));
    dialogs.OpenUrl(QStringLiteral("file:///etc/passwd"));
    dialogs.OpenUrl(QStringLiteral("javascript:alert(1)"));
    dialogs.OpenUrl(QStringLiteral("mailto:someone@example.org"));
    // A bare path has no scheme and must not reach any handler.
    dialogs.OpenUrl(QStringLiteral("/etc/passwd"));
    for (const char* scheme : {"https", "http", "file", "javascript", "mailto"}) {
      // The handlers are removed before the comparison, so no later test inherits them.
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // Only the https and http addresses arrive, in the order they were opened.
    QCOMPARE(sink.opened, QList<QUrl>({QUrl(QStringLiteral("https://example.org/salvora/guide/")),
                                       QUrl(QStringLiteral("http://example.org/salvora/"))}));
  }
};

}  // namespace
}  // namespace salvora::ui

// Returns the test object for a shared runner.
std::unique_ptr<QObject> MakeWidgetDialogsTest() {
  return std::make_unique<salvora::ui::WidgetDialogsTest>();
}

#include "widget_dialogs_test.moc"
