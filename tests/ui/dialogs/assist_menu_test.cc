// The assist menu: its entries and their order, the hidden ones, the language submenu, and
// what choosing each entry does (watched through the injected opener and close request, and
// through the messages the main window receives).
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <vector>

#include "core/language_settings.h"
#include "test_language.h"
#include "ui/dialogs/assist_menu.h"
#include "ui/dialogs/web_links.h"
#include "ui/language_apply.h"
#include "ui/ui_events.h"

namespace salvora::ui {
namespace {

// A main window that records the posted messages and may refuse to close.
class FakeMainWnd : public QWidget {
 public:
  // Type numbers of the program's events, in arrival order.
  std::vector<int> messages;
  // When set, closeEvent ignores the close, so the window stays visible.
  bool refuse_close = false;
  // Counts every closeEvent, whether refused or not.
  int close_requests = 0;

 protected:
  // Events in the range 1024 to 1099 are recorded and consumed. Everything else goes through
  // normal QWidget handling, so show and close still work.
  bool event(QEvent* event) override {
    // The program's own messages are numbered from 1024 on.
    if (const int type = event->type(); type >= 1024 && type < 1100) {
      messages.push_back(type);
      return true;
    }
    return QWidget::event(event);
  }
  // Counting happens before the ignore, so a refused close is still counted once.
  void closeEvent(QCloseEvent* event) override {
    ++close_requests;
    if (refuse_close) event->ignore();
  }
};

// Separators become "-" so that a menu's shape, including where the separators fall, can be
// compared as one string list.
QStringList EntryNames(const QMenu& menu) {
  QStringList names;
  for (QAction* action : menu.actions()) {
    names << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
  }
  return names;
}

class AssistMenuTest : public QObject {
  Q_OBJECT

 private slots:
  // Eight actions, two of them separators. item_language and item_faq exist in the list but are
  // hidden, so only four entries are visible.
  void entriesInOrderWithTheHiddenOnes() {
    FakeMainWnd window;
    CAssistMenu menu(
        &window, [](const QUrl&) {}, [] {});
    QCOMPARE(EntryNames(menu), QStringList({"item_help", "item_language", "item_faq", "-",
                                            "item_about", "item_support", "-", "item_exit"}));
    QStringList visible;
    for (QAction* action : menu.actions()) {
      if (!action->isSeparator() && action->isVisible()) visible << action->objectName();
    }
    QCOMPARE(visible, QStringList({"item_help", "item_about", "item_support", "item_exit"}));
    // Texts from "MenuWnd", shown as written: "&" is no shortcut mark.
    auto* help = menu.findChild<QAction*>(QStringLiteral("item_help"));
    // The action text holds "&&", which a menu displays as one "&". The <b> tags remain in the
    // text as written.
    QCOMPARE(help->text(), QStringLiteral("Help && <b>guide</b>"));
    QCOMPARE(menu.findChild<QAction*>(QStringLiteral("item_exit"))->text(), QStringLiteral("Exit"));
  }

  // The submenu has one action per language in the test language files, named by language. Only
  // the current language (English, restored by cleanup) is checked.
  void languageSubmenuFollowsTheSettings() {
    FakeMainWnd window;
    CAssistMenu menu(
        &window, [](const QUrl&) {}, [] {});
    QMenu* languages = menu.LanguageMenu();
    // The item_language action carries the submenu that LanguageMenu returns.
    QCOMPARE(menu.findChild<QAction*>(QStringLiteral("item_language"))->menu(), languages);
    QStringList names;
    QStringList texts;
    QStringList checked;
    for (QAction* action : languages->actions()) {
      names << action->objectName();
      texts << action->text();
      if (action->isChecked()) checked << action->objectName();
    }
    QCOMPARE(names, QStringList({"English", "German", "Evil"}));
    // A language's display text is shown literally: the markup stays, the "&" is doubled to "&&",
    // and "%n" is left as is.
    QCOMPARE(texts, QStringList({"English", "Deutsch", "<b>Evil</b> && %n"}));
    QCOMPARE(checked, QStringList({"English"}));
  }

  // item_about and item_support both open kSupportPage.
  void webEntriesOpenTheirPages_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("url");
    QTest::newRow("help") << "item_help" << WebLinks::kGuidePage;
    QTest::newRow("faq") << "item_faq" << WebLinks::kProductPage;
    QTest::newRow("about") << "item_about" << WebLinks::kSupportPage;
    QTest::newRow("support") << "item_support" << WebLinks::kSupportPage;
  }
  // Each web entry calls the opener exactly once with its page and never the close request.
  void webEntriesOpenTheirPages() {
    QFETCH(QString, entry);
    QFETCH(QString, url);
    FakeMainWnd window;
    QList<QUrl> opened;
    int closes = 0;
    CAssistMenu menu(
        &window, [&](const QUrl& u) { opened << u; }, [&] { ++closes; });
    menu.findChild<QAction*>(entry)->trigger();
    QCOMPARE(opened, QList<QUrl>({QUrl(url)}));
    QCOMPARE(closes, 0);
    // Every page in WebLinks points at the example.org host.
    QVERIFY(QUrl(url).host() == QLatin1String("example.org"));
  }

