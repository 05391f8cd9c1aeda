/*
 * Builds small SQLite test databases laid out like the phone stores of a given iOS generation, one
 * writer per store. Each writer opens a SqlWriter on the path, runs the schema statement list
 * picked by generation, streams rows through one Inserter per table and returns the result of
 * Finish. Stable text identifiers come from Guid, keyed by a per-table number and the row's key,
 * so equal input gives equal files. The QQ and WeChat writers also delete rows: BeginChatStore,
 * then the inserts, then StartDeleting, then DeleteRows for each message table, in that order.
 */
#include "support/sample_databases.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

#include "support/internal/schemas.h"
#include "support/internal/sql_writer.h"

namespace salvora::sample {
namespace {

// Seconds from 1970-01-01 to 2001-01-01.
constexpr int64_t kAppleEpoch = 978307200;

// A stable guid text for row `n` of a table, in the 8-4-4-4-12 form the phone uses.
std::string Guid(uint32_t table, int64_t n) {
  char text[40];
  // Multiplication binds before the XOR, so v is n times the constant with the table number XORed
  // into its low bits; only the three middle groups come from v.
  uint64_t v = static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ull ^ table;
  // The output is 36 characters plus the terminator, within the 40-byte buffer. Example: table 4,
  // row 1 gives a text that starts "00000004-" and ends "-000000000001"; the first group is the
  // table and the last the low 48 bits of n, so two rows of one table differ as long as their
  // numbers differ below 2^48.
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(table),
                static_cast<unsigned>((v >> 48) & 0xFFFF),
                static_cast<unsigned>((v >> 32) & 0xFFFF),
                static_cast<unsigned>((v >> 16) & 0xFFFF),
                static_cast<unsigned long long>(n & 0xFFFFFFFFFFFFll));
  return text;
}

// Picks by upper bounds, so generations between the listed ones fall to the next larger list: 8
// uses kSms9, 10 to 12 use kSms12, and anything above 12 uses kSms15.
const char* const* SmsSchema(int generation) {
  if (generation <= 7) return kSms7;
  if (generation <= 9) return kSms9;
  if (generation <= 12) return kSms12;
  return kSms15;
}

// A table name as an SQL identifier.
std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// Deletes the rows of `table` whose message is not live: each kDeletedAlone row by its own
// statement, then each run of consecutive kDeletedInRange rows by one statement over its rowid
// range. Rowids are the messages' positions from 1.
void DeleteRows(SqlWriter& db, const std::string& table,
                const std::vector<ChatStoreMessage>& messages) {
  const std::string from = "DELETE FROM " + Quoted(table) + " WHERE rowid ";
  // Single deletes run before range deletes; a kDeletedAlone row between kDeletedInRange rows
  // splits them into two runs.
  for (size_t i = 0; i < messages.size(); ++i) {
    if (messages[i].fate != ChatRowFate::kDeletedAlone) continue;
    db.Exec((from + "= " + std::to_string(i + 1) + ";").c_str());
  }
  for (size_t i = 0; i < messages.size();) {
    if (messages[i].fate != ChatRowFate::kDeletedInRange) {
      ++i;
      continue;
    }
    // end is one past the run's last index, which is also the rowid of the run's last member.
    // Example: fates live, range, range, alone, range give DELETE rowid = 4, then BETWEEN 2 AND 3,
    // then BETWEEN 5 AND 5.
    size_t end = i;
    while (end < messages.size() && messages[end].fate == ChatRowFate::kDeletedInRange) ++end;
    db.Exec(
        (from + "BETWEEN " + std::to_string(i + 1) + " AND " + std::to_string(end) + ";").c_str());
    i = end;
  }
}

// The insert, commit and delete sequence of the chat stores (see the header).
void BeginChatStore(SqlWriter& db, const std::filesystem::path& path) {
  db.Create(path);
  // Set on the connection before any row is written, so the later deletes leave old cell bytes in
  // freeblocks and free-list pages instead of zeroing them.
  db.Exec("PRAGMA secure_delete=OFF;");
}
void StartDeleting(SqlWriter& db) {
  // Every page reaches the file before any row goes: a page freed in the transaction that
  // wrote it would never be written, and its rows would be lost to the file.
  db.Exec("COMMIT;");
  db.Exec("BEGIN;");
}

}  // namespace

