// The synthetic-backup builder: writes a complete, realistic backup folder of one iOS
// generation, and reports what a correct reader must find in it.
//
// Layout written into the folder:
//   Info.plist, Manifest.plist, Status.plist   XML as the desktop sync software writes them,
//                                              or binary property lists
//   Manifest.mbdb + flat layout                generations 7 and 9
//   Manifest.db + two-level layout (xx/id)     generations 12, 15 and 17
//   the phone's databases at their fixed file ids (sms.db, AddressBook.sqlitedb, the call
//   history stores, the notes stores) and ChatStorage.sqlite of WhatsApp, with the real
//   schemas of the generation (see sample_databases.h)
//   on request, QQ and WeChat chat stores with deleted rows (qq_accounts, wechat_users), and
//   deleted rows in the five database categories (deleted_rows)
//   media files (camera roll, photo stream, message attachments, app and WhatsApp files),
//   app and system files, directories and symbolic links
//
// Same options and seed, same bytes: nothing reads a clock or a random device, and every
// date is fixed relative to kSampleBaseTime.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/deleted_rows.h"
#include "support/sample_databases.h"

namespace salvora::sample {

// 2023-11-14 22:13:20 UTC: the "Last Backup Date"; every other date lies before it.
inline constexpr int64_t kSampleBaseTime = 1700000000;

struct SampleOptions {
  int generation = 15;         // 7, 9, 12, 15 or 17
  bool binary_plists = false;  // Info.plist, Manifest.plist and Status.plist as bplist00
  // Encrypts the backup as a phone does (support/backup_encryptor.h) with `password`: a
  // real keybag (ITER 10; from generation 12 on also DPIC 100), every present file under its
  // own key, and for Manifest.db backups the manifest under its ManifestKey. Keys and salts
  // come from `seed`, so the bytes stay reproducible. The report's figures are those of the
  // plain content, which a reader finds after decryption.
  bool encrypted = false;
  std::string password = "sample-password";
  // Address-book layout; default: c15Phone up to generation 9, c16Phone after.
  std::optional<AddressBookLayout> address_book_layout;
  uint64_t seed = 1;
  // Adds the fixed rows and files that exercise the readers' edge cases (handle id 0,
  // messages outside a chat, a contact without phone, calls of 0, 59, 60 and 3600 seconds,
  // notes with markup, WhatsApp groups, hostile file names, short and empty files, ...).
  bool edge_cases = true;

