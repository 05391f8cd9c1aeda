// The backup reader's side of a scan: Open, the category operations and the file
// operations that preview and export use afterwards.
#include <algorithm>
#include <cstdio>
#include <system_error>

#include "backup/attachment_paths.h"
#include "backup/backup_reader.h"
#include "backup/decryptor_supervisor.h"
#include "backup/file_copy.h"
#include "backup/fixed_file_ids.h"
#include "backup/manifest_reader.h"
#include "backup/wal_snapshot.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "media/file_classifier.h"
#include "platform/regular_file.h"
#include "records/call_history_extractor.h"
#include "records/contact_extractor.h"
#include "records/message_extractor.h"
#include "records/note_extractor.h"
#include "records/sql_status.h"
#include "records/whatsapp_extractor.h"

namespace salvora {
namespace {

// The WhatsApp chat database has no fixed id: the first manifest entry whose key holds this.
constexpr std::string_view kWhatsAppDatabaseKey = "ChatStorage.sqlite";

// The entry of the WhatsApp chat database. Its log, index and journal hold the same text and
// are passed over, whatever order the manifest lists them in.
const ManifestEntry* WhatsAppDatabaseEntry(const ManifestIndex& index) {
  // True when text ends with end; the size check keeps substr in range, so
  // "ChatStorage.sqlite-wal" matches "-wal" and a key shorter than end does not.
  auto endsWith = [](std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
  };
  // Walks the manifest in its own order and returns the first key that holds the name and has none
  // of the three suffixes, so "x/ChatStorage.sqlite-shm" listed before "x/ChatStorage.sqlite" is
  // passed over and the latter is returned.
  for (const ManifestEntry& entry : index) {
    std::string_view key = entry.key;
    if (key.find(kWhatsAppDatabaseKey) == std::string_view::npos) continue;
    if (endsWith(key, "-wal") || endsWith(key, "-shm") || endsWith(key, "-journal")) continue;
    return &entry;
  }
  return nullptr;
}

// An empty view when the backup has no such entry; callers pass it on as the key next to an empty
// path.
std::string_view WhatsAppDatabaseKey(const ManifestIndex& index) {
  const ManifestEntry* entry = WhatsAppDatabaseEntry(index);
  return entry != nullptr ? std::string_view(entry->key) : std::string_view();
}

// A stop answer wins over the operation's own result, so that a stop always comes back.
int Combine(int result, int answer) { return answer != 0 ? answer : result; }

// The path's std::string form, which is what every extractor and status record here takes.
std::string Utf8Path(const std::filesystem::path& path) { return path.string(); }

}  // namespace

// Every later Report, walk and extractor built from progress_ reaches the caller through this
// pair.
void BackupReader::SetProgressCallback(ProgressCallback callback, void* userData) {
  progress_.callback = callback;
  progress_.userData = userData;
}

// Moves the base forward by share and reports it; the result is the callback's answer, non-zero
// meaning stop. With base 12 and share 5 the value 17 is reported and kept as the new base.
int BackupReader::Advance(int share) {
  progress_.progressBase += share;
  return progress_.Report(progress_.progressBase);
}

std::filesystem::path BackupReader::DecryptedFolder() const {
  return scratch_root_ / kDecryptorOutputFolderName;
}

// Resolves a fixed file id under the current layout, so after an encrypted Open it points into the
// decrypted folder.
std::string BackupReader::DatabasePath(const std::string& fileId) const {
  return Utf8Path(FilePathOfId(layout_, fileId));
}

// An empty path comes back unchanged, with no snapshot made. Otherwise the database and the log
// files the manifest lists for it go to wal_snapshots_, which returns the path to open, possibly a
// copy under scratch_root_.
std::string BackupReader::ReadablePath(std::string_view key, const std::string& path) {
  if (path.empty()) return path;
  const DatabaseFiles files = ListedDatabaseFiles(index_, layout_, key, path);
  return Utf8Path(wal_snapshots_.ReadablePath(files, scratch_root_, &progress_));
}

std::string BackupReader::ReadablePath(FixedFile file) {
  return ReadablePath(FixedFileKey(file), DatabasePath(FixedFileId(file)));
}

// An empty source means no carving: recovery is off, the path is empty, or it names no regular
// file. The log is passed only when HasLog finds one.
CarveSource BackupReader::CarveSourceFor(std::string_view key, const std::string& path) const {
  if (!recover_deleted_ || path.empty() || !platform::IsRegularFile(path)) return {};
  const DatabaseFiles files = ListedDatabaseFiles(index_, layout_, key, path);
  return CarveSource{files.database, HasLog(files) ? files.wal : std::filesystem::path()};
}

CarveSource BackupReader::CarveSourceFor(FixedFile file) const {
  return CarveSourceFor(FixedFileKey(file), DatabasePath(FixedFileId(file)));
}

// Errors are collected in error codes and ignored, so clean-up never throws and goes on past a
// file it cannot remove.
void BackupReader::CleanUp() {
  std::error_code ec;
  if (!scratch_root_.empty()) {
    // Only the files directly inside the decryptor's output folder are ours to delete; the
    // folder itself goes when that leaves it empty, so no decrypted manifest outlives a run.
    for (const auto& entry : std::filesystem::directory_iterator(DecryptedFolder(), ec)) {
      std::error_code file_ec;
      // remove deletes a symlink itself, not what it points to.
      if (entry.is_regular_file(file_ec) || entry.is_symlink(file_ec)) {
        std::filesystem::remove(entry.path(), file_ec);
      }
    }
    std::error_code dir_ec;
    // The folder goes only when it is empty and that could be checked; anything else left in it
    // keeps it.
    if (std::filesystem::is_empty(DecryptedFolder(), dir_ec) && !dir_ec) {
      std::filesystem::remove(DecryptedFolder(), dir_ec);
    }
  }
  decrypted_files_.clear();
  wal_snapshots_.Clear();
  if (!work_folder_.empty()) {
    // The fixed preview names in the work folder; a missing one is no error.
    for (const char* name : {"tmp.jpg", "tmp.avi", "tmp.wav"}) {
      std::filesystem::remove(work_folder_ / name, ec);
    }
  }
}

// Base 0 and span 11 frame the whole open. For a plain backup the base becomes 1 and the final
// Advance(11) ends at 12; later categories then use span 11.
int BackupReader::Open(const std::u16string& password) {
  progress_.progressBase = 0;
  progress_.progressSpan = 11;
  if (int answer = progress_.Report(0); answer != 0) return answer;

  // Everything read from a previous backup is dropped first, so no list, snapshot or account
  // outlives a new Open.
  index_.clear();
  decrypted_files_.clear();
  whatsapp_attachments_.clear();
  wal_snapshots_.Clear();
  statuses_ = {};
  qq_accounts_.clear();
  wechat_users_.clear();
  ManifestChoice choice;
  // A failed choice does not stop decryption; its code is returned only after it, in place of the
  // manifest read.
  int chosen = ChooseManifest(current_folder_, choice);
  layout_ = BackupLayout{current_folder_, false, choice.twoLevel};

  std::filesystem::path decrypted;
  if (current_.isEncrypted != 0) {
    // Decryption reports within span 10; it stays the span for the rest of this open.
    progress_.progressSpan = 10;
    int rc = DecryptBackup(progress_, current_folder_, DecryptedFolder(), work_folder_,
                           program_folder_, password, decrypted_files_);
    // On a failure or stop the folder and layout stay on the encrypted backup.
    if (rc != kOk) return rc;
    decrypted = DecryptedFolder();
    // The decryptor writes the decrypted Manifest.db into its output folder. Without one
    // there, a copy an earlier program left in the backup folder (chosen above) still serves.
    const std::filesystem::path manifest = decrypted / kDecryptedManifestName;
    std::error_code ec;
    // The decrypted manifest replaces the chosen one only when a Manifest.db was chosen and the
    // decryptor actually wrote one.
    if (chosen == kOk && choice.isManifestDb && std::filesystem::is_regular_file(manifest, ec)) {
      choice.file = manifest;
    }
  } else {
    progress_.progressBase = 1;
    if (int answer = progress_.Report(1); answer != 0) return answer;
  }

  int result = chosen == kOk ? ReadManifest(choice, index_, &progress_) : chosen;

  // From here on every file id resolves inside the decrypted output, for this scan and for later
  // preview and export.
  if (!decrypted.empty()) {
    current_folder_ = decrypted;
    current_.folderPath = decrypted;
    layout_ = BackupLayout{decrypted, true, choice.twoLevel};
  }
  // Combine lets a stop answered by the final report win over the manifest's result.
  return Combine(result, Advance(progress_.progressSpan));
}

// The walk gets twice the span. Whatever was found is sorted and appended even when the walk fails
// or stops; the base moves only on success.
int BackupReader::ReadPhotos(FileList& cameraRoll, FileList& photoStream) {
  FileList roll;
  FileList stream;
  WalkProgress walk{progress_.callback, progress_.userData, progress_.progressBase,
                    2 * progress_.progressSpan};
  auto path_of = [this](const ManifestEntry& e) { return FilePathOfId(layout_, e.fileId); };
  int rc = ClassifyPhotos(index_, path_of, walk, roll, stream);
  SortFilesByName(roll);
  SortFilesByName(stream);
  cameraRoll.insert(cameraRoll.end(), roll.begin(), roll.end());
  photoStream.insert(photoStream.end(), stream.begin(), stream.end());
  if (rc != kOk) return rc;
  return Advance(2 * progress_.progressSpan);
}

// The address book supplies names. Attachment paths and the status are filled in even after a
// failure, but a stop returns before the base moves.
int BackupReader::ReadMessages(MessageMap& conversations) {
  MessageExtractor extractor(progress_);
  extractor.SetCarveSource(CarveSourceFor(FixedFile::kMessages));
  int rc = extractor.Run(ReadablePath(FixedFile::kMessages), ReadablePath(FixedFile::kAddressBook),
                         conversations);
  ResolveAttachmentPaths(
      index_, [this](const ManifestEntry& e) { return FilePathOfId(layout_, e.fileId); },
      conversations);
  RecordDatabaseStatus(statuses_, CategoryId::Messages,
                       DatabasePath(FixedFileId(FixedFile::kMessages)), extractor.status());
  if (rc == kStopped) return rc;
  // Half a span in integer division, so span 11 advances by 5.
  return Combine(rc, Advance(progress_.progressSpan / 2));
}

int BackupReader::ReadMessageAttachments(FileList& attachments) {
  FileList found;
  WalkProgress walk{progress_.callback, progress_.userData, progress_.progressBase,
                    progress_.progressSpan};
  auto path_of = [this](const ManifestEntry& e) { return FilePathOfId(layout_, e.fileId); };
  int rc = ClassifyMessageAttachments(index_, path_of, walk, found);
  SortFilesByName(found);
  attachments.insert(attachments.end(), found.begin(), found.end());
  if (rc != kOk) return rc;
  return Advance(progress_.progressSpan);
}

int BackupReader::ReadContacts(ContactList& contacts) {
  ContactExtractor extractor(progress_);
  extractor.SetCarveSource(CarveSourceFor(FixedFile::kAddressBook));
  int rc = extractor.Run(ReadablePath(FixedFile::kAddressBook), contacts);
  RecordDatabaseStatus(statuses_, CategoryId::Contacts,
                       DatabasePath(FixedFileId(FixedFile::kAddressBook)), extractor.status());
  return Combine(rc, Advance(progress_.progressSpan / 2));
}

int BackupReader::ReadCallHistory(CallList& calls) {
  std::error_code ec;
  // A failed exists check counts as absent, so the older store is tried.
  std::string current = DatabasePath(FixedFileId(FixedFile::kCallHistory));
  std::string path = std::filesystem::exists(current, ec)
                         ? current
                         : DatabasePath(FixedFileId(FixedFile::kCallHistoryOlder));
  CallHistoryExtractor extractor(progress_);
  // The store is told apart by comparing path strings, so the carve source and readable path match
  // the status's path.
  const FixedFile store = path == current ? FixedFile::kCallHistory : FixedFile::kCallHistoryOlder;
  extractor.SetCarveSource(CarveSourceFor(store));
  int rc = extractor.Run(ReadablePath(store), ReadablePath(FixedFile::kAddressBook), calls);
  RecordDatabaseStatus(statuses_, CategoryId::CallHistory, path, extractor.status());
  return Combine(rc, Advance(progress_.progressSpan / 2));
}

int BackupReader::ReadNotes(NoteList& notes) {
  NoteExtractor extractor(progress_);
  extractor.SetCarveSource(CarveSourceFor(FixedFile::kNotesOlder));
  int rc = extractor.RunOlderStore(ReadablePath(FixedFile::kNotesOlder), notes);
  RecordDatabaseStatus(statuses_, CategoryId::Notes,
                       DatabasePath(FixedFileId(FixedFile::kNotesOlder)), extractor.status());
  if (rc == kStopped) return rc;
  // Deleted remnants in an older store do not stand for its notes: only live ones spare the
  // newer store.
  const bool olderHasLive =
      std::any_of(notes.begin(), notes.end(), [](const NoteRecord& n) { return n.isDeleted == 0; });
  // With no live note in the older store, the newer one is read into the same list after it.
  if (!olderHasLive) {
    extractor.SetCarveSource(CarveSourceFor(FixedFile::kNotesNewer));
    rc = extractor.RunNewerStoreAfterOlder(ReadablePath(FixedFile::kNotesNewer), notes);
    // The newer store speaks for the category, unless the backup has only the older one.
    RecordDatabaseStatus(statuses_, CategoryId::Notes,
                         DatabasePath(FixedFileId(FixedFile::kNotesNewer)), extractor.status(),
                         /*keepWhenAbsent=*/true);
  }
  return Combine(rc, Advance(progress_.progressSpan / 2));
}

// The WhatsApp attachments found by this walk are kept for ReadWhatsAppAttachments, so that call
// must follow this one; the walk gets twice the span, but only one span is added.
int BackupReader::ReadAppFiles(AppFileList& appFiles) {
  AppFileList found;
  whatsapp_attachments_.clear();
  WalkProgress walk{progress_.callback, progress_.userData, progress_.progressBase,
                    2 * progress_.progressSpan};
  auto path_of = [this](const ManifestEntry& e) { return FilePathOfId(layout_, e.fileId); };
  int rc = ClassifyAppFiles(index_, path_of, walk, found, whatsapp_attachments_);
  SortAppFilesByFileName(found);
  SortFilesByName(whatsapp_attachments_);
  appFiles.insert(appFiles.end(), found.begin(), found.end());
  if (rc != kOk) return rc;
  return Advance(progress_.progressSpan);
}

std::string BackupReader::WhatsAppDatabasePath() const {
  if (const ManifestEntry* entry = WhatsAppDatabaseEntry(index_); entry != nullptr) {
    return Utf8Path(FilePathOfId(layout_, entry->fileId));
  }
  // An empty path also yields an empty carve source and readable path.
  return {};  // the extractor fails to open it and the category stays empty
}

int BackupReader::ReadWhatsApp(ChatMap& chats) {
  WhatsAppExtractor extractor(progress_);
  // Each lookup walks the manifest again and finds the same entry, so key and path always belong
  // together.
  extractor.SetCarveSource(CarveSourceFor(WhatsAppDatabaseKey(index_), WhatsAppDatabasePath()));
  int rc = extractor.Run(ReadablePath(WhatsAppDatabaseKey(index_), WhatsAppDatabasePath()), chats);
  ResolveAttachmentPaths(
      index_, [this](const ManifestEntry& e) { return FilePathOfId(layout_, e.fileId); }, chats);
  RecordDatabaseStatus(statuses_, CategoryId::WhatsApp, WhatsAppDatabasePath(), extractor.status());
  return Combine(rc, Advance(progress_.progressSpan));
}

int BackupReader::ReadWhatsAppAttachments(FileList& attachments) {
  // A copy of what ReadAppFiles collected; empty if it has not run since Open.
  attachments = whatsapp_attachments_;
  return Advance(progress_.progressSpan);
}

int BackupReader::MakePreviewCopy(const std::filesystem::path& source, std::filesystem::path& copy,
                                  ProgressCallback callback, void* userData) const {
  return MakePreviewCopyIn(work_folder_, source, copy, callback, userData);
}

int BackupReader::CopyOut(const std::filesystem::path& source,
                          const std::filesystem::path& destination, CopyProgressCallback callback,
                          void* userData) const {
  return CopyFileOut(source, destination, callback, userData);
}

namespace {

// A missing or non-regular source is no error, and the copy's own result is dropped, so this
// always returns kOk.
int CopyDatabase(const std::filesystem::path& source, const std::filesystem::path& destination) {
  if (!platform::IsRegularFile(source)) return kOk;
  // The copy opens the source again without blocking and refuses what is no longer regular.
  (void)CopyFileOut(source, destination, nullptr, nullptr);
  return kOk;
}

}  // namespace

int BackupReader::CopyMessageDatabase(const std::filesystem::path& destination) const {
  // The copy with the log folded in, when the scan made one, so the export has every message.
  return CopyDatabase(
      wal_snapshots_.MadeFor(FilePathOfId(layout_, FixedFileId(FixedFile::kMessages))),
      destination);
}

int BackupReader::CopyAddressBookDatabase(const std::filesystem::path& destination) const {
  return CopyDatabase(
      wal_snapshots_.MadeFor(FilePathOfId(layout_, FixedFileId(FixedFile::kAddressBook))),
      destination);
}

int BackupReader::WriteWhatsAppChat(int32_t chatId, const std::filesystem::path& destination,
                                    CopyProgressCallback callback, void* userData) const {
  ChatMap chats;
  // The same reading as the scan's, deleted messages included, so that the written chat holds
  // what the scan listed.
  WhatsAppExtractor extractor;
  extractor.SetCarveSource(CarveSourceFor(WhatsAppDatabaseKey(index_), WhatsAppDatabasePath()));
  // No progress is passed, so this reading asks nobody whether to stop.
  int rc = extractor.Run(wal_snapshots_.MadeFor(WhatsAppDatabasePath()).string(), chats);
  // Fails only when nothing was read at all; partial chats are still written.
  if (rc != kOk && chats.empty()) return rc;
  std::error_code ec;
  // A failure here is ignored; fopen below catches it.
  if (destination.has_parent_path()) {
    std::filesystem::create_directories(destination.parent_path(), ec);
  }
  std::FILE* out = std::fopen(destination.c_str(), "wb");
  if (out == nullptr) {
    // The callback hears of the failure as a finished copy with its code.
    if (callback != nullptr) callback(userData, 100, kInvalidParameter, destination);
    return kInvalidParameter;
  }
  auto it = chats.find(chatId);
  // An unknown chat id gives n of zero: an empty file, no callback, and kOk.
  const size_t n = it == chats.end() ? 0 : it->second.size();
  int code = kOk;
  for (size_t i = 0; i < n && code == kOk; ++i) {
    const ChatRecord& m = it->second[i];
    std::string line =
        Utf16ToUtf8(m.date) + " " + Utf16ToUtf8(m.senderName) + ": " + Utf16ToUtf8(m.text) + "\n";
    std::fwrite(line.data(), 1, line.size(), out);
    if (callback != nullptr) {
      // With n of 3 the callback sees 33, 66 and 100. A non-zero answer ends the loop, leaving the
      // lines written so far, and is returned.
      code = callback(userData, static_cast<int>((i + 1) * 100 / n), kOk, destination);
    }
  }
  std::fclose(out);
  return code;
}

}  // namespace salvora
