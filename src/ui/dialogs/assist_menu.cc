/*
 * Builds the assist menu from the "menu_assist" layout and wires each entry to CAssistMenuLogic.
 * The layout's root widget only carries actions: they are moved into this menu in their order,
 * hidden entries are made invisible, and each non-separator is connected to Choose() by its object
 * name. Texts are then applied from the language section, and only after that is the language
 * submenu built from LanguageEntries() and attached to item_language, taking that entry's
 * translated text as its title.
 */
#include "ui/dialogs/assist_menu.h"

#include <QAction>
#include <QActionGroup>

#include <utility>

#include "ui/language_apply.h"
#include "ui/layout_loader.h"

namespace salvora::ui {

CAssistMenu::CAssistMenu(QWidget* main_window, CAssistMenuLogic::UrlOpener open_url,
                         CAssistMenuLogic::CloseRequest request_close)
    : QMenu(main_window), logic_(main_window, std::move(open_url), std::move(request_close)) {
  setObjectName(QStringLiteral("MenuWindow"));
  // The layout's root only carries the entries; it is never shown itself.
  QWidget* root = LoadLayout(QStringLiteral("menu_assist"), this);
  if (root != nullptr) {
    root->hide();
    for (QAction* action : root->actions()) {
      addAction(action);  // the layout's order, separators included
      if (action->isSeparator()) continue;
      action->setVisible(!CAssistMenuLogic::IsHiddenEntry(action->objectName()));
      // The object name is captured by value at connect time, so a later rename of the action does
      // not change which effect runs.
      connect(action, &QAction::triggered, this,
              [this, name = action->objectName()] { logic_.Choose(name); });
    }
  }
  ApplyLanguageSection(this, "MenuWnd");
  BuildLanguageMenu();
  setAccessibleName(QStringLiteral("Menu"));
}

void CAssistMenu::BuildLanguageMenu() {
  language_menu_ = new QMenu(this);
  language_menu_->setObjectName(QStringLiteral("menu_language"));
  // An exclusive group unchecks the previous language when another is chosen.
  auto* group = new QActionGroup(language_menu_);
  group->setExclusive(true);
  for (const CAssistMenuLogic::LanguageEntry& entry : CAssistMenuLogic::LanguageEntries()) {
    auto* action = new QAction(language_menu_);
    action->setObjectName(QString::fromStdString(entry.name));
    SetControlText(action, entry.text);  // shown as written, "&" included
    action->setCheckable(true);
    action->setChecked(entry.current);
    action->setActionGroup(group);
    language_menu_->addAction(action);
    connect(action, &QAction::triggered, this,
            [this, name = entry.name] { logic_.ChooseLanguage(name); });
  }
  // findChild searches descendants recursively, reaching the action held by the layout root;
  // without item_language the submenu is reachable only through LanguageMenu().
  if (auto* item = findChild<QAction*>(QStringLiteral("item_language"))) {
    item->setMenu(language_menu_);
    language_menu_->setTitle(item->text());
  }
}

void CAssistMenu::PopupBelow(const QWidget* anchor) {
  if (anchor == nullptr) return;
  popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

}  // namespace salvora::ui