bool IsKnownGeneration(int generation) {
  // Exact match against kGenerations; 8, 10 and other values in between are not known, even though
  // the schema pickers accept them.
  return std::find(std::begin(kGenerations), std::end(kGenerations), generation) !=
         std::end(kGenerations);
}

int64_t SmsDate(int generation, int64_t unix_seconds) {
  // Example: unix_seconds 978307260 gives 60; generation 9 returns 60, generation 12 returns
  // 60000000000. The unit changes at 11.
  int64_t apple = unix_seconds - kAppleEpoch;
  return generation >= 11 ? apple * 1000000000 : apple;
}

int WriteMessagesDb(const std::filesystem::path& path, int generation, const MessagesData& data) {
  SqlWriter db;
  db.Create(path);
  // The schema must exist before the first Inserter names its table and columns.
  db.ExecList(SmsSchema(generation));
  {
    // Each Inserter sits in its own braces, so it is destroyed before the next table's inserters
    // are built; uncanonicalized_id is always NULL and country always "us".
    Inserter handle(db, "handle", {"ROWID", "id", "country", "service", "uncanonicalized_id"});
    for (const SmsHandle& h : data.handles) {
      handle.Row({h.rowid, h.id, "us", h.service, nullptr});
    }
  }
  {
    Inserter chat(
        db, "chat",
        {"ROWID", "guid", "style", "state", "account_id", "chat_identifier", "service_name",
         "room_name", "account_login", "is_archived", "display_name", "group_id"});
    Inserter join(db, "chat_handle_join", {"chat_id", "handle_id"});
    for (const SmsChat& c : data.chats) {
      // Example: a one-to-one chat with identifier "+15550100001" gets guid "SMS;-;+15550100001";
      // a group gets "iMessage;+;" plus its identifier and the same identifier as room_name, which
      // stays NULL otherwise.
      std::string guid = std::string(c.group ? "iMessage;+;" : "SMS;-;") + c.identifier;
      std::string room = c.group ? c.identifier : std::string();
      chat.Row({c.rowid, guid, c.group ? 43 : 45, 3, Guid(1, c.rowid), c.identifier,
                c.group ? "iMessage" : "SMS", c.group ? SqlValue(room) : SqlValue(), "E:", 0,
                c.display_name, Guid(2, c.rowid)});
      for (int64_t h : c.handle_rowids) join.Row({c.rowid, h});
    }
  }
  {
    Inserter attachment(
        db, "attachment",
        {"ROWID", "guid", "created_date", "start_date", "filename", "uti", "mime_type",
         "transfer_state", "is_outgoing", "transfer_name", "total_bytes", "original_guid"});
    for (const SmsAttachment& a : data.attachments) {
      // The same guid fills original_guid, so both columns of a row agree.
      std::string guid = Guid(3, a.rowid);
      attachment.Row({a.rowid, guid, 0, 0, a.filename, a.uti, a.mime_type, 5, a.is_outgoing,
                      a.transfer_name, a.total_bytes, guid});
    }
  }
  {
    Inserter message(db, "message",
                     {"ROWID", "guid", "text", "handle_id", "service", "account", "date",
                      "date_read", "date_delivered", "is_delivered", "is_finished", "is_from_me",
                      "is_read", "is_sent", "cache_has_attachments"});
    Inserter cmj(db, "chat_message_join", {"chat_id", "message_id", "message_date"});
    Inserter maj(db, "message_attachment_join", {"message_id", "attachment_id"});
    for (const SmsMessage& m : data.messages) {
      // Messages from the phone's owner get date_read 0 and count as sent, not read; received ones
      // get date_read equal to date and count as read. cache_has_attachments follows whether any
      // attachment rowids are listed, and each chat_message_join row copies the message date.
      message.Row({m.rowid, Guid(4, m.rowid), m.text, m.handle_id, m.service, "e:", m.date,
                   m.is_from_me ? SqlValue(0) : SqlValue(m.date), m.date, 1, 1, m.is_from_me,
                   !m.is_from_me, m.is_from_me, !m.attachment_rowids.empty()});
      for (int64_t c : m.chat_rowids) cmj.Row({c, m.rowid, m.date});
      for (int64_t a : m.attachment_rowids) maj.Row({m.rowid, a});
    }
  }
  return db.Finish();
}

