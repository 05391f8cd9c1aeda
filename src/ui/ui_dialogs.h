// What the logic objects of the windows ask of the person in front of the screen. The windows
// hand them the real dialogs (dialogs/widget_dialogs.h); tests hand them scripted answers, so
// every path through a password step or a retry question runs without showing anything.
#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <string>

#include "ui/message_box_kind.h"

namespace salvora::ui {

class IUiDialogs {
 public:
  virtual ~IUiDialogs() = default;

  // A message box of `kind` at the given size; an empty caption takes the kind's default.
  // Returns kCloseOk or kCloseCancel.
  virtual int ShowMessageBox(MessageBoxKind kind, const QString& caption, const QString& text,
                             int width, int height) = 0;

  // The password popup in `mode` (0: the device's backups are encrypted, 1: the chosen
  // backup is). Returns the close code; `password` is filled only on kCloseOk.
  virtual int AskPassword(int mode, int width, int height, std::u16string& password) = 0;

  // The folder chooser with `title`; nothing when the person cancels.
  virtual std::optional<std::filesystem::path> ChooseFolder(const QString& title) = 0;

  // Opens a web address in the default browser.
  virtual void OpenUrl(const QString& url) = 0;
};

}  // namespace salvora::ui
