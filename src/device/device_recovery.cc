/*
 * Runs the engine that works on a connected device instead of a backup already on disk. Open has
 * the connection make a fresh backup in the working root, records its folder and layout flag, and
 * copies the fixed databases under short names next to it. After that, the database reads run
 * extractors on those copies, while the file reads walk the backup's manifest, which is read again
 * on each call. Every read moves the shared progress position forward and can be stopped by the
 * callback's answer. Open must come first: until it succeeds, backupFolder_ is empty, so every
 * manifest read returns kInvalidParameter. The QQ and WeChat reads keep their accounts so later
 * write calls can use them.
 */
#include "device/device_recovery.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "backup/attachment_paths.h"
#include "backup/file_copy.h"
#include "backup/fixed_file_ids.h"
#include "backup/manifest_reader.h"
#include "backup/scratch_root.h"
#include "backup/wal_snapshot.h"
#include "core/app_services.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "device/backup_job.h"
#include "media/content_type.h"
#include "media/file_classifier.h"
#include "media/file_naming.h"
#include "platform/regular_file.h"
#include "records/call_history_extractor.h"
#include "records/contact_extractor.h"
#include "records/message_extractor.h"
#include "records/note_extractor.h"
#include "records/sql_status.h"
#include "records/whatsapp_extractor.h"

namespace salvora {
namespace {

namespace fs = std::filesystem;

// Names of the working copies that MakeDatabaseCopies writes directly in the working root; each
// reader opens the same name through CopyPath, so a copy and its reader must use one constant.
constexpr const char* kCopyAddressBook = "AddressBook";
constexpr const char* kCopyMessages = "sms";
constexpr const char* kCopyNotes = "notes";
constexpr const char* kCopyNoteStore = "NoteStore";
constexpr const char* kCopyCallHistory = "history";
constexpr const char* kCopyChatStorage = "ChatStorage";

// The WhatsApp chat database: the shared app-group store, else the older store in the app's
// documents.
constexpr const char* kChatStorageKey =
    "AppDomainGroup-group.net.whatsapp.WhatsApp.shared-ChatStorage.sqlite";
constexpr const char* kChatStorageOlderKey =
    "AppDomain-net.whatsapp.WhatsApp-Documents/ChatStorage.sqlite";

// Matched as a plain substring against each manifest key in ReadWhatsAppAttachments, so any key
// containing it qualifies, whatever its domain prefix.
constexpr std::string_view kWhatsAppKey = "whatsapp.WhatsApp";
// A subfolder of the working root whose top-level files CleanWorkArea deletes together with the
// root's own.
constexpr const char* kDecryptorFolder = "TarnwickBackupPath";

// A stop answer wins over the operation's own result, so that a stop always comes back.
int Combine(int result, int answer) { return answer != 0 ? answer : result; }

// Deletes only the non-directory entries at the top level of `folder`; subfolders and their
// contents stay. Errors are swallowed: an iterator error ends the loop, and a failed remove only
// skips that entry.
void DeleteFilesDirectlyIn(const fs::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    // symlink_status does not follow links, so a link to a directory counts as a file and the link
    // itself is removed, never its target's contents.
    if (fs::is_directory(it->symlink_status(entryError))) continue;
    fs::remove(it->path(), entryError);
  }
}

// `key` when the backup in `layout` holds a file at its id, else `fallback`.
std::string_view FirstPresent(const BackupLayout& layout, std::string_view key,
                              std::string_view fallback) {
  // An error from exists counts as absent. When neither file exists, `fallback` comes back anyway,
  // and the copy made from it then leaves its destination as it was.
  std::error_code ec;
  return fs::exists(StoredDatabaseFiles(layout, key).database, ec) ? key : fallback;
}

void ReplaceWithCopy(const fs::path& source, const fs::path& destination) {
  // A missing or non-regular source returns before the destination is touched, so an earlier copy
  // there survives; the copy's own result is discarded.
  if (!platform::IsRegularFile(source)) return;
  // The copy opens the source without blocking and refuses anything but a regular file.
  (void)CopyFileOut(source, destination, nullptr, nullptr);
}

}  // namespace