AddressBookLayout DefaultAddressBookLayout(int generation) {
  // Generations up to 9 index phones in c15Phone, later ones in c16Phone; a caller can still pass
  // the other layout to WriteAddressBookDb.
  return generation <= 9 ? AddressBookLayout::kC15Phone : AddressBookLayout::kC16Phone;
}

std::string PhoneSpellings(const std::string& number) {
  // Only the digits feed the derived spellings; the number as given always leads the output.
  std::string digits;
  for (char c : number) {
    if (c >= '0' && c <= '9') digits += c;
  }
  std::string out = number;
  auto add = [&out](const std::string& s) {
    if (s.empty()) return;
    // Whole-word duplicates only; a spelling that is part of another is still its own word.
    std::string padded = " " + out + " ";
    if (padded.find(" " + s + " ") == std::string::npos) out += " " + s;
  };
  // Worked example for "+15550100001": local is "5550100001"; "+1 (555) 010-0001" is added,
  // "+15550100001" is skipped as already present, "15550100001" and "5550100001" are added, and
  // "(555) 010-0001" is skipped because it ends the first added spelling.
  if (digits.size() == 11 && digits[0] == '1') {
    // North American numbers: the formatted form, with and without the country code.
    std::string local = digits.substr(1);
    add("+1 (" + local.substr(0, 3) + ") " + local.substr(3, 3) + "-" + local.substr(6));
    add("+" + digits);
    add(digits);
    add(local);
    add("(" + local.substr(0, 3) + ") " + local.substr(3, 3) + "-" + local.substr(6));
  } else {
    // Any other length, for example "+442079460000", yields just the number, its "+digits" form
    // and its bare digits, minus duplicates.
    add("+" + digits);
    add(digits);
  }
  return out;
}

int WriteAddressBookDb(const std::filesystem::path& path, int generation, AddressBookLayout layout,
                       const AddressBookData& data) {
  const bool c16 = layout == AddressBookLayout::kC16Phone;
  // The layout picks the pair of schemas and the generation one of them: c16Phone uses
  // kAddressBook16 from 17 and kAddressBook15 below; c15Phone uses kAddressBook7 up to 7 and
  // kAddressBook9 above.
  const char* const* schema = c16 ? (generation >= 17 ? kAddressBook16 : kAddressBook15)
                                  : (generation <= 7 ? kAddressBook7 : kAddressBook9);
  SqlWriter db;
  db.Create(path);
  db.ExecList(schema);
  Inserter person(db, "ABPerson",
                  {"ROWID", "First", "Last", "Organization", "Kind", "CreationDate",
                   "ModificationDate", "DisplayName", "StoreID", "guid"});
  Inserter multi(db, "ABMultiValue",
                 {"UID", "record_id", "property", "identifier", "label", "value", "guid"});
  Inserter content(
      db, "ABPersonFullTextSearch_content",
      c16 ? std::initializer_list<const char*>{"docid", "c0First", "c1Last", "c6Organization",
                                               "c15DisplayName", "c16Phone", "c17Email", "c20URL"}
          : std::initializer_list<const char*>{"docid", "c0First", "c1Last", "c6Organization",
                                               "c14DisplayName", "c15Phone", "c16Email", "c19URL"});
  // UID runs across all people from 1, so multi-value rows of different people never share one;
  // identifier restarts at 0 per person.
  int64_t uid = 0;
  for (const Person& p : data.people) {
    // Joins first and last with one blank when both exist; it only feeds the full-text row, since
    // ABPerson.DisplayName is written NULL.
    std::string display;
    if (p.first) display = *p.first;
    if (p.last) display += (display.empty() ? "" : " ") + *p.last;
    // Creation and modification dates are both 500000000 plus the rowid, so they differ per person
    // but stay stable between runs.
    person.Row({p.rowid, p.first, p.last, p.organization, 0, 500000000 + p.rowid,
                500000000 + p.rowid, nullptr, 0, Guid(5, p.rowid)});
    int identifier = 0;
    // ABMultiValue property numbers: 3 phone, 4 e-mail, 22 URL.
    for (const std::string& ph : p.phones) {
      // Phones come first, then e-mail, then URL, so a person with two phones and an e-mail gets
      // identifiers 0, 1 and 2.
      multi.Row({++uid, p.rowid, 3, identifier++, 1, ph, Guid(6, uid)});
    }
    if (p.email) multi.Row({++uid, p.rowid, 4, identifier++, 2, *p.email, Guid(6, uid)});
    if (p.url) multi.Row({++uid, p.rowid, 22, identifier++, 3, *p.url, Guid(6, uid)});
    content.Row({p.rowid, p.first, p.last, p.organization,
                 display.empty() ? SqlValue() : SqlValue(display), p.phone_text, p.email, p.url});
  }
  return db.Finish();
}

