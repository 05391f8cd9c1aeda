#include "ui/dialogs/decryption_wnd.h"

#include <QLabel>
#include <QLineEdit>

#include "ui/language_apply.h"
#include "ui/layout_loader.h"
#include "ui/message_box_kind.h"

namespace salvora::ui {
namespace {

// The password edit never takes more than this many characters.
constexpr int kMaxPasswordLength = 256;

}  // namespace

CDecryptionWnd::CDecryptionWnd(QWidget* owner) : CPopUpWnd(QStringLiteral("DecryptionWnd"), owner) {
  setObjectName(QStringLiteral("UIDecryptionWnd"));
  if (auto* edit = FindControl<QLineEdit>(this, QStringLiteral("EditPassword"))) {
    // Kept here as well as in the layout: these two are what makes it a password field.
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(kMaxPasswordLength);
  }
}

const char* CDecryptionWnd::DescriptionIdFor(int mode) {
  return mode == kModeBackup ? "MSG0602" : "MSG0601";
}

void CDecryptionWnd::OnInitialize() {
  ApplyTexts("DecryptionWnd");
  const QString description = MessageText(DescriptionIdFor(mode_));
  SetControlText(FindControl<QLabel>(this, QStringLiteral("Description")), description);
  if (auto* title = FindControl<QLabel>(this, QStringLiteral("Title"))) {
    setAccessibleName(title->text());
  }
  setAccessibleDescription(description);
  if (auto* edit = FindControl<QLineEdit>(this, QStringLiteral("EditPassword"))) {
    edit->setFocus(Qt::OtherFocusReason);
  }
}

bool CDecryptionWnd::OnControlClicked(const QString& name) {
  if (name == QLatin1String("BtnOK")) {
    if (auto* edit = FindControl<QLineEdit>(this, QStringLiteral("EditPassword"))) {
      password_ = edit->text();
    }
    Close(kCloseOk);
    return true;
  }
  if (name == QLatin1String("BtnCancel")) {
    Close(kCloseCancel);
    return true;
  }
  return false;  // closebtn: the base closes with kCloseCancel
}

}  // namespace salvora::ui
