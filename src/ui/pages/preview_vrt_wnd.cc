// Placeholder bodies; the preview work replaces this file.
#include "ui/pages/preview_vrt_wnd.h"

namespace salvora::ui {

CPreviewVrtWnd::CPreviewVrtWnd(QWidget*, IUiDialogs&, QObject*,
                               std::function<IPhoneRecoveryParse*()>) {}
CPreviewVrtWnd::~CPreviewVrtWnd() = default;
void CPreviewVrtWnd::ShowPreview(bool, bool) {}
void CPreviewVrtWnd::ResetPreview() {}
void CPreviewVrtWnd::PreviewFile(const std::filesystem::path&, const std::u16string&) {}
void CPreviewVrtWnd::ShowConversation(const MessageList&) {}
void CPreviewVrtWnd::ShowConversation(const ChatList&) {}
void CPreviewVrtWnd::ShowContactCard(const ContactRecord&) {}
void CPreviewVrtWnd::ShowNote(const NoteRecord&) {}
void CPreviewVrtWnd::ShowPreparedFile() {}
void CPreviewVrtWnd::ApplyTexts() {}

}  // namespace salvora::ui
