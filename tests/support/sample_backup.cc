/*
 * Writes a complete synthetic backup folder and fills a SampleReport with what a correct reader
 * should find in it. WriteSampleBackup checks the options, prepares an empty folder (with 256
 * two-hex sub-folders for generations 10 and up), builds the content, and writes each file item to
 * its hashed path. Databases are written first, get their deleted rows, and are read back so their
 * bytes can be matched against those rows. It then writes Manifest.db or Manifest.mbdb from the
 * collected rows and the three property lists. If encryption is requested, it encrypts the plain
 * folder back into place. CountDatabases and CountFiles derive the expected figures from the same
 * Content that was written.
 */
#include "support/sample_backup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>

#include <plist/plist.h>
#include <sqlite3.h>

#include "core/result_codes.h"
#include "support/backup_encryptor.h"
#include "support/internal/deleted_content.h"
#include "support/internal/manifest_writer.h"
#include "support/internal/sample_content.h"
#include "support/sample_media.h"

namespace salvora::sample {
namespace {

// Formats up to three integers into a 256-byte buffer, so longer results are cut to 255
// characters; WriteSampleBackup uses it for the "%02x" sub-folder names.
std::string Format(const char* fmt, long long a, long long b = 0, long long c = 0) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, a, b, c);
  return text;
}

// Version strings shared by Info.plist and the Lockdown dictionary of Manifest.plist.
struct DeviceFacts {
  const char* product_version;
  const char* build_version;
  const char* product_type;
};

// 7, 9, 12 and 15 have their own cases; 17 and any other value take the default branch.
DeviceFacts Facts(int generation) {
  switch (generation) {
    case 7:
      return {"7.1.2", "11D257", "iPhone5,2"};
    case 9:
      return {"9.3.6", "13G37", "iPhone6,1"};
    case 12:
      return {"12.4", "16G77", "iPhone10,4"};
    case 15:
      return {"15.3.1", "19D52", "iPhone12,1"};
    default:
      return {"17.3", "21D50", "iPhone15,2"};
  }
}

// Makes a new plist string node; plist_dict_set_item and plist_array_append_item take ownership of
// it.
plist_t Str(const std::string& s) { return plist_new_string(s.c_str()); }

// A placeholder keybag in the TLV layout of real ones (tag, 32-bit length, value): version,
// type "backup", a UUID, wrapping, salt and iteration count, and no class keys. The content of
// the backup is plain, so nothing is ever unwrapped with it.
std::string PlaceholderKeybag(uint64_t seed) {
  std::string out;
  // Appends one record: the tag's first four bytes, a big-endian 32-bit length, then the value. A
  // 20-byte salt gets the length bytes 00 00 00 14.
  auto tlv = [&out](const char* tag, const std::string& value) {
    out.append(tag, 4);
    uint32_t n = static_cast<uint32_t>(value.size());
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
    out += value;
  };
  // Big-endian encoding of a 32-bit value, so 10000 becomes 00 00 27 10.
  auto u32 = [](uint32_t v) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
    return s;
  };
  // Uses the first 16 of SHA-1's 20 raw bytes, so the same seed always gives the same UUID.
  std::string uuid = Sha1("keybag" + std::to_string(seed)).substr(0, 16);
  tlv("VERS", u32(3));
  tlv("TYPE", u32(1));
  tlv("UUID", uuid);
  tlv("WRAP", u32(1));
  tlv("SALT", Sha1("salt" + std::to_string(seed)));
  tlv("ITER", u32(10000));
  return out;
}

