// The kinds of the program's message box and the codes every popup closes with.
#pragma once

namespace salvora::ui {

enum class MessageBoxKind : int {
  kError = 0,
  kConfirm = 1,
  kInformation = 2,
  kWarning = 3,
  kQuestion = 4,
};

// Every popup ends with one of these.
inline constexpr int kCloseOk = 1;
inline constexpr int kCloseCancel = 2;  // cancel, the close button, Escape

}  // namespace salvora::ui
