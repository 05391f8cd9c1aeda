// The preview pane on the right of the scan page: shows the selected item of the data list.
// (Interface fixed for the scan page; the preview work fills in the implementation.)
#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <string>

#include "core/records.h"
#include "ui/ui_dialogs.h"

class QWidget;

namespace salvora {
class IPhoneRecoveryParse;
}

namespace salvora::ui {

class CPreviewVrtWnd : public QObject {
  Q_OBJECT
 public:
  // Builds the pane's layout into `host` (a widget of the scan page). `engine` answers the
  // current scan's engine (null before the first scan), whose MakePreviewCopy prepares files;
  // `mainWindow` receives WM_PREVIEW_READY when a prepared file is ready.
  CPreviewVrtWnd(QWidget* host, IUiDialogs& dialogs, QObject* mainWindow,
                 std::function<IPhoneRecoveryParse*()> engine);
  ~CPreviewVrtWnd() override;

  // Shows or hides the pane; `textMode` picks the text view (pictures, notes) or the list
  // view (conversations, the contact card).
  void ShowPreview(bool show, bool textMode);
  // Forgets what is shown (the scan page's data changed).
  void ResetPreview();
  // A file of the backup: copied out to a scratch file first (a progress popup for files
  // over 65,536 bytes), then shown (pictures) or played (audio, video).
  void PreviewFile(const std::filesystem::path& path, const std::u16string& displayName);
  // A whole conversation as speech bubbles.
  void ShowConversation(const MessageList& messages);
  void ShowConversation(const ChatList& messages);
  void ShowContactCard(const ContactRecord& contact);
  void ShowNote(const NoteRecord& note);
  // WM_PREVIEW_READY: shows the file the last preparation wrote.
  void ShowPreparedFile();
  // WM_LANGUAGE_CHANGED.
  void ApplyTexts();
};

}  // namespace salvora::ui