// Writes Info.plist, Manifest.plist and Status.plist in that order, binary or XML as the options
// ask, and stops at the first nonzero code.
int WritePlists(const std::filesystem::path& folder, const SampleOptions& o,
                const Content& content) {
  const DeviceFacts facts = Facts(o.generation);
  // 40 hex characters derived from the seed; it serves as both the target and the unique
  // identifier.
  const std::string udid = Hex(Sha1("device" + std::to_string(o.seed)));
  // Only the seed's last three decimal digits vary the serial, e.g. seed 12345 gives
  // "F2LSAMPLE345".
  const std::string serial = "F2LSAMPLE" + std::to_string(o.seed % 1000);
  const std::string name = "Zoë’s iPhone";
  // plist dates count seconds from 2001-01-01.
  const int32_t backup_date = static_cast<int32_t>(kSampleBaseTime - 978307200);

  plist_t info = plist_new_dict();
  plist_t apps = plist_new_dict();
  plist_t installed = plist_new_array();
  // Each bundle appears twice: as a dictionary keyed by its identifier and in the "Installed
  // Applications" array.
  for (const std::string& bundle : content.app_bundles) {
    plist_t app = plist_new_dict();
    plist_dict_set_item(app, "CFBundleIdentifier", Str(bundle));
    plist_dict_set_item(app, "CFBundleVersion", Str("1.0"));
    plist_dict_set_item(apps, bundle.c_str(), app);
    plist_array_append_item(installed, Str(bundle));
  }
  plist_dict_set_item(info, "Applications", apps);
  plist_dict_set_item(info, "Build Version", Str(facts.build_version));
  plist_dict_set_item(info, "Device Name", Str(name));
  plist_dict_set_item(info, "Display Name", Str(name));
  // The first 32 hex characters of a hash of the UDID.
  plist_dict_set_item(info, "GUID", Str(Hex(Sha1("guid" + udid)).substr(0, 32)));
  plist_dict_set_item(info, "ICCID", Str("89014103211118510720"));
  plist_dict_set_item(info, "IMEI", Str("013896001234567"));
  plist_dict_set_item(info, "Installed Applications", installed);
  plist_dict_set_item(info, "Last Backup Date", plist_new_date(backup_date, 0));
  plist_dict_set_item(info, "Phone Number", Str("+1 (555) 010-0000"));
  plist_dict_set_item(info, "Product Name", Str("iPhone"));
  plist_dict_set_item(info, "Product Type", Str(facts.product_type));
  plist_dict_set_item(info, "Product Version", Str(facts.product_version));
  plist_dict_set_item(info, "Serial Number", Str(serial));
  plist_dict_set_item(info, "Target Identifier", Str(udid));
  plist_dict_set_item(info, "Target Type", Str("Device"));
  plist_dict_set_item(info, "Unique Identifier", Str(udid));
  plist_dict_set_item(info, "iTunes Version", Str("12.12.10"));
  if (int rc = WritePlist(folder / "Info.plist", info, o.binary_plists); rc != 0) return rc;

  plist_t manifest = plist_new_dict();
  plist_t mapps = plist_new_dict();
  for (const std::string& bundle : content.app_bundles) {
    plist_t app = plist_new_dict();
    plist_dict_set_item(app, "CFBundleIdentifier", Str(bundle));
    plist_dict_set_item(app, "CFBundleVersion", Str("1.0"));
    plist_dict_set_item(app, "ContainerContentClass", Str("Data/Application"));
    plist_dict_set_item(app, "Path", Str("/var/containers/Bundle/Application/" + bundle));
    plist_dict_set_item(mapps, bundle.c_str(), app);
  }
  const std::string keybag = PlaceholderKeybag(o.seed);
  plist_dict_set_item(manifest, "Applications", mapps);
  plist_dict_set_item(manifest, "BackupKeyBag", plist_new_data(keybag.data(), keybag.size()));
  plist_dict_set_item(manifest, "Date", plist_new_date(backup_date, 0));
  // Written as set in the options even though the folder is still plain at this point;
  // WriteSampleBackup encrypts it afterwards.
  plist_dict_set_item(manifest, "IsEncrypted", plist_new_bool(o.encrypted ? 1 : 0));
  plist_t lockdown = plist_new_dict();
  plist_dict_set_item(lockdown, "BuildVersion", Str(facts.build_version));
  plist_dict_set_item(lockdown, "DeviceName", Str(name));
  plist_dict_set_item(lockdown, "ProductType", Str(facts.product_type));
  plist_dict_set_item(lockdown, "ProductVersion", Str(facts.product_version));
  plist_dict_set_item(lockdown, "SerialNumber", Str(serial));
  plist_dict_set_item(lockdown, "UniqueDeviceID", Str(udid));
  plist_dict_set_item(manifest, "Lockdown", lockdown);
  // The threshold of 10 matches the one WriteSampleBackup uses to choose the two-level layout.
  plist_dict_set_item(manifest, "SystemDomainsVersion", Str(o.generation >= 10 ? "24.0" : "20.0"));
  plist_dict_set_item(manifest, "Version", Str(o.generation >= 10 ? "10.0" : "9.1"));
  plist_dict_set_item(manifest, "WasPasscodeSet", plist_new_bool(1));
  if (int rc = WritePlist(folder / "Manifest.plist", manifest, o.binary_plists); rc != 0) {
    return rc;
  }

  plist_t status = plist_new_dict();
  plist_dict_set_item(status, "BackupState", Str("new"));
  plist_dict_set_item(status, "Date", plist_new_date(backup_date, 0));
  plist_dict_set_item(status, "IsFullBackup", plist_new_bool(0));
  plist_dict_set_item(status, "SnapshotState", Str("finished"));
  plist_dict_set_item(status, "UUID", Str(Hex(Sha1("status" + udid)).substr(0, 32)));
  plist_dict_set_item(status, "Version", Str(o.generation >= 10 ? "3.3" : "2.4"));
  return WritePlist(folder / "Status.plist", status, o.binary_plists);
}

