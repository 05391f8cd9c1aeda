// The preview pane on the right of the scan page: shows the selected item of the data list.
// Pictures and notes appear in the text view `PreviewEdit`; conversations (as speech
// bubbles) and the contact card in the list `MessagesList`; audio and video play in an
// external player (CPreviewPlayer).
//
// Files of a backup are not opened in place: the engine's MakePreviewCopy first copies the
// item to a scratch file of the work folder, directly for small files and behind the
// progress popup CPreviewProcessWnd for larger ones; WM_PREVIEW_READY, posted to the main
// window, then brings the prepared file to the screen through ShowPreparedFile().
#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <string>

#include "core/records.h"
#include "ui/ui_dialogs.h"

class QListView;
class QTextBrowser;
class QTimer;
class QWidget;

namespace salvora {
class IPhoneRecoveryParse;
}

namespace salvora::ui {

class CPreviewItemDelegate;
class CPreviewListModel;
class CPreviewPlayer;

class CPreviewVrtWnd : public QObject {
  Q_OBJECT
 public:
  // What the last preparation wrote.
  enum PreparedKind : int {
    kPreparedNothing = 0,
    kPreparedPicture = 1,
    kPreparedAudio = 2,
    kPreparedVideo = 3
  };
  // Files larger than this are copied behind the progress popup.
  static constexpr int64_t kPopupThreshold = 65536;
  // A picture that does not load is tried again this often, every kRetryIntervalMs.
  static constexpr int kRetryIntervalMs = 100;
  static constexpr int kMaxRetries = 5;

  // Builds the pane's layout into `host` (a widget of the scan page). `engine` answers the
  // current scan's engine (null before the first scan), whose MakePreviewCopy prepares files;
  // `mainWindow` receives WM_PREVIEW_READY when a prepared file is ready.
  CPreviewVrtWnd(QWidget* host, IUiDialogs& dialogs, QObject* mainWindow,
                 std::function<IPhoneRecoveryParse*()> engine);
  ~CPreviewVrtWnd() override;

  // Shows or hides the pane; `textMode` picks the text view (pictures, notes) or the list
  // view (conversations, the contact card). Showing also shows and checks the scan page's
  // `SwitchLayout` and `OptOnOffPreview` when its window has them; hiding hides them and
  // unchecks the option.
  void ShowPreview(bool show, bool textMode);
  // Forgets what is shown (the scan page's data changed).
  void ResetPreview();
  // A file of the backup: copied out to a scratch file first (a progress popup for files
  // over 65,536 bytes), then shown (pictures) or played (audio, video). The same path as the
  // last preparation's shows its scratch file again without copying.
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

  // --- the pane's parts and state (the scan page's keyboard order, tests) ---
  [[nodiscard]] QWidget* Root() const { return root_; }
  [[nodiscard]] QTextBrowser* PreviewEdit() const { return edit_; }
  [[nodiscard]] QListView* MessagesList() const { return list_; }
  [[nodiscard]] CPreviewListModel* ListModel() const { return model_; }
  [[nodiscard]] CPreviewItemDelegate* ListDelegate() const { return delegate_; }
  [[nodiscard]] CPreviewPlayer* Player() const { return player_; }
  [[nodiscard]] int Prepared() const { return prepared_kind_; }
  [[nodiscard]] const std::filesystem::path& PreparedFile() const { return prepared_file_; }
  [[nodiscard]] const std::filesystem::path& LastPath() const { return last_path_; }
  [[nodiscard]] int RetryCount() const { return retry_count_; }
  [[nodiscard]] bool RetryPending() const;

  // The kind of a prepared file by the text after its last ".", in any letter case: "jpg"
  // picture, "wav" audio, "avi" video, else nothing.
  [[nodiscard]] static int KindOfPreparedFile(const std::filesystem::path& file);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PrepareFile();
  void OnRetryTick();
  void ShowPlayerFailure();
  void SetScanPageSwitch(bool show);

  QWidget* host_;
  IUiDialogs& dialogs_;
  QObject* main_window_;
  std::function<IPhoneRecoveryParse*()> engine_;

  QWidget* root_ = nullptr;
  QWidget* preview_layout_ = nullptr;
  QWidget* stack_ = nullptr;
  QTextBrowser* edit_ = nullptr;
  QListView* list_ = nullptr;
  CPreviewListModel* model_ = nullptr;
  CPreviewItemDelegate* delegate_ = nullptr;
  CPreviewPlayer* player_ = nullptr;
  QTimer* retry_timer_ = nullptr;

  std::filesystem::path current_path_;
  std::u16string display_name_;
  std::filesystem::path last_path_;
  std::filesystem::path prepared_file_;
  int prepared_kind_ = kPreparedNothing;
  int retry_count_ = 0;
};

}  // namespace salvora::ui
