/*
 * The worker side of an export: Run walks the statistics entries, ExportEntry sends each selected
 * record to a file copy, a conversation or chat export, or a row of a category page, and
 * afterwards Run writes the category files, the records list when asked for, and the index. Every
 * engine and writer reports through OnReport into Report, which counts an item once, when a report
 * reaches percent 100, and keeps its detail row; EndItem counts an item that returned without such
 * a report. Pause holds the report lock, so the worker blocks at its next report; after a cancel
 * every report answers kStopped, and the copy in progress is removed. The index bookkeeping
 * (index_, indexed_folders_, written_) is touched only by the worker and becomes pages at the end.
 */
#include "export/recover_job.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <system_error>
#include <utility>

#include "core/format.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "export/jsonl_export.h"
#include "export/output_file.h"
#include "export/output_layout.h"
#include "export/text_export.h"
#include "media/heic_to_jpeg.h"

namespace salvora {
namespace {

// The folder of a conversation's attachment copies: one safe component beside its page, so
// no attachment name can leave the page's folder.
std::filesystem::path AttachmentsFolder(const std::filesystem::path& page) {
  // Takes the page's stem and adds "_files", cut by SafeNameWithSuffix so that a long stem leaves
  // room for the suffix; "Anna(12).html" gives "Anna(12)_files" in the same folder.
  return page.parent_path() /
         PathOf(SafeNameWithSuffix(Utf8ToUtf16(page.stem().native()), u"_files"));
}

}  // namespace

std::u16string RecoverErrorText(int code) {
  switch (code) {
    case kOk:
      return u"Success";
    case kInvalidParameter:
      return u"The file cannot be opened or the path is invalid.";
    case kShortRead:
      return u"The file could not be read to its end.";
    case kStopped:
      return u"Stopped by the user.";
    default:
      break;
  }
  // Codes not named above fall through to here: a positive code is taken as an errno value and
  // gets the system's text, and any other code gets "Error"; both then get the number, so 13
  // becomes the system text followed by " (error 13)".
  std::string text = code > 0 ? std::generic_category().message(code) : std::string("Error");
  char number[32];
  std::snprintf(number, sizeof number, " (error %d)", code);
  return Utf8ToUtf16(text + number);
}

// The argument order is what the format expects: done, total, succeeded, failed; done 10, failed 3
// and total 12 give 10, 12, 7, 3.
std::u16string FormatRecoveredText(std::u16string_view format, const RecoverCounts& c) {
  return FormatText(format, {FormatArg(int64_t{c.done}), FormatArg(int64_t{c.total}),
                             FormatArg(int64_t{c.done - c.failed}), FormatArg(int64_t{c.failed})});
}

// A prefix "Saving" and 42 give "Saving 42%".
std::u16string FormatPercentText(std::u16string_view prefix, int percent) {
  return FormatText(u"%s %d%%", {FormatArg(std::u16string(prefix)), FormatArg(int64_t{percent})});
}

RecoverJob::RecoverJob(std::filesystem::path output_root, RecoverSource source,
                       IRecoverObserver* observer)
    : root_(std::move(output_root)), source_(std::move(source)), observer_(observer) {}

// The worker's lambda captures this, so the join keeps the job alive until Run has returned.
RecoverJob::~RecoverJob() {
  if (worker_.joinable()) worker_.join();
}

int RecoverJob::LoadTemplates(const std::filesystem::path& app_dir) {
  return html_.LoadTemplates(app_dir, source_.sourceName);
}

void RecoverJob::Start() {
  worker_ = std::thread([this] { Run(); });
}

// Report takes this same mutex, so while the window holds it the worker blocks at its next report;
// std::mutex is not recursive, which is why a second Pause in a row from the same thread would
// block forever.
void RecoverJob::Pause() { lock_.lock(); }
void RecoverJob::Resume() { lock_.unlock(); }

// The flag is set before the unlock, so the report that was blocked sees it at once and answers
// kStopped.
void RecoverJob::CancelWhilePaused() {
  cancelled_.store(true);
  lock_.unlock();
}

void RecoverJob::Cancel() {
  Pause();
  CancelWhilePaused();
}

// With a worker, joining is enough; Run called by the caller on some other thread has no handle to
// join, so this polls finished_ every 50 ms.
void RecoverJob::Wait() {
  if (worker_.joinable()) {
    worker_.join();
    return;
  }
  // Run on another thread by the caller: poll as the window does.
  while (!finished_.load()) ::usleep(50 * 1000);
}

RecoverCounts RecoverJob::Counts() const {
  return RecoverCounts{done_.load(), failed_.load(), total_.load()};
}

std::u16string RecoverJob::stamp() const {
  std::lock_guard<std::mutex> data(data_lock_);
  return stamp_;
}

// Failures are reversed so that the newest is on top, then the successes follow in finishing
// order: failures A then B and a success C give B, A, C.
std::vector<RecoverDetailRow> RecoverJob::DetailRows() const {
  std::lock_guard<std::mutex> data(data_lock_);
  std::vector<RecoverDetailRow> rows(failed_rows_.rbegin(), failed_rows_.rend());
  rows.insert(rows.end(), succeeded_rows_.begin(), succeeded_rows_.end());
  return rows;
}

// The job reaches the engine and the writers as user_data, together with &OnReport, so this casts
// it back.
int RecoverJob::OnReport(void* user_data, int percent, int code,
                         const std::filesystem::path& path) {
  return static_cast<RecoverJob*>(user_data)->Report(percent, code, path);
}

// The report lock is held for the whole report, observer calls included, which is why an observer
// must not call Pause, Cancel or Wait; kStopped tells the engine or writer to stop. item_counted_
// keeps later 100-percent reports of the same item from counting it again.
int RecoverJob::Report(int percent, int code, const std::filesystem::path& path) {
  std::lock_guard<std::mutex> report(lock_);
  if (cancelled_.load()) return kStopped;
  if (percent >= 100 && !item_counted_) {
    item_counted_ = true;
    RecoverDetailRow row{path, RecoverErrorText(code), code, code != 0};
    last_item_path_ = path;
    ++done_;
    if (code != 0) ++failed_;
    if (observer_ != nullptr) observer_->OnRecoverItem(row);
    // The detail lock is taken inside the report lock and after the observer has seen the row by
    // reference; only then is the row moved into its list.
    std::lock_guard<std::mutex> data(data_lock_);
    (code != 0 ? failed_rows_ : succeeded_rows_).push_back(std::move(row));
  }
  // Every report, those below 100 included, goes to the observer with counts just read.
  if (observer_ != nullptr) observer_->OnRecoverProgress(percent, path, Counts());
  return 0;
}

// Counts an item only when none of its reports did: the copy of an empty file that reports nothing
// and returns 0 is counted here as a success under its destination.
void RecoverJob::EndItem(int code, const std::filesystem::path& path) {
  // A stop is no failure of the item: the user asked for it, and no row is shown for it.
  if (!item_counted_ && code != kStopped) (void)Report(100, code, path);
}

// Every per-run field is reset first, so the counts, the rows and the index begin empty and the
// stamp is fixed before any path is formed.
void RecoverJob::Run() {
  {
    std::lock_guard<std::mutex> data(data_lock_);
    stamp_ = RunStampNow();
    failed_rows_.clear();
    succeeded_rows_.clear();
  }
  html_.ClearRows();
  index_ = ExportIndex{};
  index_.sourceName = source_.sourceName;
  index_.stamp = stamp();
  indexed_folders_.clear();
  index_path_.clear();
  index_result_ = 0;
  written_.clear();
  records_path_.clear();
  records_result_ = 0;
  messages_written_ = false;
  message_rows_.clear();
  contacts_.clear();
  done_ = 0;
  failed_ = 0;
  const CStatisticsObj* stats = source_.statistics;
  // The total is the root's selected count in the statistics, not a count of the entries that the
  // walk below exports.
  total_ = stats != nullptr ? static_cast<int32_t>(stats->Root().selected) : 0;

  // Without statistics or engine nothing is walked or written, but the observer is still told the
  // run is over.
  if (stats != nullptr && source_.engine != nullptr) {
    const size_t count = stats->EntryCount();
    // The cancel flag is checked before each entry; an entry already running ends through its own
    // cancel path.
    for (size_t i = 0; i < count && !cancelled_.load(); ++i) {
      StatKey key = static_cast<StatKey>(i);
      StatEntry entry = stats->Entry(key);
      // Records only (not their containers), checked and not hidden by the deleted-only
      // filter; deleted records go out like live ones.
      if (entry.group || !entry.selected || entry.hidden) continue;
      // The counts taken before and after the export tell whether this entry was counted and
      // whether it failed: done 4→5 with failed 1→1 means written, and failed 1→2 means failed; an
      // entry that was not counted changes no index count.
      item_counted_ = false;
      const int32_t done_before = done_.load();
      const int32_t failed_before = failed_.load();
      ExportEntry(key, entry);
      IndexCategory* counts = index_.Category(entry.category);
      if (counts != nullptr && done_.load() > done_before) {
        if (failed_.load() > failed_before) {
          ++counts->failed;
        } else {
          ++counts->written;
          if (entry.deleted) ++counts->deleted;
          // Only successful entries are kept, in key order, with the path of the item counted
          // last; WriteRecordsList walks them in step with the entries.
          if (records_list_) written_.emplace_back(key, last_item_path_);
        }
      }
    }
    // Runs even after a cancel, so that the items already reported as recovered have their pages
    // and tables.
    WriteCategoryFiles();
    // The records list lists what the walk wrote; one cut short by a cancel lists nothing.
    if (records_list_ && !cancelled_.load()) WriteRecordsList();
    // Last, so that it links only what is on disk; a cancelled run leaves no index.
    if (!cancelled_.load()) WriteIndex();
  }

  // Told under the report lock, like every observer call; finished_ is set after it, so a Wait
  // that polls returns only once the observer knows.
  if (observer_ != nullptr) {
    std::lock_guard<std::mutex> report(lock_);
    observer_->OnRecoverFinished(Counts(), cancelled_.load());
  }
  finished_.store(true);
}

// A record accessor that returns null exports nothing, so the entry stays uncounted and done does
// not rise for it.
void RecoverJob::ExportEntry(StatKey key, const StatEntry& entry) {
  const CStatisticsObj& stats = *source_.statistics;
  switch (entry.category) {
    case CategoryId::CameraRoll:
    case CategoryId::PhotoStream:
    case CategoryId::MessageAttachments:
    case CategoryId::WhatsAppAttachments:
      if (const FileRecord* file = stats.FileAt(key)) {
        // The destination is made unique just before the copy; after a success the category folder
        // is linked from the index, once, since IndexFolder skips a folder it has seen.
        if (CopyFile(file->path, UniquePath(FileDestination(root_, entry.category, *file))) == 0) {
          IndexFolder(entry.category, CategoryFolder(root_, entry.category));
        }
      }
      break;
    case CategoryId::AppPhotos:
    case CategoryId::AppVideos:
      if (const AppFileRecord* file = stats.AppFileAt(key)) {
        // A folder that cannot be made shows up as the copy's failure.
        const std::filesystem::path folder = AppFolder(root_, entry.category, *file);
        (void)CreateFolders(folder);
        // For app files the index links the app's own folder, not the category folder.
        if (CopyFile(file->path, UniquePath(AppFileDestination(root_, entry.category, *file))) ==
            0) {
          IndexFolder(entry.category, folder);
        }
      }
      break;
    case CategoryId::Messages:
      if (const MessageRecord* row = stats.MessageRowAt(key)) ExportConversation(*row);
      break;
    case CategoryId::Contacts:
      if (const ContactRecord* contact = stats.ContactAt(key)) {
        // The contact pointer is kept for the contacts table of WriteCategoryFiles; the row goes
        // onto the page that is written there, and the page path is the item's path in its detail
        // row.
        contacts_.push_back(contact);
        std::filesystem::path page = ContactsPagePath(root_, stamp());
        EndItem(html_.AddContactRow(*contact, page, &OnReport, this), page);
      }
      break;
    case CategoryId::CallHistory:
      if (const CallRecord* call = stats.CallAt(key)) {
        std::filesystem::path page = CallHistoryPagePath(root_, stamp());
        EndItem(html_.AddCallRow(*call, page, &OnReport, this), page);
      }
      break;
    case CategoryId::Notes:
      if (const NoteRecord* note = stats.NoteAt(key)) {
        std::filesystem::path page = NotesPagePath(root_, stamp());
        EndItem(html_.AddNoteRow(*note, page, &OnReport, this), page);
      }
      break;
    case CategoryId::WhatsApp:
      if (const ChatRecord* row = stats.ChatRowAt(key)) ExportChat(*row);
      break;
  }
}

// Returns the engine's code; only a confirmed cancel removes the destination, and in every other
// case EndItem counts the item when the copy's reports did not.
int RecoverJob::CopyFile(const std::filesystem::path& source,
                         const std::filesystem::path& destination) {
  int rc = source_.engine->CopyOut(source, destination, &OnReport, this);
  if (rc == kStopped && cancelled_.load()) {
    // The unique path was free before the copy, so what is there now is the copy's own
    // incomplete file.
    std::error_code ec;
    std::filesystem::remove(destination, ec);
    return rc;
  }
  EndItem(rc, destination);
  return rc;
}

// Attachment reports are capped at 99 with code 0 and so never count an item: a finished
// attachment shows as 99. A cancel still reaches the copy, because Report answers kStopped.
int RecoverJob::OnAttachmentReport(void* user_data, int percent, int code,
                                   const std::filesystem::path& path) {
  // An attachment is part of its conversation's item: its copy shows progress but never ends
  // the item, and its failure shows on the page (the attachment named without a link).
  (void)code;
  return static_cast<RecoverJob*>(user_data)->Report(std::min(percent, 99), 0, path);
}

// The folder is made when the first attachment with a source path comes up, so a conversation with
// nothing to copy leaves no empty "_files" folder; copies keeps each successful copy so that a
// cancel can take them all back.
template <typename Record>
int RecoverJob::CopyAttachments(const std::vector<Record>* messages,
                                const std::filesystem::path& page, AttachmentLinks& links) {
  if (messages == nullptr) return 0;
  const std::filesystem::path folder = AttachmentsFolder(page);
  const std::filesystem::path folder_name = folder.filename();
  std::vector<std::filesystem::path> copies;  // removed again after a cancel
  bool folder_made = false;
  for (const Record& message : *messages) {
    for (const MessageAttachment& a : message.attachments) {
      if (a.path.empty()) continue;  // named on the page as not in the backup
      if (!folder_made) {
        (void)CreateFolders(folder);  // a failure shows up as each copy's
        folder_made = true;
      }
      // Attachments without a name are stored as "attachment", and the name is then made unique in
      // the folder, so two "IMG.JPG" become "IMG.JPG" and "IMG(1).JPG".
      const std::u16string name = SafeFileName(a.name.empty() ? u"attachment" : a.name);
      std::filesystem::path copy = UniquePath(folder / PathOf(name));
      const int rc = source_.engine->CopyOut(a.path, copy, &OnAttachmentReport, this);
      std::error_code ec;
      if (rc == kStopped && cancelled_.load()) {
        std::filesystem::remove(copy, ec);
        for (const std::filesystem::path& done : copies) std::filesystem::remove(done, ec);
        std::filesystem::remove(folder, ec);  // only when empty
        return kStopped;
      }
      // A failed copy loses its partial file and gets no link, so the page names that attachment
      // without linking it.
      if (rc != 0) {
        std::filesystem::remove(copy, ec);
        continue;
      }
      AttachmentKind kind = AttachmentKindOf(a);
      if (IsHeicAttachment(a)) {
        // Browsers show JPEG; a HEIC that does not decode stays as it is, as a link.
        const std::filesystem::path jpeg =
            UniquePath(folder / PathOf(SafeFileName(Utf8ToUtf16(copy.stem().native()) + u".jpg")));
        if (ConvertHeicToJpeg(copy, jpeg) == 0) {
          std::filesystem::remove(copy, ec);
          copy = jpeg;
          kind = AttachmentKind::kPicture;
        } else {
          kind = AttachmentKind::kOther;
        }
      }
      copies.push_back(copy);
      links[&a] = AttachmentLink{RelativeUrl(folder_name / copy.filename()), kind};
    }
  }
  return 0;
}

// The order is folder, transcript, attachments, page. The row is noted for sms.csv before anything
// else, so the table lists it even when the page fails; a cancel during the attachments returns
// before the page, leaving the item uncounted.
void RecoverJob::ExportConversation(const MessageRecord& row) {
  const MessageMap& messages = source_.messages != nullptr ? *source_.messages : empty_messages_;
  messages_written_ = true;
  message_rows_.push_back(&row);
  ConversationPaths paths = MessageConversationPaths(root_, row, stamp());
  (void)CreateFolders(paths.folder);  // a failure shows up as the page's
  // A transcript that cannot be written is not reported; the page is the item.
  const int transcript = WriteMessageTranscript(row, messages, paths.transcript);
  auto it = messages.find(row.handleId);
  AttachmentLinks links;
  if (CopyAttachments(it != messages.end() ? &it->second : nullptr, paths.page, links) != 0) {
    return;
  }
  const int rc = html_.WriteMessagePage(row, messages, paths.page, &OnReport, this, &links);
  EndItem(rc, paths.page);
  if (rc != 0) return;
  // The index item is named after the page's stem; the transcript is linked only when it was
  // written, and the attachments folder only when at least one copy was made.
  std::vector<IndexLink> index_links{LinkTo(paths.page, u"page")};
  if (transcript == 0) index_links.push_back(LinkTo(paths.transcript, u"transcript"));
  if (!links.empty()) {
    index_links.push_back(LinkTo(AttachmentsFolder(paths.page), u"attachments", true));
  }
  IndexItemLinks(CategoryId::Messages, Utf8ToUtf16(paths.page.stem().native()),
                 std::move(index_links));
}

// Works like ExportConversation, with a CSV table written beside the transcript and linked when
// that write returned 0.
void RecoverJob::ExportChat(const ChatRecord& row) {
  const ChatMap& chats = source_.whatsApp != nullptr ? *source_.whatsApp : empty_chats_;
  ConversationPaths paths = WhatsAppChatPaths(root_, row, stamp());
  (void)CreateFolders(paths.folder);
  const int transcript = WriteWhatsAppTranscript(row, chats, paths.transcript);
  const int table = WriteWhatsAppTable(row, chats, paths.table);
  auto it = chats.find(row.chatId);
  AttachmentLinks links;
  if (CopyAttachments(it != chats.end() ? &it->second : nullptr, paths.page, links) != 0) return;
  const int rc = html_.WriteChatPage(row, chats, paths.page, &OnReport, this, &links);
  EndItem(rc, paths.page);
  if (rc != 0) return;
  std::vector<IndexLink> index_links{LinkTo(paths.page, u"page")};
  if (transcript == 0) index_links.push_back(LinkTo(paths.transcript, u"transcript"));
  if (table == 0) index_links.push_back(LinkTo(paths.table, u"table"));
  if (!links.empty()) {
    index_links.push_back(LinkTo(AttachmentsFolder(paths.page), u"attachments", true));
  }
  IndexItemLinks(CategoryId::WhatsApp, Utf8ToUtf16(paths.page.stem().native()),
                 std::move(index_links));
}

void RecoverJob::WriteCategoryFiles() {
  // Results of this step are not shown in the counts (every item in these files was already
  // counted); the index links what was written and names what was not.
  const std::u16string run_stamp = stamp();
  // Each (code, path) pair becomes a link or an index failure; a category gets one unnamed item
  // holding the links of its files, and none when every file failed.
  auto write = [this](CategoryId id,
                      std::initializer_list<std::pair<int, std::filesystem::path>> files) {
    std::vector<IndexLink> links;
    for (const auto& [code, path] : files) IndexCategoryFile(code, path, links);
    if (!links.empty()) IndexItemLinks(id, u"", std::move(links));
  };
  if (messages_written_) {
    const MessageMap& messages = source_.messages != nullptr ? *source_.messages : empty_messages_;
    const std::filesystem::path table = MessagesTablePath(root_);
    const std::filesystem::path database = MessagesDatabaseCopyPath(root_);
    const int table_rc = WriteMessagesTable(message_rows_, messages, table);
    write(CategoryId::Messages,
          {{table_rc, table}, {source_.engine->CopyMessageDatabase(database), database}});
  }
  if (html_.has_calls()) {
    const std::filesystem::path page = CallHistoryPagePath(root_, run_stamp);
    write(CategoryId::CallHistory, {{html_.WriteCallHistoryPage(page), page}});
  }
  if (html_.has_notes()) {
    const std::filesystem::path page = NotesPagePath(root_, run_stamp);
    write(CategoryId::Notes, {{html_.WriteNotesPage(page), page}});
  }
  if (html_.has_contacts()) {
    (void)CreateFolders(ContactsFolder(root_, run_stamp));
    const std::filesystem::path page = ContactsPagePath(root_, run_stamp);
    const std::filesystem::path table = ContactsTablePath(root_, run_stamp);
    const std::filesystem::path database = AddressBookCopyPath(root_, run_stamp);
    const int table_rc = WriteContactsTable(contacts_, table);
    const int database_rc = source_.engine->CopyAddressBookDatabase(database);
    write(CategoryId::Contacts,
          {{html_.WriteContactsPage(page), page}, {table_rc, table}, {database_rc, database}});
  }
}

IndexLink RecoverJob::LinkTo(const std::filesystem::path& path, std::u16string label,
                             bool folder) const {
  // Relative to the root; a path outside it starts with "..", and IndexItemLinks drops it.
  return IndexLink{path.lexically_relative(root_), std::move(label), folder};
}

void RecoverJob::IndexItemLinks(CategoryId id, std::u16string name, std::vector<IndexLink> links) {
  IndexCategory* category = index_.Category(id);
  // A category that the index has no entry for takes no links.
  if (category == nullptr) return;
  // Only paths that lie below the root become links (they all do, as the layout forms them).
  std::erase_if(
      links, [](const IndexLink& link) { return link.path.empty() || *link.path.begin() == ".."; });
  if (links.empty()) return;
  category->items.push_back(IndexItem{std::move(name), std::move(links)});
}

void RecoverJob::IndexFolder(CategoryId id, const std::filesystem::path& folder) {
  // The set keeps one link per folder however many copies went into it; the label is the relative
  // path with a slash, for example "Camera Roll/".
  if (!indexed_folders_.insert(folder).second) return;
  IndexLink link = LinkTo(folder, u"", true);
  link.label = Utf8ToUtf16(link.path.native()) + u"/";
  IndexItemLinks(id, u"", {std::move(link)});
}

void RecoverJob::IndexCategoryFile(int code, const std::filesystem::path& path,
                                   std::vector<IndexLink>& links) {
  if (code == 0) {
    links.push_back(LinkTo(path, Utf8ToUtf16(path.filename().native())));
  } else {
    index_.failures.push_back(IndexFailure{path.lexically_relative(root_), RecoverErrorText(code)});
  }
}

// Walks the entries again with the walk's filter, so keys come in the order written_ holds them;
// next only moves forward. With written_ keys 2 and 5, entry 3 finds next at 5 and so uses the
// record's own name.
void RecoverJob::WriteRecordsList() {
  const std::filesystem::path file = RecordsListPath(root_);
  const CStatisticsObj& stats = *source_.statistics;
  const MessageMap& messages = source_.messages != nullptr ? *source_.messages : empty_messages_;
  const ChatMap& chats = source_.whatsApp != nullptr ? *source_.whatsApp : empty_chats_;
  OutputFile out;
  int rc = out.Create(file);
  if (rc == 0) {
    size_t next = 0;  // into written_, which follows the walk's key order
    for (StatKey key = 0; key < stats.EntryCount(); ++key) {
      const StatEntry entry = stats.Entry(key);
      if (entry.group || !entry.selected || entry.hidden) continue;
      // The copy the run wrote for a file; the file's own name when its copy failed.
      auto written = [&](std::u16string_view name) -> std::u16string {
        while (next < written_.size() && written_[next].first < key) ++next;
        if (next < written_.size() && written_[next].first == key) {
          return Utf8ToUtf16(written_[next].second.lexically_relative(root_).generic_string());
        }
        return std::u16string(name);
      };
      const CategoryId category = entry.category;
      if (const FileRecord* f = stats.FileAt(key)) {
        out.Write(JsonlLine(category, *f, written(f->name)));
      } else if (const AppFileRecord* a = stats.AppFileAt(key)) {
        out.Write(JsonlLine(category, *a, written(a->fileName)));
      } else if (const MessageRecord* row = stats.MessageRowAt(key)) {
        // A conversation row gives one line for each message of its conversation, not one for the
        // row; a chat does the same below.
        if (auto it = messages.find(row->handleId); it != messages.end()) {
          for (const MessageRecord& m : it->second) out.Write(JsonlLine(category, m));
        }
      } else if (const ChatRecord* chat = stats.ChatRowAt(key)) {
        if (auto it = chats.find(chat->chatId); it != chats.end()) {
          for (const ChatRecord& m : it->second) out.Write(JsonlLine(category, m));
        }
      } else if (const ContactRecord* contact = stats.ContactAt(key)) {
        out.Write(JsonlLine(category, *contact));
      } else if (const CallRecord* call = stats.CallAt(key)) {
        out.Write(JsonlLine(category, *call));
      } else if (const NoteRecord* note = stats.NoteAt(key)) {
        out.Write(JsonlLine(category, *note));
      }
    }
    rc = out.Close();
  }
  records_result_ = rc;
  // A failed list is removed and named among the failures; one that was written is linked as a run
  // file of the index.
  if (rc == 0) {
    records_path_ = file;
    index_.runFiles.push_back(LinkTo(file, Utf8ToUtf16(file.filename().native())));
  } else {
    out.Remove();
    index_.failures.push_back(IndexFailure{file.lexically_relative(root_), RecoverErrorText(rc)});
  }
}

// The failed rows are read under the detail lock, since DetailRows reads them under that lock too;
// they go ahead of the category-file failures already in index_.failures, and index_path_ is set
// only when the pages were written.
void RecoverJob::WriteIndex() {
  {
    // The items that failed come first, in the order they finished; then the category files.
    std::lock_guard<std::mutex> data(data_lock_);
    std::vector<IndexFailure> items;
    items.reserve(failed_rows_.size() + index_.failures.size());
    for (const RecoverDetailRow& row : failed_rows_) {
      items.push_back(IndexFailure{row.path.lexically_relative(root_), row.status});
    }
    items.insert(items.end(), index_.failures.begin(), index_.failures.end());
    index_.failures = std::move(items);
  }
  index_result_ = WriteIndexPages(root_, index_);
  if (index_result_ == 0) index_path_ = IndexPagePath(root_);
}

}  // namespace salvora