// Plain substring test on a manifest key.
bool Contains(const std::string& key, const char* part) {
  return key.find(part) != std::string::npos;
}

// Fills the file categories of the report from what was written, with the classification
// rules spelled out in the header.
void CountFiles(const std::vector<FileItem>& items, SampleReport& r) {
  for (const FileItem& f : items) {
    // The same "domain-path" string that FileId hashes.
    const std::string key = f.domain + "-" + f.path;
    // Missing files are recorded before the filter below, whatever their content type.
    if (f.flags == kFlagFile && !f.present) r.missing_keys.push_back(key);
    // Only present files with a detected content type are classified further.
    if (f.flags != kFlagFile || !f.present || f.detected == nullptr) continue;
    const bool non_empty = f.size() > 0;
    // Camera roll and photo stream exclude each other, but the attachment test below is separate,
    // so one key could land in two lists.
    if (Contains(key, "CameraRollDomain-Media/DCIM/")) {
      ++r.camera_roll;
      r.camera_roll_keys.push_back(key);
    } else if (Contains(key, "MediaDomain-Media/PhotoStreamsData/")) {
      ++r.photo_stream;
      r.photo_stream_keys.push_back(key);
    }
    // Empty attachment files are not counted.
    if (Contains(key, "/Attachments/") && non_empty) {
      ++r.message_attachments;
      r.message_attachment_keys.push_back(key);
    }
    // The media folder of WhatsApp's and WhatsApp Business's shared app-group containers.
    const bool shared_whatsapp_media =
        (f.domain == "AppDomainGroup-group.net.whatsapp.WhatsApp.shared" ||
         f.domain == "AppDomainGroup-group.net.whatsapp.WhatsAppSMB.shared") &&
        f.path.rfind("Message/", 0) == 0 && f.path.size() > 8;
    // Inside app domains, any key containing "net.whatsapp.WhatsApp" (which also matches
    // WhatsAppSMB) counts as a WhatsApp attachment only when non-empty. Every other app file
    // counts as a photo, or as a video when video_or_audio is set.
    if (Contains(key, "AppDomain-") || shared_whatsapp_media) {
      if (shared_whatsapp_media || Contains(key, "net.whatsapp.WhatsApp")) {
        if (non_empty) {
          ++r.whatsapp_attachments;
          r.whatsapp_attachment_keys.push_back(key);
        }
      } else {
        ++r.app_files;
        r.app_file_keys.push_back(key);
        if (f.video_or_audio) {
          ++r.app_videos;
        } else {
          ++r.app_photos;
        }
      }
    }
  }
}

