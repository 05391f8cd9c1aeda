// The password popup: asks for the password of encrypted backups. The caller sets the mode,
// shows the popup (550 x 200, owned by the main window) and reads Password() only when the
// popup closed with kCloseOk. The popup does not judge the password: an empty one is returned
// as it is and the caller decides.
#pragma once

#include <QString>

#include "ui/dialogs/pop_up_wnd.h"

namespace salvora::ui {

class CDecryptionWnd : public CPopUpWnd {
  Q_OBJECT
 public:
  // Why the password is asked for.
  static constexpr int kModeDevice = 0;  // the connected device's backups are encrypted
  static constexpr int kModeBackup = 1;  // the chosen backup folder is encrypted

  explicit CDecryptionWnd(QWidget* owner);

  // Set before the popup is shown.
  void SetMode(int mode) { mode_ = mode; }
  [[nodiscard]] int Mode() const { return mode_; }

  // The text entered when `BtnOK` closed the popup (at most 256 characters); empty before.
  [[nodiscard]] const QString& Password() const { return password_; }

  // The message id of the description in `mode`: "MSG0602" for kModeBackup, "MSG0601" for
  // kModeDevice and any other value.
  [[nodiscard]] static const char* DescriptionIdFor(int mode);

 protected:
  void OnInitialize() override;
  bool OnControlClicked(const QString& name) override;

 private:
  int mode_ = kModeDevice;
  QString password_;
};

}  // namespace salvora::ui