int WriteCallHistoryDb(const std::filesystem::path& path, int generation, CallStore store,
                       const CallHistoryData& data) {
  SqlWriter db;
  db.Create(path);
  if (store == CallStore::kOlder) {
    // In the older store the date stays in Unix seconds, flags is 5 for an outgoing call and 4
    // otherwise, and id is -1 on every row.
    db.ExecList(generation <= 7 ? kOldCallHistory7 : kOldCallHistory9);
    Inserter call(db, "call",
                  {"ROWID", "address", "date", "duration", "flags", "id", "name", "country_code",
                   "read", "answered"});
    for (const Call& c : data.calls) {
      // flags: bit 0 outgoing, bit 2 a voice call.
      call.Row({c.rowid, c.address, c.unix_date, static_cast<int64_t>(c.duration),
                c.originated ? 5 : 4, -1, nullptr, "us", 1, c.answered});
    }
  } else {
    db.ExecList(generation <= 9    ? kCallHistory9
                : generation <= 12 ? kCallHistory12
                                   : kCallHistory17);
    Inserter call(db, "ZCALLRECORD",
                  {"Z_PK", "Z_ENT", "Z_OPT", "ZANSWERED", "ZCALLTYPE", "ZORIGINATED", "ZREAD",
                   "ZDATE", "ZDURATION", "ZADDRESS", "ZISO_COUNTRY_CODE", "ZUNIQUE_ID",
                   "ZHANDLE_TYPE", "ZSERVICE_PROVIDER", "ZCALL_CATEGORY"});
    for (const Call& c : data.calls) {
      call.Row({c.rowid, 2, 1, c.answered, 1, c.originated, 1,
                static_cast<double>(c.unix_date - kAppleEpoch), c.duration, c.address, "us",
                Guid(7, c.rowid), 2, "com.apple.Telephony", 1});
    }
  }
  return db.Finish();
}

const char* NoteCreationColumn(int generation) {
  // Bounds as in the other pickers: 10 to 12 give ZCREATIONDATE1, anything above 12
  // ZCREATIONDATE3.
  if (generation <= 9) return "ZCREATIONDATE";
  if (generation <= 12) return "ZCREATIONDATE1";
  return "ZCREATIONDATE3";
}

