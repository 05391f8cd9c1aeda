#include "ui/dialogs/message_box.h"

#include <QLabel>
#include <QPointer>

#include "ui/language_apply.h"
#include "ui/layout_loader.h"

namespace salvora::ui {

MessageBoxLayout MessageBoxLayoutFor(MessageBoxKind kind) {
  switch (kind) {
    case MessageBoxKind::kConfirm:
      return {MessageBoxKind::kConfirm, "MessageBox_Confirm", "MSG0402"};
    case MessageBoxKind::kInformation:
      return {MessageBoxKind::kInformation, "MessageBox_Information", "MSG0403"};
    case MessageBoxKind::kWarning:
      return {MessageBoxKind::kWarning, "MessageBox_Warning", "MSG0405"};
    case MessageBoxKind::kQuestion:
      return {MessageBoxKind::kQuestion, "MessageBox_Question", "MSG0404"};
    case MessageBoxKind::kError:
    default:
      return {MessageBoxKind::kError, "MessageBox_Error", "MSG0401"};
  }
}

CMessageBox::CMessageBox(MessageBoxKind kind, QWidget* owner, const QString* caption,
                         const QString& text)
    : CPopUpWnd(QString::fromLatin1(MessageBoxLayoutFor(kind).layout), owner),
      kind_(MessageBoxLayoutFor(kind).kind),
      caption_(caption != nullptr ? *caption : MessageText(MessageBoxLayoutFor(kind).caption_id)),
      text_(text) {
  setObjectName(QStringLiteral("UIMessageBox"));
  // The language's button texts first, so that no entry of the section can replace the
  // caption or the message the caller chose.
  ApplyTexts("MessageBox");
  SetControlText(FindControl<QLabel>(this, QStringLiteral("title")), caption_);
  SetControlText(FindControl<QLabel>(this, QStringLiteral("message")), text_);
  setAccessibleName(caption_);
  setAccessibleDescription(text_);
}

int ShowMessageBox(MessageBoxKind kind, QWidget* owner, const QString* caption, const QString& text,
                   int width, int height) {
  // The owner may be destroyed while the box runs (it takes the box with it).
  QPointer<CMessageBox> box = new CMessageBox(kind, owner, caption, text);
  box->ShowPopup(width, height);
  const int code = box->ShowModal();
  delete box.data();
  return code;
}

}  // namespace salvora::ui
