// Language texts applied to controls by object name.
//
// Texts are always shown as plain text: a label never interprets markup from a language file
// or a phone, and a button's "&" is shown as it is instead of making a shortcut. Each control
// that receives a text also takes it as its accessible name, so screen readers and UI
// automation read what the person sees.
#pragma once

#include <QObject>
#include <QString>

#include <string>

namespace salvora::ui {

// Sets the text of one control: labels (plain text), buttons, actions, group boxes, line
// edits (their placeholder) and tab widgets' current tab. Returns false for other kinds.
bool SetControlText(QObject* control, const QString& text);

// For each key of the current language's `section`, in key order, the control of that name
// below `window` (pages embedded in it included) gets the key's text. Keys without a control
// are ignored; a disabled control takes its text and stays disabled. Returns the number of
// controls that took a text.
int ApplyLanguageSection(QObject* window, const std::string& section);

// The text of `key` in `section` of the current language; empty when missing.
QString LanguageText(const std::string& section, const std::string& key);
// The message `id` of the "Messages" section; empty when missing.
QString MessageText(const std::string& id);

}  // namespace salvora::ui
