/*
 * Assembles export pages from five loaded templates. Rows for contacts, calls and notes accumulate
 * in per-template buffers and become one page each at the end, while each message conversation or
 * chat is streamed to its own page, message by message, through OutputFile. LoadTemplates or
 * SetTemplate must run first so that heads carry titles; ClearRows starts a run, the Add*Row calls
 * fill buffers, and the Write*Page calls produce files. Progress goes through an optional
 * callback, and a nonzero answer from it stops a conversation.
 */
#include "export/html_export.h"

#include "core/text.h"
#include "export/html_fragments.h"
#include "export/output_file.h"

namespace salvora {
namespace {

// Without a callback every report counts as "go on" (0); otherwise the callback's answer is passed
// back so callers can stop on a nonzero value.
int Report(CopyProgressCallback callback, void* user_data, int percent, int code,
           const std::filesystem::path& path) {
  return callback != nullptr ? callback(user_data, percent, code, path) : 0;
}

}  // namespace

// Both tables cover every real template; kTemplateCount or any value outside the enum gives an
// empty view.
std::string_view HtmlExport::TemplateFile(TemplateIndex index) {
  switch (index) {
    case kCallHistory:
      return "CallHistory.html";
    case kNotes:
      return "Notes.html";
    case kContacts:
      return "contacts.html";
    case kMessages:
      return "Sms.html";
    case kWhatsApp:
      return "WhatsApp.html";
    case kTemplateCount:
      break;
  }
  return {};
}

std::string_view HtmlExport::TitlePrefix(TemplateIndex index) {
  switch (index) {
    case kCallHistory:
      return "iPhone's Call History of ";
    case kNotes:
      return "iPhone's Notes of ";
    case kContacts:
      return "iPhone's Contacts of ";
    case kMessages:
      return "iPhone's Messages of ";
    case kWhatsApp:
      return "iPhone's WhatsApp Messages of ";
    case kTemplateCount:
      break;
  }
  return {};
}

int HtmlExport::LoadTemplates(const std::filesystem::path& app_dir,
                              std::u16string_view source_name) {
  // Cleared first, so a fully successful load leaves failed_template() empty; after a failure it
  // names the template that failed, and the templates after it are not loaded.
  failed_.clear();
  for (int i = 0; i < kTemplateCount; ++i) {
    auto index = static_cast<TemplateIndex>(i);
    std::filesystem::path file = app_dir / "template" / TemplateFile(index);
    // The fixed prefix goes through the UTF-8 escaper and the source name through the UTF-16 one,
    // so both halves of the title reach Load as escaped UTF-8.
    std::string title = EscapeHtml8(TitlePrefix(index)) + EscapeHtml(source_name);
    if (int rc = templates_[i].Load(file, title); rc != 0) {
      failed_ = file;
      return rc;
    }
  }
  return 0;
}

bool HtmlExport::SetTemplate(TemplateIndex index, std::string text,
                             std::u16string_view source_name) {
  return templates_[index].SetText(std::move(text),
                                   EscapeHtml8(TitlePrefix(index)) + EscapeHtml(source_name));
}

void HtmlExport::ClearRows() {
  for (std::string& rows : rows_) rows.clear();
}

int HtmlExport::AddRow(TemplateIndex index, std::string row, const std::filesystem::path& page,
                       CopyProgressCallback callback, void* user_data) {
  // Rows stay in memory until WriteCategoryPage; each row reports 100 at once because there is no
  // per-row file to wait for.
  rows_[index] += row;
  return Report(callback, user_data, 100, 0, page);
}

int HtmlExport::AddContactRow(const ContactRecord& contact, const std::filesystem::path& page,
                              CopyProgressCallback callback, void* user_data) {
  return AddRow(kContacts, ContactRow(contact), page, callback, user_data);
}

int HtmlExport::AddCallRow(const CallRecord& call, const std::filesystem::path& page,
                           CopyProgressCallback callback, void* user_data) {
  return AddRow(kCallHistory, CallRow(call), page, callback, user_data);
}

int HtmlExport::AddNoteRow(const NoteRecord& note, const std::filesystem::path& page,
                           CopyProgressCallback callback, void* user_data) {
  return AddRow(kNotes, NoteRow(note), page, callback, user_data);
}

template <typename Record, typename Block>
int HtmlExport::WriteConversation(TemplateIndex index, const std::string& person,
                                  const std::vector<Record>* messages,
                                  const std::filesystem::path& page, CopyProgressCallback callback,
                                  void* user_data, Block block) const {
  OutputFile file;
  if (int rc = file.Create(page); rc != 0) {
    Report(callback, user_data, 100, rc, page);
    return rc;
  }
  const HtmlTemplate& t = templates_[index];
  file.Write(t.HeadWithPerson(person));
  // A conversation that has no entry in the map comes in as null and counts as zero messages,
  // giving a page with head and tail only.
  const int64_t n = messages != nullptr ? static_cast<int64_t>(messages->size()) : 0;
  std::string piece;  // reused for every message
  // i counts from 1, so i * 100 / n reaches 100 only at the last message: with n = 4 the loop
  // reports 25, 50 and 75, and with n = 3 it reports 33 and 66. The final 100 follows Close. The
  // product is 64-bit, so a large n cannot overflow it.
  for (int64_t i = 1; i <= n; ++i) {
    piece.clear();
    block(piece, (*messages)[static_cast<size_t>(i - 1)]);
    file.Write(piece);
    if (i == n) break;  // the last report waits until the page is complete on disk
    if (int stop = Report(callback, user_data, static_cast<int>(i * 100 / n), 0, page); stop != 0) {
      // Stopped by the user: an incomplete page is not left behind.
      file.Remove();
      Report(callback, user_data, 100, stop, page);
      return stop;
    }
  }
  file.Write(t.tail());
  // Close carries the result of all the writes before it, so write errors surface here rather than
  // at each Write.
  int rc = file.Close();
  // The report of 100 counts the conversation, carrying the result of the whole write; a
  // conversation without messages reports only a failure.
  if (n > 0 || rc != 0) {
    int answer = Report(callback, user_data, 100, rc, page);
    // On success the callback's answer to the final 100 is returned; on failure the errno is
    // returned instead of the answer.
    if (rc == 0) return answer;
  }
  return rc;
}

int HtmlExport::WriteMessagePage(const MessageRecord& row, const MessageMap& messages,
                                 const std::filesystem::path& page, CopyProgressCallback callback,
                                 void* user_data, const AttachmentLinks* links) const {
  // The lambda captures the links pointer and adapts AppendMessageBlock to the block signature
  // that WriteConversation calls for each message.
  auto it = messages.find(row.handleId);
  return WriteConversation(
      kMessages, MessagePersonLine(row), it != messages.end() ? &it->second : nullptr, page,
      callback, user_data,
      [links](std::string& out, const MessageRecord& m) { AppendMessageBlock(out, m, links); });
}

int HtmlExport::WriteChatPage(const ChatRecord& row, const ChatMap& chats,
                              const std::filesystem::path& page, CopyProgressCallback callback,
                              void* user_data, const AttachmentLinks* links) const {
  auto it = chats.find(row.chatId);
  return WriteConversation(
      kWhatsApp, ChatPersonLine(row), it != chats.end() ? &it->second : nullptr, page, callback,
      user_data,
      [links](std::string& out, const ChatRecord& m) { AppendChatBlock(out, m, links); });
}

int HtmlExport::WriteCategoryPage(TemplateIndex index, const std::filesystem::path& page) const {
  // No rows means no file at all: the page is not created, and 0 is returned.
  if (rows_[index].empty()) return 0;
  OutputFile file;
  if (int rc = file.Create(page); rc != 0) return rc;
  file.Write(templates_[index].head());
  file.Write(rows_[index]);
  file.Write(templates_[index].tail());
  return file.Close();
}

int HtmlExport::WriteContactsPage(const std::filesystem::path& page) const {
  return WriteCategoryPage(kContacts, page);
}

int HtmlExport::WriteCallHistoryPage(const std::filesystem::path& page) const {
  return WriteCategoryPage(kCallHistory, page);
}

int HtmlExport::WriteNotesPage(const std::filesystem::path& page) const {
  return WriteCategoryPage(kNotes, page);
}

}  // namespace salvora