int WriteNotesDb(const std::filesystem::path& path, int generation, NoteStore store,
                 const NotesData& data) {
  SqlWriter db;
  db.Create(path);
  if (store == NoteStore::kOlder) {
    // Every note row points at the single ZSTORE row 1 inserted below, and its rowid doubles as
    // ZINTEGERID, as ZBODY and as the key of its ZNOTEBODY row.
    db.ExecList(generation <= 7 ? kOldNotes7 : kOldNotes9);
    db.Exec(
        "INSERT INTO ZSTORE (Z_PK, Z_ENT, Z_OPT, ZACCOUNT, ZNAME) "
        "VALUES (1, 3, 1, 1, 'Notes');");
    Inserter note(
        db, "ZNOTE",
        {"Z_PK", "Z_ENT", "Z_OPT", "ZCONTAINSCJK", "ZCONTENTTYPE", "ZDELETEDFLAG", "ZINTEGERID",
         "ZBODY", "ZSTORE", "ZCREATIONDATE", "ZMODIFICATIONDATE", "ZGUID", "ZSUMMARY", "ZTITLE"});
    Inserter body(db, "ZNOTEBODY", {"Z_PK", "Z_ENT", "Z_OPT", "ZOWNER", "ZCONTENT"});
    for (const Note& n : data.notes) {
      note.Row({n.rowid, 1, 1, 0, 0, 0, n.rowid, n.rowid, 1, n.created, n.created, Guid(8, n.rowid),
                n.snippet, n.title});
      body.Row({n.rowid, 2, 1, n.rowid, n.body});
    }
    // The older store ends here; the rest writes the newer one.
    return db.Finish();
  }
  const char* const* schema = generation <= 9    ? kNoteStore9
                              : generation <= 12 ? kNoteStore12
                              : generation <= 15 ? kNoteStore15
                                                 : kNoteStore17;
  db.ExecList(schema);
  // Entity numbers of the newer store's model: 13 account, 14 folder, 11 note (as on iOS 15).
  db.Exec(
      "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, Z_OPT, ZNAME, ZIDENTIFIER) "
      "VALUES (1, 13, 1, 'On My iPhone', 'LocalAccount');");
  // Keys 1 and 2 are taken by the account and folder rows, which is why note keys start at 3 and
  // each note's ZFOLDER is 2 and ZACCOUNT2 is 1.
  db.Exec(
      "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, Z_OPT, ZTITLE2, ZIDENTIFIER) "
      "VALUES (2, 14, 1, 'Notes', 'DefaultFolder-LocalAccount');");
  const std::string created_column = NoteCreationColumn(generation);
  // Folder, account and date columns differ between generations; a column the store lacks
  // is left out of the row.
  Inserter note(db, "ZICCLOUDSYNCINGOBJECT",
                {"Z_PK", "Z_ENT", "Z_OPT", "ZTITLE1", "ZSNIPPET", "ZCREATIONDATE", "ZCREATIONDATE1",
                 "ZCREATIONDATE3", "ZMODIFICATIONDATE1", "ZIDENTIFIER", "ZISPASSWORDPROTECTED",
                 "ZFOLDER", "ZACCOUNT2", "ZNOTEDATA"});
  Inserter note_data(db, "ZICNOTEDATA", {"Z_PK", "Z_ENT", "Z_OPT", "ZNOTE", "ZDATA"});
  // Note::rowid is not used here: the n-th note (from 1) gets Z_PK n+2 and its ZICNOTEDATA row key
  // n, so the first note is 3 with data row 1, linked both ways through ZNOTEDATA and ZNOTE.
  int64_t pk = 2;
  for (const Note& n : data.notes) {
    ++pk;
    // Puts the creation date only in the column NoteCreationColumn names for this generation; the
    // other two creation columns get NULL, while ZMODIFICATIONDATE1 always carries it.
    auto when = [&](const char* column) {
      return created_column == column ? SqlValue(n.created) : SqlValue();
    };
    // A locked note keeps its title but gets a NULL snippet.
    note.Row({pk, 11, 1, n.title, n.locked ? SqlValue() : SqlValue(n.snippet),
              when("ZCREATIONDATE"), when("ZCREATIONDATE1"), when("ZCREATIONDATE3"), n.created,
              Guid(9, pk), n.locked, 2, 1, pk - 2});
    // ZDATA holds the gzip-compressed note body on a phone; the readers use the snippet only.
    note_data.Row({pk - 2, 17, 1, pk, nullptr});
  }
  return db.Finish();
}