// Counts messages, conversations, contacts, calls, notes and WhatsApp messages as a reader lists
// them, and records one report per chat-store conversation.
void CountDatabases(const Content& c, SampleReport& r) {
  std::set<int64_t> handles;
  for (const SmsHandle& h : c.messages.handles) handles.insert(h.rowid);
  // The members of each chat that have a handle row.
  std::map<int64_t, std::set<int64_t>> members;
  // Chat members that have no handle row are ignored.
  for (const SmsChat& chat : c.messages.chats) {
    for (int64_t h : chat.handle_rowids) {
      if (handles.count(h)) members[chat.rowid].insert(h);
    }
  }
  // Attachments that have a name to show (a transfer name or a file name).
  std::set<int64_t> named_attachments;
  for (const SmsAttachment& a : c.messages.attachments) {
    if ((a.transfer_name && !a.transfer_name->empty()) || (a.filename && !a.filename->empty())) {
      named_attachments.insert(a.rowid);
    }
  }
  std::set<int64_t> conversations;
  for (const SmsMessage& m : c.messages.messages) {
    bool attached = false;
    // True if any of the message's attachments has a transfer name or file name.
    for (int64_t a : m.attachment_rowids) attached = attached || named_attachments.count(a) != 0;
    if ((!m.text || m.text->empty()) && !attached) continue;
    if (m.chat_rowids.empty()) continue;
    // A message in several chats is placed in the lowest chat rowid.
    const int64_t chat = *std::min_element(m.chat_rowids.begin(), m.chat_rowids.end());
    const std::set<int64_t>& in_chat = members[chat];
    const bool has_handle = m.handle_id != 0 && handles.count(m.handle_id) != 0;
    // A group chat with more than one member is keyed by the negated chat rowid, which keeps it
    // apart from the positive handle keys. Example: chat 5 with members {2,3} and a message from
    // handle 3 gives -5. In chat 7 with the sole member 4, one's own message with handle 0 gives
    // key 4, the same conversation as handle 4's messages. Anything still keyed 0 is left out.
    int64_t key = 0;
    if (in_chat.size() > 1) {
      if (m.is_from_me || has_handle) key = -chat;
    } else if (has_handle) {
      key = m.handle_id;
    } else if (m.handle_id == 0 && m.is_from_me && in_chat.size() == 1) {
      key = *in_chat.begin();
    }
    if (key == 0) continue;
    ++r.messages;
    // Only texts listed as stored: a message with attachments loses their place holders
    // (U+FFFC), one without text is named by its attachments.
    const bool as_stored = m.text && !m.text->empty() &&
                           (!attached || m.text->find("\xEF\xBF\xBC") == std::string::npos);
    // Only messages whose rows went into the log and whose text is listed as stored.
    if (c.wal_message_rowids.count(m.rowid) != 0 && as_stored) {
      r.wal_message_texts.push_back(*m.text);
    }
    conversations.insert(key);
  }
  r.message_conversations = static_cast<int>(conversations.size());

  // A contact counts only with non-empty phone text.
  for (const Person& p : c.contacts.people) {
    if (p.phone_text && !p.phone_text->empty()) ++r.contacts;
  }
  // Only the current call database is counted; older_calls never adds to the figure.
  if (c.has_current_calls) {
    for (const Call& call : c.current_calls.calls) {
      if (call.address && !call.address->empty()) ++r.calls;
    }
  }
  auto non_empty = [](const OptText& t) { return t && !t->empty(); };
  if (c.has_older_notes) {
    for (const Note& n : c.older_notes.notes) {
      if (non_empty(n.title) || non_empty(n.body)) ++r.notes;
    }
  }
  // Newer notes are counted only when the older database yields none. A locked note counts by its
  // title alone.
  if (r.notes == 0 && c.has_newer_notes) {
    for (const Note& n : c.newer_notes.notes) {
      if (non_empty(n.title) || (!n.locked && non_empty(n.snippet))) ++r.notes;
    }
  }

  // emplace keeps the first media item of each message, whose title names the message.
  std::map<int64_t, const WaMediaItem*> first_media;
  std::set<int64_t> media_files;  // messages with a media file, which name it when untitled
  for (const WaMediaItem& m : c.whatsapp.media) {
    first_media.emplace(m.message, &m);
    if (non_empty(m.local_path)) media_files.insert(m.message);
  }
  std::set<int64_t> chats;
  // A message is listed if it has text, if its first media item has a title, or if any media item
  // has a local path; messages with chat 0 are skipped. The chat figure counts the distinct chats
  // of listed messages.
  for (const WaMessage& m : c.whatsapp.messages) {
    if (m.chat == 0) continue;
    bool listed = non_empty(m.text);
    if (!listed) {
      auto it = first_media.find(m.pk);
      listed = it != first_media.end() && non_empty(it->second->title);
    }
    if (!listed) listed = media_files.count(m.pk) != 0;
    if (!listed) continue;
    ++r.whatsapp_messages;
    chats.insert(m.chat);
  }
  r.whatsapp_chats = static_cast<int>(chats.size());

  // Takes the messages by value and stable-sorts them by time, so equal times keep store order.
  // database_file relies on report.folder and report.two_level, which WriteSampleBackup sets
  // before calling this.
  auto report = [&r](const char* app, const ChatStore& store, const std::string& conversation,
                     std::vector<ChatStoreMessage> messages) {
    std::stable_sort(messages.begin(), messages.end(),
                     [](const ChatStoreMessage& a, const ChatStoreMessage& b) {
                       return a.unix_time < b.unix_time;
                     });
    ChatConversationReport out;
    out.app = app;
    out.account = store.account;
    out.conversation = conversation;
    out.database_key = store.key;
    out.database_file = HashedPath(r.folder, FileId(store.domain, store.path), r.two_level);
    for (const ChatStoreMessage& m : messages) {
      (m.fate == ChatRowFate::kLive ? out.live_texts : out.deleted_texts).push_back(m.text);
    }
    r.chat_conversations.push_back(std::move(out));
  };
  // QQ conversations come first, then WeChat friends, in store order.
  for (const ChatStore& store : c.qq) {
    for (const QQConversationData& conversation : store.qq.conversations) {
      report("QQ", store, conversation.peer_uin, conversation.messages);
    }
  }
  for (const ChatStore& store : c.wechat) {
    for (const WeChatFriendData& person : store.wechat.friends) {
      report("WeChat", store, person.user_name, person.messages);
    }
  }
}

