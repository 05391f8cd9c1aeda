/*
 * Builds the preview pane from its layout, or from plain widgets when the layout lacks its
 * controls, and sends each selection to the right view. A file goes through PreviewFile and
 * PrepareFile, which has the engine copy it out (behind the modal popup when it is large) and then
 * posts WM_PREVIEW_READY. ShowPreparedFile then puts a picture into the text view, retrying on a
 * timer, or hands audio and video to the player. Conversations and the contact card go to the list
 * model, and notes are written straight into the text view. last_path_ skips copying the same file
 * twice and is cleared whenever a preparation fails or is stopped.
 */
#include "ui/pages/preview_vrt_wnd.h"

#include <QAbstractButton>
#include <QEvent>
#include <QListView>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <system_error>

#include "core/iphone_recovery_parse.h"
#include "core/result_codes.h"
#include "ui/dialogs/preview_process_wnd.h"
#include "ui/language_apply.h"
#include "ui/layout_loader.h"
#include "ui/pages/preview_item_delegate.h"
#include "ui/pages/preview_list_model.h"
#include "ui/pages/preview_picture.h"
#include "ui/pages/preview_player.h"
#include "ui/qt_text.h"
#include "ui/ui_events.h"

namespace salvora::ui {
namespace {

constexpr const char* kSection = "PreviewProcessWnd";
// Sizes given to the copy popup's ShowPopup; the two below are for the player-failure message box.
constexpr int kPopupWidth = 500;
constexpr int kPopupHeight = 200;
constexpr int kBoxWidth = 550;
constexpr int kBoxHeight = 200;
// Rows measured per pass while a long conversation is laid out: the first screen shows at
// once and the rest follows between other events.
constexpr int kLayoutBatch = 200;

const QColor kNoteText(0x1B, 0x24, 0x30);
const QColor kNoteSeparator(0xD7, 0xD7, 0xD7);
const QColor kDeleted(0xD6, 0x45, 0x45);

QString NotFoundText() { return QStringLiteral("Can not found the file!"); }

}  // namespace

CPreviewVrtWnd::CPreviewVrtWnd(QWidget* host, IUiDialogs& dialogs, QObject* mainWindow,
                               std::function<IPhoneRecoveryParse*()> engine)
    : QObject(host),
      host_(host),
      dialogs_(dialogs),
      main_window_(mainWindow),
      engine_(std::move(engine)) {
  root_ = LoadLayoutInto(QStringLiteral("PreviewPane"), host_);
  if (root_ != nullptr) {
    preview_layout_ = FindControl(root_, QStringLiteral("PreviewLayout"));
    stack_ = FindControl<QStackedWidget>(root_, QStringLiteral("PreviewStack"));
    edit_ = FindControl<QTextBrowser>(root_, QStringLiteral("PreviewEdit"));
    list_ = FindControl<QListView>(root_, QStringLiteral("MessagesList"));
  }
  // When any of the three controls the pane needs is missing, a fresh root is built instead. It
  // holds a stack of the text view and the list, added with zero margins to the host's layout, and
  // a layout is created when the host has none.
  if (edit_ == nullptr || list_ == nullptr || stack_ == nullptr) {
    // Without its layout the pane still works, plainly.
    root_ = new QWidget(host_);
    preview_layout_ = root_;
    auto* box = new QVBoxLayout(root_);
    box->setContentsMargins(0, 0, 0, 0);
    auto* stack = new QStackedWidget(root_);
    edit_ = new QTextBrowser(stack);
    edit_->setObjectName(QStringLiteral("PreviewEdit"));
    edit_->setAccessibleName(QStringLiteral("Preview"));
    list_ = new QListView(stack);
    list_->setObjectName(QStringLiteral("MessagesList"));
    list_->setAccessibleName(QStringLiteral("Messages"));
    stack->addWidget(edit_);
    stack->addWidget(list_);
    box->addWidget(stack);
    stack_ = stack;
    if (host_->layout() == nullptr) (new QVBoxLayout(host_))->setContentsMargins(0, 0, 0, 0);
    host_->layout()->addWidget(root_);
  }
  // A layout without "PreviewLayout" shows and hides its root instead.
  if (preview_layout_ == nullptr) preview_layout_ = root_;

  edit_->setReadOnly(true);
  edit_->setOpenLinks(false);
  edit_->setUndoRedoEnabled(false);
  // Viewport resizes reach eventFilter, which fits the pictures to the new width.
  edit_->viewport()->installEventFilter(this);

  model_ = new CPreviewListModel(this);
  delegate_ = new CPreviewItemDelegate(list_);
  delegate_->WatchModel(model_);
  list_->setModel(model_);
  list_->setItemDelegate(delegate_);
  list_->setUniformItemSizes(false);
  list_->setLayoutMode(QListView::Batched);
  list_->setBatchSize(kLayoutBatch);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setResizeMode(QListView::Adjust);
  list_->verticalScrollBar()->setSingleStep(24);

  player_ = new CPreviewPlayer(this);
  // PlaybackFailed is emitted queued from the player's watcher thread, so the message box opens on
  // this object's thread.
  connect(player_, &CPreviewPlayer::PlaybackFailed, this, &CPreviewVrtWnd::ShowPlayerFailure);

  retry_timer_ = new QTimer(this);
  retry_timer_->setInterval(kRetryIntervalMs);
  connect(retry_timer_, &QTimer::timeout, this, &CPreviewVrtWnd::OnRetryTick);

  ApplyTexts();
  // The pane starts hidden until ShowPreview(true, …).
  preview_layout_->setVisible(false);
}

CPreviewVrtWnd::~CPreviewVrtWnd() = default;

bool CPreviewVrtWnd::RetryPending() const { return retry_timer_->isActive(); }

// The last dot of the whole path string counts. For example, "tmp.JPG" gives "jpg", a picture;
// "a.tar.avi" gives "avi", a video; and "photo", which has no dot, gives nothing.
int CPreviewVrtWnd::KindOfPreparedFile(const std::filesystem::path& file) {
  const QString name = PathToQString(file);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return kPreparedNothing;
  const QString extension = name.mid(dot + 1).toLower();
  if (extension == QLatin1String("jpg")) return kPreparedPicture;
  if (extension == QLatin1String("wav")) return kPreparedAudio;
  if (extension == QLatin1String("avi")) return kPreparedVideo;
  return kPreparedNothing;
}

void CPreviewVrtWnd::SetScanPageSwitch(bool show) {
  QWidget* window = host_->window();
  if (QWidget* strip = FindControl(window, QStringLiteral("SwitchLayout"))) {
    strip->setVisible(show);
  }
  if (auto* option = FindControl<QAbstractButton>(window, QStringLiteral("OptOnOffPreview"))) {
    // Only a checkable button takes the check state.
    if (option->isCheckable()) option->setChecked(show);
  }
}

void CPreviewVrtWnd::ShowPreview(bool show, bool textMode) {
  SetScanPageSwitch(show);
  preview_layout_->setVisible(show);
  if (!show) return;
  // The cast holds, because stack_ was found as a QStackedWidget or created as one.
  auto* stack = static_cast<QStackedWidget*>(stack_);
  if (textMode) {
    model_->Clear();
    stack->setCurrentWidget(edit_);
  } else {
    // Stopping the picture retry here keeps a late tick from writing into the hidden text view.
    retry_timer_->stop();
    edit_->clear();
    stack->setCurrentWidget(list_);
  }
}

void CPreviewVrtWnd::ResetPreview() {
  retry_timer_->stop();
  retry_count_ = 0;
  model_->Clear();
  edit_->clear();
  SetScanPageSwitch(false);
  preview_layout_->setVisible(false);
}

void CPreviewVrtWnd::PreviewFile(const std::filesystem::path& path,
                                 const std::u16string& displayName) {
  current_path_ = path;
  display_name_ = displayName;
  // last_path_ is only kept after a preparation that was not stopped and did not fail. A repeat
  // then posts WM_PREVIEW_READY, and the earlier prepared file and kind are shown again.
  if (!current_path_.empty() && current_path_ == last_path_) {
    // Prepared already: show the scratch file again without copying.
    PostMainWndMessage(main_window_, WM_PREVIEW_READY);
    return;
  }
  last_path_ = current_path_;
  PrepareFile();
}

void CPreviewVrtWnd::PrepareFile() {
  retry_timer_->stop();
  edit_->clear();
  // Any playing player is stopped before a new copy is made.
  player_->StopAll();

  std::error_code ec;
  const auto size = std::filesystem::file_size(current_path_, ec);
  // A size that cannot be read counts as 0, so such a file is copied directly, without the popup.
  const int64_t bytes = ec ? 0 : static_cast<int64_t>(size);

  // Without an engine, result stays kInvalidParameter. Nothing is prepared, last_path_ is cleared,
  // and WM_PREVIEW_READY is still posted.
  IPhoneRecoveryParse* engine = engine_ ? engine_() : nullptr;
  int result = kInvalidParameter;
  // For example, a file of 65,536 bytes is copied directly, and one of 65,537 bytes goes behind
  // the popup.
  if (engine != nullptr && bytes > kPopupThreshold) {
    QWidget* owner = qobject_cast<QWidget*>(main_window_);
    if (owner == nullptr) owner = host_->window();
    CPreviewProcessWnd popup(owner, dialogs_, *engine, current_path_, ToQString(display_name_));
    popup.ShowPopup(kPopupWidth, kPopupHeight);
    // ShowModal returns only once the copy has ended or been stopped.
    popup.ShowModal();
    prepared_file_ = popup.PreparedFile();
    result = popup.CopyResult();
    // When stopped, no WM_PREVIEW_READY is posted.
    if (result == kStopped) {
      // Nothing new to show; selecting the file again copies it again instead of showing the
      // partly written scratch file.
      last_path_.clear();
      return;
    }
  } else if (engine != nullptr) {
    std::filesystem::path copy;
    result = engine->MakePreviewCopy(current_path_, copy, nullptr, nullptr);
    prepared_file_ = copy;
  }

  if (result != 0) {
    prepared_kind_ = kPreparedNothing;
    // A failed copy is tried again when the row is selected again.
    last_path_.clear();
  } else {
    prepared_kind_ = KindOfPreparedFile(prepared_file_);
  }
  // Posted on failure too; with kPreparedNothing, ShowPreparedFile then only clears the view.
  PostMainWndMessage(main_window_, WM_PREVIEW_READY);
  current_path_.clear();
}

void CPreviewVrtWnd::ShowPreparedFile() {
  retry_timer_->stop();
  edit_->clear();
  switch (prepared_kind_) {
    case kPreparedPicture:
      // A picture that does not load at once is tried again by OnRetryTick every kRetryIntervalMs.
      if (!preview_picture::InsertPicture(edit_, PathToQString(prepared_file_))) {
        retry_count_ = 0;
        retry_timer_->start();
      }
      break;
    case kPreparedAudio:
      // Earlier players are stopped, so only one plays at a time.
      player_->StopAll();
      if (!player_->PlayAudio(prepared_file_)) ShowPlayerFailure();
      break;
    case kPreparedVideo:
      player_->StopAll();
      // PlayVideo returns at once; a failure arrives later through PlaybackFailed.
      player_->PlayVideo(prepared_file_);
      break;
    default:
      break;
  }
}

void CPreviewVrtWnd::OnRetryTick() {
  if (preview_picture::InsertPicture(edit_, PathToQString(prepared_file_))) {
    retry_timer_->stop();
    return;
  }
  // The count passes kMaxRetries (5) on the sixth failed tick. With the first try, the picture is
  // attempted seven times over about 600 ms before the not-found line is shown.
  if (++retry_count_ > kMaxRetries) {
    retry_timer_->stop();
    edit_->clear();
    preview_picture::AppendCentredLine(edit_, NotFoundText());
  }
}

void CPreviewVrtWnd::ShowPlayerFailure() {
  dialogs_.ShowMessageBox(MessageBoxKind::kInformation, QString(), MessageText("MSG1207"),
                          kBoxWidth, kBoxHeight);
}

void CPreviewVrtWnd::ShowConversation(const MessageList& messages) {
  model_->SetConversation(messages);
  // A new conversation or card starts at its first row.
  list_->scrollToTop();
}

void CPreviewVrtWnd::ShowConversation(const ChatList& messages) {
  model_->SetConversation(messages);
  list_->scrollToTop();
}

void CPreviewVrtWnd::ShowContactCard(const ContactRecord& contact) {
  model_->SetContact(contact);
  list_->scrollToTop();
}

void CPreviewVrtWnd::ShowNote(const NoteRecord& note) {
  // Stopping the retry keeps a pending picture from landing in the note.
  retry_timer_->stop();
  edit_->clear();
  QTextCursor cursor(edit_->document());
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  // The separator line is centred; the blocks after it are set back to left-aligned.
  cursor.setBlockFormat(centred);
  QTextCharFormat separator;
  separator.setForeground(kNoteSeparator);
  cursor.insertText(QStringLiteral("  ---------------------------------------------------  \n"),
                    separator);

  QTextBlockFormat left;
  left.setAlignment(Qt::AlignLeft);
  cursor.setBlockFormat(left);
  QTextCharFormat body;
  // A note whose isDeleted is non-zero is drawn in kDeleted.
  body.setForeground(note.isDeleted != 0 ? kDeleted : kNoteText);
  // The captions keep the body's colour and add the DemiBold weight.
  QTextCharFormat caption = body;
  caption.setFontWeight(QFont::DemiBold);
  // Inserted as plain text: a note's own text is never read as markup.
  cursor.insertText(QStringLiteral("Title:\n"), caption);
  cursor.insertText(QStringLiteral("    ") + ToQString(note.title) + QLatin1Char('\n'), body);
  cursor.insertText(QStringLiteral("Note:\n"), caption);
  cursor.insertText(QStringLiteral("    ") + ToQString(note.content), body);
  // Moving the cursor to the start shows the top of the note.
  edit_->moveCursor(QTextCursor::Start);
}

void CPreviewVrtWnd::ApplyTexts() {
  ApplyLanguageSection(root_, kSection);
  // The contact card's labels come from the model, not the layout, so they are retranslated
  // separately.
  model_->RetranslateContact();
}

bool CPreviewVrtWnd::eventFilter(QObject* watched, QEvent* event) {
  // Only the text view's viewport refits the pictures, and the event always goes on to the base
  // class unconsumed.
  if (event->type() == QEvent::Resize) {
    if (watched == edit_->viewport()) preview_picture::FitPictures(edit_);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace salvora::ui
