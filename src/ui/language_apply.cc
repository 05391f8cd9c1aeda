/*
 * Pushes the current language's texts onto controls found by object name. ApplyLanguageSection
 * reads one section from LanguageSettings, resolves each key to the window itself or a descendant,
 * and passes the text to SetControlText. SetControlText picks the setter that fits the control's
 * kind and, except for actions, copies the text into the accessible name.
 */
#include "ui/language_apply.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "core/language_settings.h"
#include "ui/qt_text.h"

namespace salvora::ui {
namespace {

// Buttons and actions read "&" as a shortcut mark; a language text means the character.
QString WithoutShortcutMarks(const QString& text) {
  QString escaped = text;
  // "Save & Exit" becomes "Save && Exit", which shows one ampersand and defines no shortcut.
  escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
  return escaped;
}

}  // namespace

bool SetControlText(QObject* control, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(control)) {
    // The format is set before the text so that markup in the text is never interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    // The accessible name gets the unescaped text, so a screen reader never reads the doubled
    // ampersand.
    label->setAccessibleName(text);
    return true;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(WithoutShortcutMarks(text));
    button->setAccessibleName(text);
    return true;
  }
  if (auto* action = qobject_cast<QAction*>(control)) {
    action->setText(WithoutShortcutMarks(text));
    return true;
  }
  if (auto* group = qobject_cast<QGroupBox*>(control)) {
    group->setTitle(WithoutShortcutMarks(text));
    group->setAccessibleName(text);
    return true;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    // A line edit shows the text only as its placeholder; its content stays as it is.
    edit->setPlaceholderText(text);
    edit->setAccessibleName(text);
    return true;
  }
  return false;
}

int ApplyLanguageSection(QObject* window, const std::string& section) {
  if (window == nullptr) return 0;
  int applied = 0;
  for (const auto& [key, text] : LanguageSettings::Get().GetSection(section)) {
    const QString name = QString::fromStdString(key);
    // The window's own name is checked first; findChild searches recursively and returns one
    // match, so when several controls share a name, only one of them gets the text.
    QObject* control = window->objectName() == name ? window : window->findChild<QObject*>(name);
    // Only controls that SetControlText accepts are counted; unknown names and unsupported kinds
    // are skipped.
    if (control != nullptr && SetControlText(control, ToQString(text))) ++applied;
  }
  return applied;
}

QString LanguageText(const std::string& section, const std::string& key) {
  return ToQString(LanguageSettings::Get().Text(section, key));
}

QString MessageText(const std::string& id) { return LanguageText("Messages", id); }

}  // namespace salvora::ui
