// The real dialogs behind IUiDialogs: the program's message box, the password popup, Qt's
// folder chooser and the desktop's browser. Every dialog is owned by (and centred on) the
// window given at construction.
#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/ui_dialogs.h"

namespace salvora::ui {

class CWidgetDialogs : public IUiDialogs {
 public:
  // `owner` may be null (the dialogs are then centred on the screen).
  explicit CWidgetDialogs(QWidget* owner);

  int ShowMessageBox(MessageBoxKind kind, const QString& caption, const QString& text, int width,
                     int height) override;
  int AskPassword(int mode, int width, int height, std::u16string& password) override;
  // Qt's own folder chooser (not the platform's), folders only, with an edit box for typing
  // a path.
  std::optional<std::filesystem::path> ChooseFolder(const QString& title) override;
  // Opens only web addresses (http and https); anything else is ignored.
  void OpenUrl(const QString& url) override;

 private:
  QPointer<QWidget> owner_;
};

}  // namespace salvora::ui