// Writes sms.db (the item `db`) at `path` without the messages of `c.wal_message_rowids`, then
// adds them (with their chat and attachment joins) in WAL mode with automatic checkpoints off
// and takes the database, "-wal" and "-shm" bytes while the connection still holds the log.
// Closing checkpoints into the file, so the database's own bytes are put back afterwards; the
// log's and the index's become the content of the items "<db>-wal" and "<db>-shm". Returns 0,
// SQLite's code or an errno.
int WriteMessagesWithLog(const std::filesystem::path& path, const FileItem& db_item,
                         const SampleOptions& o, Content& c,
                         std::vector<DeletedRowTruth>& deleted) {
  // A copy of the messages without the log's rows is what goes into the main file.
  MessagesData early = c.messages;
  std::erase_if(early.messages,
                [&c](const SmsMessage& m) { return c.wal_message_rowids.count(m.rowid) != 0; });
  if (int rc = WriteMessagesDb(path, o.generation, early); rc != 0) return rc;
  // Deleted rows go into the early file only, before any log exists.
  if (o.deleted_rows) {
    if (int rc = AddDeletedRows(DatabaseKind::kMessages, path, o, c, deleted); rc != 0) return rc;
  }
  // A sibling "<path>.all" holds every message and is attached as "later" to copy the log's rows
  // from.
  std::filesystem::path full = path;
  full += ".all";
  if (int rc = WriteMessagesDb(full, o.generation, c.messages); rc != 0) return rc;

  std::string ids;
  // The set is ordered, so {9,7} gives "7,9". The caller takes this path only when the set is
  // non-empty.
  for (int64_t id : c.wal_message_rowids) ids += (ids.empty() ? "" : ",") + std::to_string(id);
  // Turning off automatic checkpoints keeps the committed rows in "-wal" instead of moving them
  // into the main file.
  std::string sql = "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; BEGIN;";
  sql += "INSERT INTO message SELECT * FROM later.message WHERE ROWID IN (" + ids + ");";
  for (const char* join : {"chat_message_join", "message_attachment_join"}) {
    sql += std::string("INSERT INTO ") + join + " SELECT * FROM later." + join +
           " WHERE message_id IN (" + ids + ");";
  }
  sql += "COMMIT;";
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  std::string attach = "ATTACH DATABASE '";
  // Single quotes are doubled for the SQL literal, so a'b becomes a''b.
  for (char ch : full.string()) attach += ch == '\'' ? std::string("''") : std::string(1, ch);
  attach += "' AS later;";
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "DETACH DATABASE later;", nullptr, nullptr, nullptr);
  std::string main;
  std::string wal;
  std::string shm;
  // The reads must happen before sqlite3_close, while the main file still lacks the log's rows.
  if (rc == SQLITE_OK) rc = ReadWholeFile(path, main);
  if (rc == 0) rc = ReadWholeFile(path.string() + "-wal", wal);
  if (rc == 0) rc = ReadWholeFile(path.string() + "-shm", shm);
  sqlite3_close(db);
  std::error_code ec;
  // Removal errors go into ec and are ignored.
  std::filesystem::remove(full, ec);
  if (rc == 0) rc = WriteFileBytes(path, main);
  // The log and index bytes reach only items with the same domain and the path plus "-wal" or
  // "-shm"; without such items they are dropped.
  for (FileItem& g : c.items) {
    if (g.domain != db_item.domain) continue;
    if (g.path == db_item.path + "-wal") g.owned = wal;
    if (g.path == db_item.path + "-shm") g.owned = shm;
  }
  // rc may be a SQLite code or an errno; the cleanup and item updates above run even when it is
  // nonzero.
  return rc;
}

