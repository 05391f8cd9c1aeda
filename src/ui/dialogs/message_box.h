// The program's message box: one of five kinds, each with its own layout, icon, buttons and
// default caption, ending with kCloseOk (`okbtn`) or kCloseCancel (`cancelbtn`, `closebtn`,
// Escape). Button texts come from the language section "MessageBox", the default captions
// from "Messages". Caption and message are shown as plain text, exactly as given.
#pragma once

#include <QString>

#include "ui/dialogs/pop_up_wnd.h"
#include "ui/message_box_kind.h"

namespace salvora::ui {

// What a kind of box is built from.
struct MessageBoxLayout {
  MessageBoxKind kind;     // the kind the box behaves as
  const char* layout;      // layout name, without ".ui"
  const char* caption_id;  // message id of the default caption
};

// The layout and default caption of `kind`. A value outside the five kinds behaves as
// kError.
[[nodiscard]] MessageBoxLayout MessageBoxLayoutFor(MessageBoxKind kind);

class CMessageBox : public CPopUpWnd {
  Q_OBJECT
 public:
  // A box of `kind` owned by `owner` (may be null). `caption` null takes the kind's default
  // caption from "Messages"; an empty text is shown as an empty caption. A message id the
  // language lacks gives an empty caption; the box is still shown.
  CMessageBox(MessageBoxKind kind, QWidget* owner, const QString* caption, const QString& text);

  [[nodiscard]] MessageBoxKind Kind() const { return kind_; }
  [[nodiscard]] const QString& Caption() const { return caption_; }
  [[nodiscard]] const QString& Text() const { return text_; }

 private:
  MessageBoxKind kind_;
  QString caption_;
  QString text_;
};

// Shows a box of `kind` at width x height (grown to its minimum of 430 x 170 and to fit the
// text), centred on `owner` or, without one, on the screen, and waits for the person. Returns
// kCloseOk or kCloseCancel. The box is destroyed before returning.
int ShowMessageBox(MessageBoxKind kind, QWidget* owner, const QString* caption, const QString& text,
                   int width, int height);

}  // namespace salvora::ui
