// The assist menu behind the title-bar button `BtnAssist`: its entries come from the layout
// "menu_assist" (a root widget of that name carrying the actions `item_help`,
// `item_language`, `item_faq`, `item_about`, `item_support`, `item_exit` and the separators
// between them, in that order), their texts from the language section "MenuWnd". The
// `item_language` entry holds a submenu with one checkable entry per language of the settings
// (object name = language name), the current one checked. What each entry does lives in
// CAssistMenuLogic.
//
// Escape closes the menu, and so does a click anywhere else. The main window opens a new menu
// each time (with Qt::WA_DeleteOnClose it lives only while open), so its texts and the check
// mark always follow the current language.
#pragma once

#include <QMenu>

#include "ui/dialogs/assist_menu_logic.h"

namespace salvora::ui {

class CAssistMenu : public QMenu {
  Q_OBJECT
 public:
  // A menu owned by `main_window`; `open_url` and `request_close` replace the defaults of
  // CAssistMenuLogic when set (tests watch them there).
  explicit CAssistMenu(QWidget* main_window, CAssistMenuLogic::UrlOpener open_url = {},
                       CAssistMenuLogic::CloseRequest request_close = {});

  // Opens the menu with its top-left corner at the left edge of `anchor`, just below it.
  void PopupBelow(const QWidget* anchor);

  // The submenu of languages (also reachable as the menu of `item_language`).
  [[nodiscard]] QMenu* LanguageMenu() const { return language_menu_; }
  [[nodiscard]] CAssistMenuLogic& Logic() { return logic_; }

 private:
  void BuildLanguageMenu();

  CAssistMenuLogic logic_;
  QMenu* language_menu_ = nullptr;
};

}  // namespace salvora::ui