// Rejects an unknown generation or any negative count; zero counts pass.
bool ValidOptions(const SampleOptions& o) {
  if (!IsKnownGeneration(o.generation)) return false;
  for (int n : {o.handles, o.messages, o.message_attachments, o.contacts, o.calls, o.notes,
                o.whatsapp_chats, o.whatsapp_messages, o.whatsapp_media, o.camera_roll,
                o.photo_stream, o.app_files, o.missing_files, o.manifest_rows, o.qq_accounts,
                o.wechat_users, o.messages_in_wal}) {
    if (n < 0) return false;
  }
  return true;
}

}  // namespace

// Starts from a default SampleOptions, so a preset resets every field, not only the counts it
// names. On an unknown name `options` is left unchanged.
bool PresetOptions(std::string_view name, SampleOptions& options) {
  SampleOptions o;
  if (name == "tiny") {
    o.handles = 2, o.messages = 6, o.message_attachments = 2, o.contacts = 3, o.calls = 3;
    o.notes = 2, o.whatsapp_chats = 2, o.whatsapp_messages = 6, o.whatsapp_media = 1;
    o.camera_roll = 3, o.photo_stream = 1, o.app_files = 2, o.missing_files = 2;
  } else if (name == "small") {
    // The defaults of SampleOptions.
  } else if (name == "demo") {
    o.handles = 12, o.messages = 400, o.message_attachments = 16, o.contacts = 18;
    o.calls = 60, o.notes = 14, o.whatsapp_chats = 6, o.whatsapp_messages = 180;
    o.whatsapp_media = 10, o.camera_roll = 40, o.photo_stream = 10, o.app_files = 20;
    o.missing_files = 12, o.manifest_rows = 1500;
  } else if (name == "large") {
    o.handles = 2000, o.messages = 200000, o.message_attachments = 5000, o.contacts = 5000;
    o.calls = 20000, o.notes = 2000, o.whatsapp_chats = 400, o.whatsapp_messages = 200000;
    o.whatsapp_media = 2000, o.camera_roll = 45000, o.photo_stream = 5000, o.app_files = 5000;
    o.missing_files = 3000, o.manifest_rows = 300000;
  } else {
    return false;
  }
  options = o;
  return true;
}

// Hex SHA-1 of "domain-path", e.g. "HomeDomain-Library/x"; always 40 characters.
std::string FileId(std::string_view domain, std::string_view relative_path) {
  std::string key;
  key.reserve(domain.size() + 1 + relative_path.size());
  key.append(domain).append("-").append(relative_path);
  return Hex(Sha1(key));
}