int WriteWhatsAppDb(const std::filesystem::path& path, const WhatsAppData& data) {
  SqlWriter db;
  db.Create(path);
  db.ExecList(kChatStorage);
  {
    Inserter chat(db, "ZWACHATSESSION",
                  {"Z_PK", "Z_ENT", "Z_OPT", "ZARCHIVED", "ZHIDDEN", "ZREMOVED", "ZSESSIONTYPE",
                   "ZUNREADCOUNT", "ZMESSAGECOUNTER", "ZCONTACTJID", "ZPARTNERNAME"});
    for (const WaChat& c : data.chats) {
      // ZMESSAGECOUNTER is the number of messages whose chat equals this chat's key, found by
      // scanning all messages once per chat.
      int64_t count = std::count_if(data.messages.begin(), data.messages.end(),
                                    [&c](const WaMessage& m) { return m.chat == c.pk; });
      chat.Row({c.pk, 4, 1, 0, 0, 0, c.group ? 1 : 0, 0, count, c.contact_jid, c.partner_name});
    }
  }
  {
    Inserter member(db, "ZWAGROUPMEMBER",
                    {"Z_PK", "Z_ENT", "Z_OPT", "ZISACTIVE", "ZISADMIN", "ZCHATSESSION",
                     "ZCONTACTNAME", "ZMEMBERJID"});
    for (const WaMember& m : data.members) {
      member.Row({m.pk, 6, 1, 1, 0, m.chat, m.contact_name, m.member_jid});
    }
  }
  {
    Inserter message(db, "ZWAMESSAGE",
                     {"Z_PK", "Z_ENT", "Z_OPT", "ZISFROMME", "ZMESSAGESTATUS", "ZMESSAGETYPE",
                      "ZSORT", "ZCHATSESSION", "ZMEDIAITEM", "ZMESSAGEDATE", "ZSENTDATE",
                      "ZFROMJID", "ZPUSHNAME", "ZSTANZAID", "ZTEXT"});
    for (const WaMessage& m : data.messages) {
      // Z_PK also serves as ZSORT, so sort order follows the keys; status is 8 for own messages
      // and 6 otherwise, a media_item of 0 becomes NULL, and ZSENTDATE repeats the message date.
      message.Row({m.pk, 9, 1, m.is_from_me, m.is_from_me ? 8 : 6, m.message_type, m.pk, m.chat,
                   m.media_item == 0 ? SqlValue() : SqlValue(m.media_item), m.date, m.date,
                   m.from_jid, m.push_name, Guid(10, m.pk), m.text});
    }
  }
  {
    Inserter media(
        db, "ZWAMEDIAITEM",
        {"Z_PK", "Z_ENT", "Z_OPT", "ZFILESIZE", "ZMESSAGE", "ZMEDIALOCALPATH", "ZTITLE"});
    for (const WaMediaItem& m : data.media) {
      media.Row({m.pk, 8, 1, m.file_size, m.message, m.local_path, m.title});
    }
  }
  return db.Finish();
}

std::string WeChatTableName(const std::string& user_name) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Hashes the raw bytes with MD5 through OpenSSL; length receives the digest size, 16 for MD5.
  EVP_Digest(user_name.data(), user_name.size(), digest, &length, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "Chat_";
  // Each byte becomes two lower-case hex digits, high nibble first, so the name is "Chat_" plus 32
  // characters.
  for (unsigned int i = 0; i < length; ++i) {
    name += kHex[digest[i] >> 4];
    name += kHex[digest[i] & 0x0F];
  }
  return name;
}