// Delegates with the process-wide connection, scratch root and work folder.
CDeviceRecovery::CDeviceRecovery()
    : CDeviceRecovery(DeviceConnection::Instance(), ScratchRoot(), WorkFolder()) {}

CDeviceRecovery::CDeviceRecovery(DeviceConnection& connection, fs::path workingRoot,
                                 fs::path workFolder)
    : connection_(connection),
      workingRoot_(std::move(workingRoot)),
      workFolder_(std::move(workFolder)) {
  // Creating the work folder may fail silently; the cleaning that follows removes copies left in
  // the working root by an earlier run, so they are not read as this run's.
  std::error_code ec;
  if (!workFolder_.empty()) fs::create_directories(workFolder_, ec);
  CleanWorkArea();
}

CDeviceRecovery::~CDeviceRecovery() {
  // Also deletes the database copies, since they sit directly in the working root.
  CleanWorkArea();
  if (backupFolder_.empty()) return;
  // The backup is scratch data: empty its folder (which stays) and drop the snapshot.
  std::error_code ec;
  // Each entry is removed recursively, which includes the snapshot subfolders, but backupFolder_
  // itself is kept.
  for (fs::directory_iterator it(backupFolder_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    fs::remove_all(it->path(), entryError);
  }
}

void CDeviceRecovery::CleanWorkArea() const {
  DeleteFilesDirectlyIn(workingRoot_);
  // Guarded because, with an empty root, the join would give a relative folder resolved against
  // the current directory.
  if (!workingRoot_.empty()) DeleteFilesDirectlyIn(workingRoot_ / kDecryptorFolder);
  if (!workFolder_.empty()) {
    std::error_code ec;
    // The fixed scratch names that preview copies may leave in the work folder.
    for (const char* name : {"tmp.jpg", "tmp.avi", "tmp.wav"}) fs::remove(workFolder_ / name, ec);
  }
}

// Resets the progress position and drops the kept chat stores. backupFolder_, statuses_ and the
// copies stay, so reads after Attach still see the last Open.
int CDeviceRecovery::Attach(BackupReader* /*reader*/) {
  progress_.progressBase = 0;
  progress_.progressSpan = 0;
  twoLevel_ = false;
  qqAccounts_.clear();
  wechatUsers_.clear();
  return kOk;
}

int CDeviceRecovery::SetProgressCallback(ProgressCallback callback, void* userData) {
  progress_.callback = callback;
  progress_.userData = userData;
  return kOk;
}

// Moves the base by `share` and reports it, returning the callback's answer. For example, after
// Open the base is 20 and the span 10, so ReadContacts advances by 5 to 25, and ReadPhotos by 20.
int CDeviceRecovery::Advance(int share) {
  progress_.progressBase += share;
  return progress_.Report(progress_.progressBase);
}

BackupLayout CDeviceRecovery::Layout() const {
  return BackupLayout{backupFolder_, false, twoLevel_};
}

int CDeviceRecovery::Open(const std::u16string& password) {
  progress_.progressBase = 1;
  progress_.progressSpan = 10;
  // Reporting before any check lets a stop answer return before the working root is even tested.
  if (int answer = progress_.Report(1); answer != 0) return answer;
  if (workingRoot_.empty()) return kInvalidParameter;

  std::error_code ec;
  fs::create_directories(workingRoot_, ec);
  // The job reports through the engine's callback, so the callback must be set before Open.
  connection_.progressCallback = progress_.callback;
  connection_.progressUserData = progress_.userData;
  connection_.progressWeight = 20;
  connection_.requestFlags = 8;
  std::string devicePassword = Utf16ToUtf8(password);
  int result = RunBackupJob(connection_, workingRoot_, devicePassword);
  // Zeroes the UTF-8 password bytes once the job is done with them, so the converted password does
  // not stay in this buffer.
  for (char& c : devicePassword) c = 0;
  // A backup that left encryption off is complete; the connection's flag tells the user.
  if (result != kOk && result != kBackupEncryptionLeftOff) return result;

  // These are taken only after the job succeeds. They must be set before MakeDatabaseCopies,
  // because Layout, CallHistoryKey and ChatStorageKey read them.
  twoLevel_ = connection_.isTwoLevelLayout != 0;
  backupFolder_ = connection_.backupDir;
  qqAccounts_.clear();
  wechatUsers_.clear();
  // Clears the statuses of any earlier backup, so each category starts as unread.
  statuses_ = {};
  MakeDatabaseCopies();

  // The base is forced to 20 whatever the job reported last.
  progress_.progressBase = 20;
  return progress_.Report(20);
}

// Picks the newer call-history key when the backup holds its file, else the older key; this pick
// is used both for the copy and for the carve source.
std::string_view CDeviceRecovery::CallHistoryKey() const {
  return FirstPresent(Layout(), FixedFileKey(FixedFile::kCallHistory),
                      FixedFileKey(FixedFile::kCallHistoryOlder));
}

std::string_view CDeviceRecovery::ChatStorageKey() const {
  return FirstPresent(Layout(), kChatStorageKey, kChatStorageOlderKey);
}

CarveSource CDeviceRecovery::CarveSourceOf(std::string_view key) const {
  // An empty source means no deleted-record recovery for that reader. The log is included only
  // when HasLog accepts it; otherwise only the database is carved.
  if (!recoverDeleted_ || backupFolder_.empty()) return {};
  const DatabaseFiles files = StoredDatabaseFiles(Layout(), key);
  if (!platform::IsRegularFile(files.database)) return {};
  return CarveSource{files.database, HasLog(files) ? files.wal : fs::path()};
}

void CDeviceRecovery::MakeDatabaseCopies() const {
  BackupLayout layout = Layout();
  // A database whose newest pages sit in its "-wal" is copied with its log, which is folded
  // into the copy (wal_snapshot.h); any other, or one whose log cannot be folded, as it is.
  auto copy = [&layout](std::string_view key, const fs::path& destination) {
    // The log fold is tried first; if there is no log or the fold fails, the database file alone
    // is copied byte for byte.
    const DatabaseFiles files = StoredDatabaseFiles(layout, key);
    if (HasLog(files) && CopyDatabaseWithLog(files, destination) == kOk) return;
    ReplaceWithCopy(files.database, destination);
  };
  // Each copy replaces the previous one of the same name, and a missing source leaves the earlier
  // file in place.
  copy(FixedFileKey(FixedFile::kAddressBook), CopyPath(kCopyAddressBook));
  copy(FixedFileKey(FixedFile::kMessages), CopyPath(kCopyMessages));
  copy(FixedFileKey(FixedFile::kNotesOlder), CopyPath(kCopyNotes));
  copy(FixedFileKey(FixedFile::kNotesNewer), CopyPath(kCopyNoteStore));
  copy(CallHistoryKey(), CopyPath(kCopyCallHistory));
  copy(ChatStorageKey(), CopyPath(kCopyChatStorage));
}

int CDeviceRecovery::ReadBackupManifest(ManifestIndex& index) const {
  index.clear();
  if (backupFolder_.empty()) return kInvalidParameter;
  ManifestChoice choice;
  choice.isManifestDb = twoLevel_;
  choice.twoLevel = twoLevel_;
  // The two-level layout pairs with Manifest.db, the other layout with Manifest.mbdb; no other
  // combination is tried.
  choice.file = backupFolder_ / (twoLevel_ ? "Manifest.db" : "Manifest.mbdb");
  std::error_code ec;
  if (!fs::exists(choice.file, ec)) return kInvalidParameter;
  // Any result other than kInvalidParameter comes from ReadManifest. Callers only stop on
  // kInvalidParameter, so a partly read index is still used.
  return ReadManifest(choice, index);
}

int CDeviceRecovery::ReadPhotos(FileList& cameraRoll, FileList& photoStream) {
  ManifestIndex index;
  // Only a missing manifest aborts; another manifest error still walks the entries that were read.
  if (int rc = ReadBackupManifest(index); rc == kInvalidParameter) return rc;
  BackupLayout layout = Layout();
  auto pathOf = [&layout](const ManifestEntry& e) { return FilePathOfId(layout, e.fileId); };
  FileList roll;
  FileList stream;
  // The walk reports from the current base across twice the span, which is 20 after Open, matching
  // the Advance below.
  WalkProgress walk{progress_.callback, progress_.userData, progress_.progressBase,
                    2 * progress_.progressSpan};
  int rc = ClassifyPhotos(index, pathOf, walk, roll, stream);
  SortFilesByName(roll);
  SortFilesByName(stream);
  // Results are appended after sorting within this call, so earlier contents of the lists are kept
  // ahead of them.
  cameraRoll.insert(cameraRoll.end(), roll.begin(), roll.end());
  photoStream.insert(photoStream.end(), stream.begin(), stream.end());
  // When the walk fails or is stopped, its result returns without advancing the base.
  if (rc != kOk) return rc;
  (void)Advance(2 * progress_.progressSpan);  // the walk's result stands
  return rc;
}

template <typename Map>
void CDeviceRecovery::ResolveAttachments(Map& records) const {
  ManifestIndex index;
  // No manifest: every path stays empty; a damaged one still serves the entries read.
  if (ReadBackupManifest(index) == kInvalidParameter) return;
  BackupLayout layout = Layout();
  ResolveAttachmentPaths(
      index, [&layout](const ManifestEntry& e) { return FilePathOfId(layout, e.fileId); }, records);
}

int CDeviceRecovery::ReadMessages(MessageMap& conversations) {
  MessageExtractor extractor(progress_);
  extractor.SetCarveSource(CarveSourceOf(FixedFileKey(FixedFile::kMessages)));
  // The AddressBook copy is passed along with the messages, presumably so senders can be named;
  // both copies come from Open.
  int rc = extractor.Run(CopyPath(kCopyMessages).string(), CopyPath(kCopyAddressBook).string(),
                         conversations);
  // Attachments are resolved even when the read failed, so whatever conversations were filled
  // still get paths.
  ResolveAttachments(conversations);
  RecordDatabaseStatus(statuses_, CategoryId::Messages, CopyPath(kCopyMessages).string(),
                       extractor.status());
  // A stop skips the Advance. Otherwise Combine lets a stop answer from Advance replace rc: an
  // error rc with a zero answer stays rc.
  if (rc == kStopped) return rc;
  return Combine(rc, Advance(progress_.progressSpan / 2));
}

int CDeviceRecovery::ReadMessageAttachments(FileList& attachments) {
  ManifestIndex index;
  if (int rc = ReadBackupManifest(index); rc == kInvalidParameter) return rc;
  BackupLayout layout = Layout();
  auto pathOf = [&layout](const ManifestEntry& e) { return FilePathOfId(layout, e.fileId); };
  FileList found;
  WalkProgress walk{progress_.callback, progress_.userData, progress_.progressBase,
                    progress_.progressSpan};
  int rc = ClassifyMessageAttachments(index, pathOf, walk, found);
  SortFilesByName(found);
  attachments.insert(attachments.end(), found.begin(), found.end());
  if (rc != kOk) return rc;
  (void)Advance(progress_.progressSpan);  // the walk's result stands
  return rc;
}

int CDeviceRecovery::ReadContacts(ContactList& contacts) {
  ContactExtractor extractor(progress_);
  extractor.SetCarveSource(CarveSourceOf(FixedFileKey(FixedFile::kAddressBook)));
  int rc = extractor.Run(CopyPath(kCopyAddressBook).string(), contacts);
  RecordDatabaseStatus(statuses_, CategoryId::Contacts, CopyPath(kCopyAddressBook).string(),
                       extractor.status());
  return Combine(rc, Advance(progress_.progressSpan / 2));
}

int CDeviceRecovery::ReadCallHistory(CallList& calls) {
  CallHistoryExtractor extractor(progress_);
  extractor.SetCarveSource(CarveSourceOf(CallHistoryKey()));
  int rc = extractor.Run(CopyPath(kCopyCallHistory).string(), CopyPath(kCopyAddressBook).string(),
                         calls);
  RecordDatabaseStatus(statuses_, CategoryId::CallHistory, CopyPath(kCopyCallHistory).string(),
                       extractor.status());
  return Combine(rc, Advance(progress_.progressSpan / 2));
}

int CDeviceRecovery::ReadNotes(NoteList& notes) {
  NoteExtractor extractor(progress_);
  extractor.SetCarveSource(CarveSourceOf(FixedFileKey(FixedFile::kNotesOlder)));
  // The older store is read first; its status is recorded under Notes before the newer store may
  // replace it.
  int rc = extractor.RunOlderStore(CopyPath(kCopyNotes).string(), notes);
  RecordDatabaseStatus(statuses_, CategoryId::Notes, CopyPath(kCopyNotes).string(),
                       extractor.status());
  // Phones since iOS 9 keep their notes in the newer store only; deleted remnants in an older
  // store do not stand for its notes.
  const bool olderHasLive =
      std::any_of(notes.begin(), notes.end(), [](const NoteRecord& n) { return n.isDeleted == 0; });
  if (!olderHasLive) {
    extractor.SetCarveSource(CarveSourceOf(FixedFileKey(FixedFile::kNotesNewer)));
    // The newer store's notes are appended to `notes`, and its rc replaces the older store's.
    rc = extractor.RunNewerStoreAfterOlder(CopyPath(kCopyNoteStore).string(), notes);
    // The newer store speaks for the category, unless the backup has only the older one.
    RecordDatabaseStatus(statuses_, CategoryId::Notes, CopyPath(kCopyNoteStore).string(),
                         extractor.status(), /*keepWhenAbsent=*/true);
  }
  return Combine(rc, Advance(progress_.progressSpan / 2));
}

int CDeviceRecovery::ReadAppFiles(AppFileList& appFiles) {
  ManifestIndex index;
  if (int rc = ReadBackupManifest(index); rc == kInvalidParameter) return rc;
  BackupLayout layout = Layout();
  auto pathOf = [&layout](const ManifestEntry& e) { return FilePathOfId(layout, e.fileId); };
  AppFileList found;
  // The WhatsApp files the classifier collects here are discarded; ReadWhatsAppAttachments finds
  // them separately.
  FileList whatsApp;  // this engine walks for the WhatsApp files itself
  WalkProgress walk{progress_.callback, progress_.userData, progress_.progressBase,
                    2 * progress_.progressSpan};
  AppFileRules rules;
  rules.appKey = "AppDomain";
  rules.reportMissingFiles = false;
  // Missing files are not reported, and only keys under the app-domain prefix are classed as app
  // files.
  int rc = ClassifyAppFiles(index, pathOf, walk, found, whatsApp, rules);
  SortAppFilesByFileName(found);
  appFiles.insert(appFiles.end(), found.begin(), found.end());
  if (rc != kOk) return rc;
  // Unlike ReadPhotos, the answer of Advance is what returns here.
  return Advance(2 * progress_.progressSpan);
}

int CDeviceRecovery::ReadWhatsApp(ChatMap& chats) {
  WhatsAppExtractor extractor(progress_);
  extractor.SetCarveSource(CarveSourceOf(ChatStorageKey()));
  // Carving uses whichever WhatsApp store ChatStorageKey picks, the same choice MakeDatabaseCopies
  // made.
  int rc = extractor.Run(CopyPath(kCopyChatStorage).string(), chats);
  ResolveAttachments(chats);
  RecordDatabaseStatus(statuses_, CategoryId::WhatsApp, CopyPath(kCopyChatStorage).string(),
                       extractor.status());
  return Combine(rc, Advance(progress_.progressSpan));
}

CategoryStatus CDeviceRecovery::Status(CategoryId category) const {
  const auto i = static_cast<size_t>(category);
  // An index outside the recorded statuses gives a default status instead of reading past the end.
  return i < statuses_.size() ? statuses_[i] : CategoryStatus{};
}

int CDeviceRecovery::ReadWhatsAppAttachments(FileList& attachments) {
  attachments.clear();
  ManifestIndex index;
  // A missing manifest counts as no WhatsApp files: an empty list and kOk.
  if (ReadBackupManifest(index) == kInvalidParameter) return kOk;
  BackupLayout layout = Layout();
  FileList found;
  // The total is every manifest entry, not only the WhatsApp ones, since a report follows every
  // entry that is not skipped.
  const int64_t n = static_cast<int64_t>(index.size());
  int64_t reports = 0;
  int rc = kOk;
  for (const ManifestEntry& entry : index) {
    if (entry.key.find(kWhatsAppKey) != std::string::npos) {
      FileProbe probe = ProbeFile(FilePathOfId(layout, entry.fileId));
      if (!probe.exists()) continue;  // a missing file makes no report
      // Only files with a recognised type and a non-zero size are listed; a zero-size or untyped
      // file still reports progress.
      if (probe.typed() && probe.size > 0) {
        found.push_back(FileRecord{static_cast<uint32_t>(probe.size),
                                   DisplayName(entry.key, probe.type),
                                   FilePathOfId(layout, entry.fileId)});
      }
    }
    rc = progress_.Report(
        PerItemPercent(progress_.progressBase, progress_.progressSpan, ++reports, n));
    if (rc != kOk) break;
  }
  SortFilesByName(found);
  // Whatever was found before a stop still replaces `attachments`.
  attachments = std::move(found);
  if (rc != kOk) return rc;
  return Advance(progress_.progressSpan);
}

int CDeviceRecovery::MakePreviewCopy(const fs::path& source, fs::path& copy,
                                     ProgressCallback callback, void* userData) {
  // Uses only the work folder, so it needs none of the scan state.
  return MakePreviewCopyIn(workFolder_, source, copy, callback, userData);
}

int CDeviceRecovery::CopyOut(const fs::path& source, const fs::path& destination,
                             CopyProgressCallback callback, void* userData) {
  return CopyFileOut(source, destination, callback, userData);
}

int CDeviceRecovery::CopyMessageDatabase(const fs::path& destination) {
  // Returns kOk even when there was no copy to take, leaving `destination` as it was.
  ReplaceWithCopy(CopyPath(kCopyMessages), destination);
  return kOk;
}

int CDeviceRecovery::CopyAddressBookDatabase(const fs::path& destination) {
  ReplaceWithCopy(CopyPath(kCopyAddressBook), destination);
  return kOk;
}

int CDeviceRecovery::WriteWhatsAppChat(int32_t chatId, const fs::path& destination,
                                       CopyProgressCallback callback, void* userData) {
  ChatMap chats;
  // The same reading as the scan's, deleted messages included.
  WhatsAppExtractor extractor;
  extractor.SetCarveSource(CarveSourceOf(ChatStorageKey()));
  int rc = extractor.Run(CopyPath(kCopyChatStorage).string(), chats);
  // A partial read that still gave chats is written out; only a failed read with nothing in it
  // returns.
  if (rc != kOk && chats.empty()) return rc;
  std::error_code ec;
  if (destination.has_parent_path()) fs::create_directories(destination.parent_path(), ec);
  std::FILE* out = std::fopen(destination.c_str(), "wb");
  if (out == nullptr) {
    // The callback hears of the failure at 100 before the error returns.
    if (callback != nullptr) callback(userData, 100, kInvalidParameter, destination);
    return kInvalidParameter;
  }
  auto it = chats.find(chatId);
  // An unknown chat id gives an empty file and kOk without any callback.
  const size_t count = it == chats.end() ? 0 : it->second.size();
  int code = kOk;
  for (size_t i = 0; i < count && code == kOk; ++i) {
    const ChatRecord& m = it->second[i];
    std::string line =
        Utf16ToUtf8(m.date) + " " + Utf16ToUtf8(m.senderName) + ": " + Utf16ToUtf8(m.text) + "\n";
    std::fwrite(line.data(), 1, line.size(), out);
    if (callback != nullptr) {
      // The percent after line i+1 of count: with 4 messages, the reports are 25, 50, 75 and 100.
      // A non-zero answer ends the loop, and the lines written so far stay in the file.
      code = callback(userData, static_cast<int>((i + 1) * 100 / count), kOk, destination);
    }
  }
  std::fclose(out);
  return code;
}

int CDeviceRecovery::ReadChatStoresOf(ChatStoreApp app, ChatStoreAccounts& kept,
                                      ChatStoreAccounts& out) {
  ManifestIndex index;
  if (ReadBackupManifest(index) == kInvalidParameter) {
    // With no manifest, the kept accounts are cleared, so later writes cannot use stale stores;
    // `out` is not touched here.
    kept.clear();
    return kInvalidParameter;
  }
  BackupLayout layout = Layout();
  auto pathOf = [&layout](const ManifestEntry& e) { return FilePathOfId(layout, e.fileId); };
  return ReadChatStores(app, index, pathOf, progress_, kept, out);
}

int CDeviceRecovery::ReadQQ(ChatStoreAccounts& accounts) {
  return ReadChatStoresOf(ChatStoreApp::kQQ, qqAccounts_, accounts);
}

int CDeviceRecovery::ReadWeChat(ChatStoreAccounts& users) {
  return ReadChatStoresOf(ChatStoreApp::kWeChat, wechatUsers_, users);
}

int CDeviceRecovery::WriteChatOf(ChatStoreApp app, ChatStoreAccounts& kept,
                                 const std::u16string& account, const std::u16string& chat,
                                 const fs::path& destination, CopyProgressCallback callback,
                                 void* userData) {
  // The manifest is needed only for an account the last reading did not keep.
  ManifestIndex index;
  // A kept account is written from its stored data with an empty index, and a manifest failure is
  // ignored; an unknown account leaves the outcome to WriteChatStoreConversation.
  if (kept.count(account) == 0) (void)ReadBackupManifest(index);
  BackupLayout layout = Layout();
  auto pathOf = [&layout](const ManifestEntry& e) { return FilePathOfId(layout, e.fileId); };
  return WriteChatStoreConversation(app, index, pathOf, kept, account, chat, destination, callback,
                                    userData);
}

int CDeviceRecovery::WriteQQChat(const std::u16string& account, const std::u16string& chat,
                                 const fs::path& destination, CopyProgressCallback callback,
                                 void* userData) {
  return WriteChatOf(ChatStoreApp::kQQ, qqAccounts_, account, chat, destination, callback,
                     userData);
}

int CDeviceRecovery::WriteWeChatChat(const std::u16string& account, const std::u16string& chat,
                                     const fs::path& destination, CopyProgressCallback callback,
                                     void* userData) {
  return WriteChatOf(ChatStoreApp::kWeChat, wechatUsers_, account, chat, destination, callback,
                     userData);
}

// Each call makes a new engine over the process-wide connection; constructing it already cleans
// the work area.
std::unique_ptr<IPhoneRecoveryParse> CreateDeviceEngine() {
  return std::make_unique<CDeviceRecovery>();
}

}  // namespace salvora