// In the two-level layout a file id "ab12…" goes to folder/ab/ab12…; ids shorter than two
// characters stay flat.
std::filesystem::path HashedPath(const std::filesystem::path& folder, const std::string& file_id,
                                 bool two_level) {
  if (!two_level || file_id.size() < 2) return folder / file_id;
  return folder / file_id.substr(0, 2) / file_id;
}

int WriteSampleBackup(const std::filesystem::path& folder, const SampleOptions& options,
                      SampleReport& report) {
  report = SampleReport{};
  report.folder = folder;
  report.generation = options.generation;
  // Generations 12, 15 and 17 use Manifest.db with sub-folders; 7 and 9 use the flat
  // Manifest.mbdb.
  report.two_level = options.generation >= 10;
  // Records the message and passes the code through, so each failure is a single return.
  auto fail = [&report](int code, std::string message) {
    report.error = std::move(message);
    return code;
  };
  if (!ValidOptions(options)) {
    return fail(kInvalidParameter,
                "The options name an unknown iOS generation or a negative count.");
  }
  std::error_code ec;
  // An existing path must be an empty folder; a path that does not exist is created below.
  if (std::filesystem::exists(folder, ec)) {
    if (!std::filesystem::is_directory(folder, ec)) {
      return fail(kInvalidParameter, "The output path " + folder.string() + " is not a folder.");
    }
    if (!std::filesystem::is_empty(folder, ec)) {
      return fail(kInvalidParameter, "The output folder " + folder.string() + " is not empty.");
    }
  }
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(ec.value(), "Cannot create " + folder.string() + ": " + ec.message());
  if (report.two_level) {
    // Makes "00" through "ff" so every prefix HashedPath can produce exists before files are
    // written.
    for (int i = 0; i < 256; ++i) {
      std::filesystem::create_directory(folder / Format("%02x", i), ec);
      if (ec) return fail(ec.value(), "Cannot create a sub-folder: " + ec.message());
    }
  }

  Content content = BuildContent(options);

  // Databases first, straight into their hashed paths; their bytes then feed the manifest.
  std::vector<ManifestRow> rows;
  rows.reserve(content.items.size());
  // Inodes rise in item order from 100001.
  uint64_t inode = 100000;
  for (FileItem& f : content.items) {
    ManifestRow row;
    row.domain = f.domain;
    row.path = f.path;
    row.file_id = FileId(f.domain, f.path);
    row.flags = f.flags;
    row.target = f.target;
    row.mtime = f.mtime;
    row.inode = ++inode;
    // Files get protection class 3; directories and links get 0.
    row.protection_class = f.flags == kFlagFile ? 3 : 0;
    if (f.flags == kFlagFile) {
      std::string scratch;
      const std::filesystem::path path = HashedPath(folder, row.file_id, report.two_level);
      int rc = 0;
      if (f.database != DatabaseKind::kNone) {
        std::vector<DeletedRowTruth> deleted;
        // Only the messages database with rows set aside for the log takes this path. It adds its
        // own deleted rows, hence the !with_log test below.
        const bool with_log =
            f.database == DatabaseKind::kMessages && !content.wal_message_rowids.empty();
        rc = with_log ? WriteMessagesWithLog(path, f, options, content, deleted)
                      : WriteDatabase(f.database, f.store, path, options, content);
        if (rc == 0 && !with_log && options.deleted_rows) {
          rc = AddDeletedRows(f.database, path, options, content, deleted);
        }
        if (rc != 0) {
          return fail(rc, "Cannot write the database " + f.domain + "-" + f.path +
                              " (SQLite code " + std::to_string(rc) + ").");
        }
        // The finished database is read back so its on-disk bytes, including any deleted rows,
        // stay in the item; f.bytes views them.
        rc = ReadWholeFile(path, f.owned);
        f.bytes = f.owned;
        if (rc == 0 && !deleted.empty()) {
          std::vector<std::string_view> files = {f.owned};
          for (const FileItem& g : content.items) {
            if (g.domain == f.domain && g.path == f.path + "-wal") files.push_back(g.owned);
          }
          // Deleted rows are checked against the database bytes plus the bytes of its "-wal" item,
          // if one exists.
          MarkIntact(deleted, files);
          for (DeletedRowTruth& t : deleted) {
            t.database_key = f.domain + "-" + f.path;
            t.database_file = path;
            report.deleted_rows.push_back(std::move(t));
          }
        }
      } else if (f.present) {
        rc = WriteFileBytes(path, f.Content(scratch));
      }
      if (rc != 0) {
        return fail(rc,
                    "Cannot write " + path.string() + ": " + std::generic_category().message(rc));
      }
      row.size = static_cast<int64_t>(f.size());
      // Only the flat manifest carries a SHA-1; Content regenerates filler text into scratch.
      if (!report.two_level) row.sha1 = Sha1(f.Content(scratch));
      // Database bytes are freed once counted, and database_size keeps the size. Absent files add
      // nothing to bytes_written, though their row still records f.size().
      if (f.database != DatabaseKind::kNone) {
        // Keep only what the report needs of a database.
        report.bytes_written += static_cast<int64_t>(f.owned.size());
        f.owned.clear();
        f.owned.shrink_to_fit();
        f.bytes = {};
        f.database_size = row.size;
      } else if (f.present) {
        report.bytes_written += row.size;
      }
    }
    rows.push_back(std::move(row));
  }

  // The manifest kind follows the layout; the other one is never written.
  int rc = report.two_level ? WriteManifestDb(folder / "Manifest.db", rows)
                            : WriteManifestMbdb(folder / "Manifest.mbdb", rows);
  if (rc != 0) return fail(rc, "Cannot write the manifest (code " + std::to_string(rc) + ").");
  if (rc = WritePlists(folder, options, content); rc != 0) {
    return fail(rc, "Cannot write the property lists: " + std::generic_category().message(rc));
  }
  // The manifest that was not written fails file_size and is skipped.
  for (const char* name :
       {"Manifest.db", "Manifest.mbdb", "Info.plist", "Manifest.plist", "Status.plist"}) {
    auto size = std::filesystem::file_size(folder / name, ec);
    if (!ec) report.bytes_written += static_cast<int64_t>(size);
  }

  if (options.encrypted) {
    // The plain backup moves aside and is encrypted back into `folder`.
    std::filesystem::path plain = folder;
    // "/tmp/out" is moved aside to "/tmp/.out.plain", after removing any leftover from an earlier
    // run.
    plain.replace_filename("." + folder.filename().string() + ".plain");
    std::filesystem::remove_all(plain, ec);
    std::filesystem::rename(folder, plain, ec);
    if (ec) return fail(ec.value(), "Cannot move the plain backup aside: " + ec.message());
    testing::EncryptOptions encrypt;
    encrypt.password = options.password;
    // 100 iterations for the two-level layout, 0 for the flat one.
    encrypt.dpIterations = report.two_level ? 100 : 0;
    encrypt.seed = options.seed;
    std::string error;
    bool encrypted = testing::EncryptBackup(plain, folder, encrypt, &error);
    // The plain copy is removed whether or not encryption succeeded.
    std::filesystem::remove_all(plain, ec);
    if (!encrypted) return fail(EIO, "Cannot encrypt the backup: " + error);
    // Recomputed over the encrypted tree, which replaces the plain figure.
    report.bytes_written = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
      std::error_code size_ec;
      if (e.is_regular_file(size_ec)) {
        report.bytes_written += static_cast<int64_t>(e.file_size(size_ec));
      }
    }
  }

  // The two-level layout counts every row as an entry; the flat one counts only rows with a domain
  // and a path that are not directories.
  report.manifest_rows = static_cast<int>(rows.size());
  for (const ManifestRow& r : rows) {
    if (report.two_level || (!r.domain.empty() && !r.path.empty() && r.flags != kFlagDirectory)) {
      ++report.manifest_entries;
    }
  }
  // Counting runs last, from the same content that was written, after database bytes have been
  // freed from the items.
  CountDatabases(content, report);
  CountFiles(content.items, report);
  return 0;
}

}  // namespace salvora::sample