int WriteWeChatDb(const std::filesystem::path& path, const WeChatStoreData& data) {
  SqlWriter db;
  BeginChatStore(db, path);
  db.Exec(
      "CREATE TABLE Friend (FriendID INTEGER PRIMARY KEY, UsrName TEXT, NickName TEXT, "
      "Uin INTEGER DEFAULT 0, Email TEXT, Mobile TEXT, Sex INTEGER DEFAULT 0, FullPY TEXT, "
      "ShortPY TEXT, Img TEXT, Type INTEGER DEFAULT 0, LastChatTime INTEGER DEFAULT 0, "
      "Draft TEXT);");
  {
    Inserter friends(db, "Friend", {"UsrName", "NickName", "Type"});
    // UsrName and NickName both take the user name, Type is 3, and FriendID is left to SQLite, so
    // friends get keys 1, 2, ... in list order.
    for (const WeChatFriendData& f : data.friends) friends.Row({f.user_name, f.user_name, 3});
  }
  for (const WeChatFriendData& f : data.friends) {
    const std::string table = WeChatTableName(f.user_name);
    // The name is built from data, so it goes through Quoted here just as in the DELETE statements
    // DeleteRows builds.
    db.Exec(("CREATE TABLE IF NOT EXISTS " + Quoted(table) +
             " (TableVer INTEGER DEFAULT 1, MesLocalID INTEGER PRIMARY KEY AUTOINCREMENT, "
             "MesSvrID INTEGER DEFAULT 0, CreateTime INTEGER DEFAULT 0, Message TEXT, "
             "Status INTEGER DEFAULT 0, ImgStatus INTEGER DEFAULT 0, Type INTEGER, Des INTEGER);")
                .c_str());
    Inserter message(
        db, table,
        {"MesLocalID", "MesSvrID", "CreateTime", "Message", "Status", "ImgStatus", "Type", "Des"});
    // MesLocalID is the INTEGER PRIMARY KEY and so the rowid; numbering from 1 in list order is
    // what DeleteRows relies on.
    int64_t rowid = 0;
    for (const ChatStoreMessage& m : f.messages) {
      ++rowid;
      // MesSvrID is derived from the rowid: rowid 1 gives 7000000000000007919, rowid 2 gives
      // 7000000000000015838. Status is 2 for own messages and 4 otherwise, and Des is 0 for own
      // messages.
      message.Row({rowid, 7000000000000000000 + rowid * 7919, m.unix_time, m.text,
                   m.from_me ? 2 : 4, 1, 1, m.from_me ? 0 : 1});
    }
  }
  // All friend tables are filled and committed before any row is deleted.
  StartDeleting(db);
  for (const WeChatFriendData& f : data.friends) {
    DeleteRows(db, WeChatTableName(f.user_name), f.messages);
  }
  return db.Finish();
}

int WriteQQDb(const std::filesystem::path& path, const QQStoreData& data) {
  SqlWriter db;
  BeginChatStore(db, path);
  db.Exec("CREATE TABLE tb_c2cTables (name TEXT);");
  {
    Inserter tables(db, "tb_c2cTables", {"name"});
    for (const QQConversationData& c : data.conversations) tables.Row({c.table_name});
  }
  // Columns 7 to 49 are the app's own bookkeeping; here they stay NULL or 0.
  std::string columns =
      "msgId INTEGER PRIMARY KEY, uin TEXT, time INTEGER, type INTEGER, flag INTEGER, "
      "read INTEGER, content TEXT";
  // Adds extra7 to extra49, 43 columns for 50 in all; a column whose number divides by 3 is
  // INTEGER DEFAULT 0 and the rest are TEXT, so extra7 is TEXT and extra9 INTEGER.
  for (int i = 7; i < 50; ++i) {
    columns += ", extra" + std::to_string(i) + (i % 3 == 0 ? " INTEGER DEFAULT 0" : " TEXT");
  }
  for (const QQConversationData& c : data.conversations) {
    db.Exec(("CREATE TABLE IF NOT EXISTS " + Quoted(c.table_name) + " (" + columns + ");").c_str());
    // Only the first seven columns are written; the extras stay at their defaults.
    Inserter message(db, c.table_name, {"msgId", "uin", "time", "type", "flag", "read", "content"});
    int64_t rowid = 0;
    for (const ChatStoreMessage& m : c.messages) {
      ++rowid;
      // msgId is the INTEGER PRIMARY KEY, so rowids 1, 2, ... match what DeleteRows deletes; flag
      // is 0 for own messages and 1 otherwise, type is 0 and read 1 on every row.
      message.Row({rowid, c.peer_uin, m.unix_time, 0, m.from_me ? 0 : 1, 1, m.text});
    }
  }
  StartDeleting(db);
  for (const QQConversationData& c : data.conversations) DeleteRows(db, c.table_name, c.messages);
  return db.Finish();
}

}  // namespace salvora::sample
