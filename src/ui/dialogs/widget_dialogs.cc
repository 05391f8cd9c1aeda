/*
 * Maps the IUiDialogs calls onto concrete Qt windows, each created on owner_. owner_ is held by a
 * QPointer, so a destroyed owner reads as null rather than as a stale pointer.
 */
#include "ui/dialogs/widget_dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

#include "ui/dialogs/decryption_wnd.h"
#include "ui/dialogs/message_box.h"
#include "ui/qt_text.h"

namespace salvora::ui {

CWidgetDialogs::CWidgetDialogs(QWidget* owner) : owner_(owner) {}

int CWidgetDialogs::ShowMessageBox(MessageBoxKind kind, const QString& caption, const QString& text,
                                   int width, int height) {
  // An empty caption is passed on as a null pointer rather than as an empty string.
  return ::salvora::ui::ShowMessageBox(kind, owner_, caption.isEmpty() ? nullptr : &caption, text,
                                       width, height);
}

int CWidgetDialogs::AskPassword(int mode, int width, int height, std::u16string& password) {
  // The modal loop can destroy the popup, so it is tracked by a QPointer and checked before its
  // password is read; deleting a null pointer does nothing.
  QPointer<CDecryptionWnd> popup = new CDecryptionWnd(owner_);
  popup->SetMode(mode);
  popup->ShowPopup(width, height);
  const int code = popup->ShowModal();
  // The caller's string is written only on kCloseOk; on any other code it keeps its previous
  // contents.
  if (popup != nullptr && code == kCloseOk) password = ToU16(popup->Password());
  delete popup.data();
  return code;
}

std::optional<std::filesystem::path> CWidgetDialogs::ChooseFolder(const QString& title) {
  const QString folder = QFileDialog::getExistingDirectory(
      owner_, title, QString(), QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  // An empty result means the chooser was cancelled.
  if (folder.isEmpty()) return std::nullopt;
  return QStringToPath(folder);
}

void CWidgetDialogs::OpenUrl(const QString& url) {
  const QUrl address(url, QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  if (!address.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
    return;
  }
  QDesktopServices::openUrl(address);
}

}  // namespace salvora::ui