  // With an injected close request, Exit calls it once and opens nothing. Without one, the menu's
  // default asks the window itself to close.
  void exitAsksTheMainWindowToClose() {
    FakeMainWnd window;
    QList<QUrl> opened;
    int closes = 0;
    CAssistMenu watched(
        &window, [&](const QUrl& u) { opened << u; }, [&] { ++closes; });
    watched.findChild<QAction*>(QStringLiteral("item_exit"))->trigger();
    QCOMPARE(closes, 1);
    QVERIFY(opened.isEmpty());

    // The default request goes through the window's own close handling, after the menu.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Only the opener is passed, so Exit falls back to the default close request.
    CAssistMenu real(&window, [](const QUrl&) {});
    window.refuse_close = true;
    real.findChild<QAction*>(QStringLiteral("item_exit"))->trigger();
    // Right after the trigger no closeEvent has arrived, so the request is queued for the event
    // loop.
    QCOMPARE(window.close_requests, 0);  // queued
    QTRY_COMPARE(window.close_requests, 1);
    // The refused close leaves the window visible; the counter still rose.
    QVERIFY(window.isVisible());
    window.refuse_close = false;
    real.findChild<QAction*>(QStringLiteral("item_exit"))->trigger();
    QTRY_COMPARE(window.close_requests, 2);
    // Once the window accepts, the same path hides it.
    QVERIFY(!window.isVisible());
  }

  // Choosing a language takes effect at once: the settings, the language texts, the saved settings
  // file and a WM_LANGUAGE_CHANGED message to the window.
  void choosingALanguageSwitchesAndTellsTheMainWindow() {
    FakeMainWnd window;
    CAssistMenu menu(
        &window, [](const QUrl&) {}, [] {});
    menu.LanguageMenu()->findChild<QAction*>(QStringLiteral("German"))->trigger();
    QCOMPARE(LanguageSettings::Get().CurrentLanguage(), std::string("German"));
    QCOMPARE(LanguageText("MenuWnd", "item_help"), test::kGermanHelpText);
    QFile config(QString::fromStdString(LanguageSettings::Get().settings_path()));
    QVERIFY(config.open(QIODevice::ReadOnly));
    // The saved file must name German as the default, so the choice survives a restart.
    QVERIFY(config.readAll().contains("Default=German"));
    // QTRY waits because the message is posted, not sent. The vector shows that exactly one
    // program message arrived.
    QTRY_COMPARE(window.messages, std::vector<int>({WM_LANGUAGE_CHANGED}));

    // A menu opened now shows the new language.
    CAssistMenu next(
        &window, [](const QUrl&) {}, [] {});
    // Menus built after the switch read the new language. Existing ones are not checked here.
    QCOMPARE(next.findChild<QAction*>(QStringLiteral("item_help"))->text(), test::kGermanHelpText);
    QVERIFY(next.LanguageMenu()->findChild<QAction*>(QStringLiteral("German"))->isChecked());
    QVERIFY(!next.LanguageMenu()->findChild<QAction*>(QStringLiteral("English"))->isChecked());
  }

  // PopupBelow puts the menu's top-left at the button's bottom-left in global coordinates. Escape
  // hides it.
  void opensBelowItsButtonAndEscapeCloses() {
    QWidget window;
    window.setGeometry(40, 40, 600, 400);
    auto* button = new QPushButton(QStringLiteral("Menu"), &window);
    button->setObjectName(QStringLiteral("BtnAssist"));
    button->setGeometry(200, 10, 40, 32);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CAssistMenu menu(
        &window, [](const QUrl&) {}, [] {});
    menu.PopupBelow(button);
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QCOMPARE(menu.pos(), button->mapToGlobal(QPoint(0, button->height())));
    QTest::keyClick(&menu, Qt::Key_Escape);
    QTRY_VERIFY(!menu.isVisible());
  }

  // The main window opens a menu for one use: chosen by keyboard, the entry runs and the menu
  // is gone.
  void oneUseMenuChosenByKeyboard() {
    // No objectName is set on this button, so PopupBelow works with any button.
    QWidget window;
    window.setGeometry(40, 40, 600, 400);
    auto* button = new QPushButton(QStringLiteral("Menu"), &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QList<QUrl> opened;
    // QPointer turns null when WA_DeleteOnClose destroys the menu after it closes.
    QPointer<CAssistMenu> menu = new CAssistMenu(&window, [&](const QUrl& u) { opened << u; });
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->PopupBelow(button);
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // Down selects the first visible entry, item_help; the hidden entries are skipped.
    QTest::keyClick(menu, Qt::Key_Down);
    QCOMPARE(menu->activeAction()->objectName(), QStringLiteral("item_help"));
    QTest::keyClick(menu, Qt::Key_Return);
    // Return runs the entry and closes the menu. The deletion happens later, hence QTRY.
    QTRY_VERIFY(menu.isNull());
    QCOMPARE(opened, QList<QUrl>({QUrl(QString::fromLatin1(WebLinks::kGuidePage))}));
  }

  // Qt Test runs this after each test function, so the language test cannot leak German into later
  // tests.
  void cleanup() {
    // Every test starts in English.
    if (LanguageSettings::Get().CurrentLanguage() != "English") {
      // SetLanguage reports 0 when the switch succeeds.
      QCOMPARE(LanguageSettings::Get().SetLanguage("English"), 0);
    }
  }
};

}  // namespace
}  // namespace salvora::ui

// dialogs_test_main calls this factory to run the suite without this file's types being visible to
// it.
std::unique_ptr<QObject> MakeAssistMenuTest() {
  return std::make_unique<salvora::ui::AssistMenuTest>();
}

#include "assist_menu_test.moc"