  // Sizes of the generated content, on top of the edge cases.
  int handles = 6;
  int messages = 40;
  int message_attachments = 6;
  int contacts = 8;
  int calls = 10;
  int notes = 5;
  int whatsapp_chats = 3;
  int whatsapp_messages = 30;
  int whatsapp_media = 4;
  int camera_roll = 8;   // photos and videos under CameraRollDomain-Media/DCIM/
  int photo_stream = 3;  // pictures under MediaDomain-Media/PhotoStreamsData/
  int app_files = 6;     // pictures, videos and sounds in apps' Documents folders
  // Manifest rows whose hashed file is left out of the folder (as in a partial copy); they
  // are taken from the system files, so no category loses an item.
  int missing_files = 3;
  // Total manifest rows to reach with system files, folders and links; 0 adds none beyond
  // what the content needs.
  int manifest_rows = 0;
  // QQ accounts ("AppDomain-com.tencent.mqq", "Documents/<account>/QQ.db") and WeChat users
  // ("AppDomain-com.tencent.xin", "Documents/<32 hex>/DB/MM.sqlite"), each store with the same
  // fixed conversations: live messages, messages deleted one by one and long runs deleted as
  // a range (whole pages on the free list). No preset has them; make-sample-backup adds one of
  // each with --chat-stores.
  int qq_accounts = 0;
  int wechat_users = 0;
  // The newest messages (the highest ROWIDs) whose rows only "sms.db-wal" holds, as on a
  // phone that has not checkpointed since they arrived: sms.db is written without them, they
  // are added in WAL mode with automatic checkpoints off, and the database, its log and its
  // index are taken before the connection closes. The manifest then lists
  // "HomeDomain-Library/SMS/sms.db-wal" and "-shm" beside the database, as phones do. A reader
  // that ignores the log misses them; the report's figures count them. 0: no log files.
  int messages_in_wal = 0;
  // Deleted rows in the five database categories (sms.db, the address book, the current call
  // history store, the notes store that holds the notes, ChatStorage.sqlite): after the
  // databases are written, extra rows are inserted, committed and deleted with
  // PRAGMA secure_delete=OFF, 3 one by one (freeblocks), 40 as one rowid range (whole pages to
  // the free list) and 4 one by one followed by 2 new rows that take their space and are then
  // deleted too (so no live row is added). Also the phone's own "Recently Deleted" rows, which
  // stay live: in sms.db of generation 17 two messages in chat_recoverable_message_join (the
  // table is created; one keeps its text only in recoverable_message_part), in the newer
  // notes store a "Recently Deleted" folder (ZFOLDERTYPE 1) with two notes and a note with
  // ZMARKEDFORDELETION 1, and a WhatsApp message of ZMESSAGETYPE 14 without text. The live rows
  // of every preset stay exactly as they are, and no report figure changes; `deleted_rows` of
  // the report lists every deleted row and whether its bytes survive.
  bool deleted_rows = false;
};

// Options of a named preset: "tiny" (edge cases and a handful of rows, for unit tests),
// "small", "demo" (the bundled sample the main job scans; a few MB) and "large" (for
// benchmarks: 300,000 manifest rows, 50,000 photo files, 200,000 messages over 2,000
// handles, 5,000 contacts, 20,000 calls, 2,000 notes, 200,000 WhatsApp messages).
// Returns false for an unknown name (`options` unchanged).
[[nodiscard]] bool PresetOptions(std::string_view name, SampleOptions& options);

// What a correct reader finds in the folder. Every figure is computed from the rows and files
// the builder wrote, never by running a reader. The rules:
//   manifest_rows        rows of Manifest.db, or records of Manifest.mbdb (folders included)
//   manifest_entries     index entries: every Manifest.db row; for Manifest.mbdb the records
//                        with a non-empty domain and path that are not folders
//   messages             messages with a non-empty text or an attachment with a transfer name
//                        or file name (attachment-only ones), in at least one chat, counted once
//                        with the chat of the lowest ROWID. In a chat of more than one member
//                        (chat_handle_join rows naming a handle row): mine (is_from_me, handle
//                        id 0 included) and those whose handle_id names a handle row. In any
//                        other chat: those whose handle_id names a handle row (0 never does),
//                        and mine with handle_id 0 when the chat has exactly one member
//   message_conversations  distinct conversations of those messages: one per group chat, one
//                        per handle (the message's, or for mine with handle_id 0 the member's)
//   contacts             address-book people whose full-text phone column is non-empty
//   calls                ZCALLRECORD rows with a non-empty ZADDRESS in the current store
//                        when the backup has it, else in the older store (whose "call" table
//                        is not ZCALLRECORD, so 0)
//   notes                older-store notes with a non-empty title or body; when there are
//                        none, newer-store rows with a non-empty ZTITLE1 or ZSNIPPET
//   whatsapp_messages    ZWAMESSAGE rows with a non-zero chat whose text is non-empty, or
//                        whose first media item (by row order) has a non-empty title, or
//                        that have a media item with a non-empty ZMEDIALOCALPATH
//   whatsapp_chats       distinct chats of those messages
//   camera_roll, photo_stream  files whose key holds "CameraRollDomain-Media/DCIM/" or
//                        "MediaDomain-Media/PhotoStreamsData/", present on disk and of a
//                        detected type (HEIC and any FF D8 FF file are pictures; a file
//                        under 512 bytes is typed on the bytes it has; 0 bytes: no type)
//   message_attachments  files with "/Attachments/" in the key, present, typed, non-empty
//   whatsapp_attachments files with "AppDomain-" and "net.whatsapp.WhatsApp" in the key, or
//                        under "Message/" of the domains
//                        "AppDomainGroup-group.net.whatsapp.WhatsApp.shared" and
//                        "AppDomainGroup-group.net.whatsapp.WhatsAppSMB.shared" (where
//                        current versions file the media); present, typed, non-empty
//   app_files            other "AppDomain-" files, present and typed (any size);
//                        app_videos those typed as video or sound, app_photos the rest
//   missing_keys         manifest keys (domain "-" path) of files left out of the folder
//   chat_conversations   one per conversation written into a QQ or WeChat store, with the
//                        texts of its live rows and of the rows deleted afterwards
struct ChatConversationReport {
  std::string app;           // "QQ" or "WeChat"
  std::string account;       // the engines' key: the QQ account folder, or "User1", "User2",
                             // ... for the WeChat stores in manifest order
  std::string conversation;  // QQ: the peer uin (after the table name's last "_"); WeChat: the
                             // friend's user name
  std::string database_key;  // manifest key of the store
  std::filesystem::path database_file;  // where the store lies (encrypted in an encrypted
                                        // backup)
  std::vector<std::string> live_texts;     // in ascending time
  std::vector<std::string> deleted_texts;  // in ascending time; whether each one's bytes
                                           // survive in the file is up to SQLite
};

struct SampleReport {
  std::filesystem::path folder;
  int generation = 0;
  bool two_level = false;  // Manifest.db and xx/ sub-folders
  int manifest_rows = 0;
  int manifest_entries = 0;
  int messages = 0;
  int message_conversations = 0;
  int contacts = 0;
  int calls = 0;
  int notes = 0;
  int whatsapp_messages = 0;
  int whatsapp_chats = 0;
  int camera_roll = 0;
  int photo_stream = 0;
  int message_attachments = 0;
  int whatsapp_attachments = 0;
  int app_files = 0;
  int app_photos = 0;
  int app_videos = 0;
  int64_t bytes_written = 0;  // all files of the folder
  // Keys of the files counted above, in manifest order.
  std::vector<std::string> camera_roll_keys;
  std::vector<std::string> photo_stream_keys;
  std::vector<std::string> message_attachment_keys;
  std::vector<std::string> whatsapp_attachment_keys;
  std::vector<std::string> app_file_keys;
  std::vector<std::string> missing_keys;
  std::vector<ChatConversationReport> chat_conversations;
  // The texts of the counted messages (`messages`) that only sms.db-wal holds, in ROWID order.
  std::vector<std::string> wal_message_texts;
  // With SampleOptions::deleted_rows: every deleted row written, per database in manifest
  // order. Main rows: "message" (messages; also a deleted "handle" row), "ABPerson" (contacts,
  // with their "ABMultiValue" rows), "ZCALLRECORD" (calls), "ZNOTE" with "ZNOTEBODY" or
  // "ZICCLOUDSYNCINGOBJECT" (notes), "ZWAMESSAGE" (whatsapp). `intact` is decided on the final
  // bytes of the database and its log (before any encryption). Labels: the message texts
  // ("Deleted message 1", ...; "Recently deleted message 1"), "Dana Deleted" and other names,
  // call addresses, note titles ("Deleted note 1"), WhatsApp texts.
  std::vector<DeletedRowTruth> deleted_rows;
  // A sentence saying what failed; empty on success.
  std::string error;
};

// Writes the backup into `folder`, which must not exist or be empty (it is created). Returns
// 0; 87 (invalid parameter) for an unknown generation, negative counts or a folder that is a
// file or not empty; errno of a failed file operation; or SQLite's code of a failed database.
// `report` is filled in every case; on failure its `error` says why and the folder may hold
// a partial backup.
[[nodiscard]] int WriteSampleBackup(const std::filesystem::path& folder,
                                    const SampleOptions& options, SampleReport& report);

// The file id of a manifest key: SHA-1 of "domain-relativePath", lower-case hexadecimal.
[[nodiscard]] std::string FileId(std::string_view domain, std::string_view relative_path);

// Path of a file id in a backup folder: folder/id (flat) or folder/xx/id (two-level).
[[nodiscard]] std::filesystem::path HashedPath(const std::filesystem::path& folder,
                                               const std::string& file_id, bool two_level);

}  // namespace salvora::sample
