// What the entries of the assist menu (behind the title-bar button `BtnAssist`) do, kept apart
// from the menu widget so that every effect can be checked without opening a menu:
//
//   item_help                    opens WebLinks::kGuidePage
//   item_language                holds the submenu of languages
//   item_faq                     opens WebLinks::kProductPage
//   item_about, item_support     open WebLinks::kSupportPage
//   item_exit                    asks the main window to close through its normal close path
//   a language of the submenu    becomes the current language; the main window is told with
//                                WM_LANGUAGE_CHANGED
//
// `item_faq` and `item_language` exist but are hidden: the language is chosen in "config.ini".
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace salvora::ui {

class CAssistMenuLogic {
 public:
  // Opens a web page (the default opens it in the person's browser).
  using UrlOpener = std::function<void(const QUrl&)>;
  // Asks the main window to close (the default queues QWidget::close on it, so the window's
  // own close handling, which may ask first, decides).
  using CloseRequest = std::function<void()>;

  // One entry of the language submenu.
  struct LanguageEntry {
    std::string name;  // language name: the language file's name without ".ini"
    QString text;      // shown in the menu
    bool current;      // the current language carries the check mark
  };

  // `main_window` receives the posted messages and the default close request (may be null:
  // nothing is posted or closed then). Empty functions take the defaults above.
  CAssistMenuLogic(QWidget* main_window, UrlOpener open_url, CloseRequest request_close);

  // The page `entry` opens; an empty address for entries without one.
  [[nodiscard]] static QUrl LinkFor(const QString& entry);
  // Whether `entry` is left out of the menu.
  [[nodiscard]] static bool IsHiddenEntry(const QString& entry);

  // The languages of the settings in their order, the current one marked.
  [[nodiscard]] static std::vector<LanguageEntry> LanguageEntries();

  // Runs the effect of the menu entry `entry`. Returns false for a name that has none.
  bool Choose(const QString& entry);

  // Makes `name` the current language (written to "config.ini", the language file reloaded)
  // and posts WM_LANGUAGE_CHANGED to the main window. Returns 0, or the error of the failed
  // write; nothing changed and nothing is posted then.
  int ChooseLanguage(const std::string& name);

 private:
  QWidget* main_window_;
  UrlOpener open_url_;
  CloseRequest request_close_;
};

}  // namespace salvora::ui
