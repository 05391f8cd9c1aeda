/*
 * Inserts rows into a sample database and deletes them the way a phone does, recording the truth
 * of every deleted row. AddDeletedRows opens a RowDeleter on the file and picks a plan by database
 * kind. Each plan numbers its rows after the largest rowid already in the table and builds
 * PlannedItems, whose fates FateOf assigns, plus a few overwriter rows. RunPlan then inserts the
 * items, remembers the tracked rows and deletes them in a fixed order. Errors stay sticky in the
 * deleter, so a failed step turns later calls into no-ops, and Close reports the first failure.
 */
#include "support/internal/deleted_content.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>
#include <string>
#include <utility>

namespace salvora::sample {
namespace {

// Seconds from 1970-01-01 to 2001-01-01.
constexpr int64_t kAppleEpoch = 978307200;

// How many items each category deletes, and how: a few alone (freeblocks), a run long enough
// to empty whole pages, and a few alone whose space new rows take over.
constexpr int kAlone = 3;
constexpr int kInRange = 40;
constexpr int kOverwritten = 4;
// The number of new rows written into freed space after the deletions; RunPlan deletes them again
// as alone items, so they add truth rows but no live rows.
constexpr int kOverwriters = 2;

// One row to insert. Only tracked rows become truth entries; untracked rows (join rows, note data,
// the trash folder) are inserted and deleted alongside their item but never reported. rowid stays
// 0 when the insert fails.
struct PlannedRow {
  std::string table;
  std::vector<std::string> columns;
  std::vector<CellValue> values;
  std::string label;
  bool tracked = true;
  int64_t rowid = 0;  // known after the insert
};

// One deleted thing (a message, a contact with its phone numbers, ...) and its rows.
struct PlannedItem {
  // Overwriter items keep this default of kAlone, which is the fate RunPlan deletes them with and
  // the fate they are remembered with.
  DeletionFate fate = DeletionFate::kAlone;
  std::vector<PlannedRow> rows;
};

CellValue T(std::string s) { return CellValue::Text(std::move(s)); }
CellValue I(int64_t v) { return CellValue::Int(v); }
CellValue R(double v) { return CellValue::Real(v); }
CellValue N() { return CellValue::Null(); }

// `fmt` must take exactly one %lld; output longer than 95 characters is cut off by snprintf.
std::string Number(const char* fmt, long long n) {
  char text[96];
  std::snprintf(text, sizeof text, fmt, n);
  return text;
}

// Zero-pads `n` to 12 digits, so prefix "5A5A0000" with n 7 gives
// "5A5A0000-DE1E-4000-8000-000000000007"; rows with the same prefix differ only in their last
// digits.
std::string Guid(const char* prefix, int64_t n) {
  char text[48];
  std::snprintf(text, sizeof text, "%s-DE1E-4000-8000-%012lld", prefix, static_cast<long long>(n));
  return text;
}

// Words to lengthen the rows of a range, so that the run fills whole pages.
std::string Filler(int n, size_t length) {
  // The word index (n*7 + i*3) % 10 gives each n its own sequence: for n 10, i 0 picks "lorem" (70
  // % 10 = 0) and i 1 picks "parcel" (73 % 10 = 3).
  static const char* const kWords[] = {"lorem", "harbour", "tuesday", "parcel", "window",
                                       "orange", "meeting", "ticket", "garden", "station"};
  std::string out;
  // Each word is appended with a leading space until the length is reached, so the result starts
  // with a space and can run past `length` by up to one word.
  for (int i = 0; out.size() < length; ++i) {
    out += ' ';
    out += kWords[(n * 7 + i * 3) % 10];
  }
  return out;
}

// Writes `items` (in order: recently deleted, overwritten, alone, range), remembers every
// tracked row, deletes as each item's fate says, then inserts `overwriters` into the freed
// space, remembers them and deletes them one by one (so that no live row is added).
void RunPlan(RowDeleter& d, const std::string& category, std::vector<PlannedItem>& items,
             std::vector<PlannedItem>& overwriters, std::vector<DeletedRowTruth>& out) {
  // All inserts share one transaction. A failed insert leaves 0 as the row's rowid, and Remember
  // then finds no row and appends nothing.
  auto insert_all = [&d](std::vector<PlannedItem>& list) {
    d.Begin();
    for (PlannedItem& item : list) {
      for (PlannedRow& row : item.rows) row.rowid = d.Insert(row.table, row.columns, row.values);
    }
    // Every page reaches the file before any row goes: a page freed in the transaction that
    // wrote it would never be written, and its rows would be lost to the file.
    d.Commit();
  };
  // Must run after insert_all and before any deletion, because Remember reads the row as it is
  // stored in the file.
  auto remember_all = [&](const std::vector<PlannedItem>& list) {
    for (const PlannedItem& item : list) {
      for (const PlannedRow& row : item.rows) {
        if (row.tracked) d.Remember(category, row.table, row.rowid, item.fate, row.label, out);
      }
    }
  };
  // Deletes every row of the items whose fate matches, in one transaction. RunPlan uses it for
  // kAlone, then for kOverwritten, and finally for the overwriters, which all carry kAlone.
  auto delete_alone = [&d](const std::vector<PlannedItem>& list, DeletionFate fate) {
    d.Begin();
    for (const PlannedItem& item : list) {
      if (item.fate != fate) continue;
      for (const PlannedRow& row : item.rows) d.DeleteOne(row.table, row.rowid);
    }
    d.Commit();
  };
  insert_all(items);
  remember_all(items);
  // Alone rows go first, each in its own DELETE, so each freed cell becomes a freeblock before the
  // range empties pages.
  delete_alone(items, DeletionFate::kAlone);
  // For each table, the smallest and largest rowid among range items. Range items are the last
  // items each plan inserts, so their rows sit at the end of each table's rowid sequence.
  std::map<std::string, std::pair<int64_t, int64_t>> ranges;
  for (const PlannedItem& item : items) {
    if (item.fate != DeletionFate::kInRange) continue;
    for (const PlannedRow& row : item.rows) {
      auto [it, added] = ranges.emplace(row.table, std::make_pair(row.rowid, row.rowid));
      if (!added) {
        it->second.first = std::min(it->second.first, row.rowid);
        it->second.second = std::max(it->second.second, row.rowid);
      }
    }
  }
  // One DELETE per table over its whole span, committed together, so the emptied pages go to the
  // free list.
  d.Begin();
  for (const auto& [table, range] : ranges) d.DeleteRange(table, range.first, range.second);
  d.Commit();
  // Overwritten items are deleted only now, after the range, so that their freed space is where
  // the overwriters' inserts are placed.
  delete_alone(items, DeletionFate::kOverwritten);
  if (overwriters.empty()) return;
  // Overwriters go into the freed space in their own committed transaction, are remembered as
  // alone rows, and are then deleted, so the database gains no live row.
  insert_all(overwriters);
  remember_all(overwriters);
  delete_alone(overwriters, DeletionFate::kAlone);
}

// The fate of the n-th deleted item (from 0). The rows whose space new rows take come first:
// with the highest addresses on the page they share with the last live rows, they are where
// the new rows are allocated once the range has emptied the pages after it (a freeblock is
// used from its end). The range comes last and empties whole pages.
DeletionFate FateOf(int n) {
  // kPlanned is 47: items 0 to 3 are overwritten, 4 to 6 are alone, and 7 to 46 form the range.
  if (n < kOverwritten) return DeletionFate::kOverwritten;
  if (n < kOverwritten + kAlone) return DeletionFate::kAlone;
  return DeletionFate::kInRange;
}
constexpr int kPlanned = kAlone + kInRange + kOverwritten;

// Plans pre-increment the result before each insert, so the first new row is one past both the
// table's largest rowid and `at_least`.
int64_t Max(RowDeleter& d, const char* table, int64_t at_least = 0) {
  return std::max(d.MaxRowid(table), at_least);
}

// ---- messages ----

void MessagesPlan(RowDeleter& d, const SampleOptions& o, const Content& c,
                  std::vector<DeletedRowTruth>& out) {
  // One-to-one chats by handle: a deleted message keeps its conversation through them.
  std::vector<std::pair<int64_t, int64_t>> handle_chats;  // handle, chat (0: none)
  // A handle maps to a chat only when a non-group chat has that handle as its only member;
  // otherwise 0 is stored and no chat join row is written for it.
  for (const SmsHandle& h : c.messages.handles) {
    int64_t chat = 0;
    for (const SmsChat& ch : c.messages.chats) {
      if (!ch.group && ch.handle_rowids.size() == 1 && ch.handle_rowids[0] == h.rowid) {
        chat = ch.rowid;
        break;
      }
    }
    handle_chats.emplace_back(h.rowid, chat);
  }
  int64_t live_max = 0;
  for (const SmsMessage& m : c.messages.messages) live_max = std::max(live_max, m.rowid);
  // Starts past both the file's largest message rowid and the largest rowid in the content, so
  // planned messages do not reuse a live message's rowid.
  int64_t rowid = Max(d, "message", live_max);
  int64_t handle_rowid = Max(d, "handle");
  for (const SmsHandle& h : c.messages.handles) handle_rowid = std::max(handle_rowid, h.rowid);

  // The same list serves every generation, because Insert leaves out the columns a table lacks
  // together with their values.
  const std::vector<std::string> columns = {
      "ROWID",     "guid",        "text",      "handle_id", "service",
      "account",   "date",        "date_read", "date_delivered",
      "is_delivered", "is_finished", "is_from_me", "is_read", "is_sent",
      "cache_has_attachments"};
  // The date is `minutes_ago` minutes before the sample base time, in the generation's SMS date
  // form. A message from me gets date_read 0, is_read 0 and is_sent 1; a received one is the
  // reverse.
  auto message = [&](int64_t id, std::optional<std::string> text, int64_t handle, bool from_me,
                     int64_t minutes_ago) {
    const int64_t date = SmsDate(o.generation, kSampleBaseTime - minutes_ago * 60);
    PlannedRow row;
    row.table = "message";
    row.columns = columns;
    row.values = {I(id),  T(Guid("5A5A0000", id)), text ? T(*text) : N(), I(handle), T("SMS"),
                  T("e:"), I(date), I(from_me ? 0 : date), I(date), I(1), I(1), I(from_me),
                  I(!from_me), I(from_me), I(0)};
    row.label = text.value_or("");
    return row;
  };
  // Join rows are untracked: they are deleted along with their item but not reported as truth.
  auto join = [](const char* table, std::vector<std::string> names,
                 std::vector<CellValue> values) {
    PlannedRow row;
    row.table = table;
    row.columns = std::move(names);
    row.values = std::move(values);
    row.tracked = false;
    return row;
  };

  std::vector<PlannedItem> items;
  if (o.generation >= 17) {
    // The "Recently Deleted" of iOS 16 and later: the message row stays, its chat join is
    // replaced by a row of chat_recoverable_message_join; the second keeps its text only in
    // recoverable_message_part.
    d.Exec(
        "CREATE TABLE IF NOT EXISTS chat_recoverable_message_join (chat_id INTEGER REFERENCES "
        "chat (ROWID) ON DELETE CASCADE, message_id INTEGER REFERENCES message (ROWID) ON "
        "DELETE CASCADE, delete_date INTEGER, ck_sync_state INTEGER DEFAULT 0, PRIMARY KEY "
        "(chat_id, message_id), CHECK (delete_date != 0));");
    d.Exec(
        "CREATE TABLE IF NOT EXISTS recoverable_message_part (chat_id INTEGER REFERENCES chat "
        "(ROWID) ON DELETE CASCADE, message_id INTEGER REFERENCES message (ROWID) ON DELETE "
        "CASCADE, part_index INTEGER, delete_date INTEGER, part_text BLOB NOT NULL, "
        "ck_sync_state INTEGER DEFAULT 0, PRIMARY KEY (chat_id, message_id, part_index), CHECK "
        "(delete_date != 0));");
    // At most two items, and only when there are handles. Item 1 keeps its text in the message
    // row; item 2 is from me with a NULL text, so its label must be set from `text` after the
    // call.
    for (int n = 1; n <= 2 && !handle_chats.empty(); ++n) {
      const auto [handle, chat] = handle_chats[static_cast<size_t>(n) % handle_chats.size()];
      const std::string text = Number("Recently deleted message %lld", n);
      PlannedItem item;
      item.fate = DeletionFate::kRecentlyDeleted;
      PlannedRow row = message(++rowid, n == 1 ? std::optional(text) : std::nullopt, handle,
                               n == 2, 90 + n);
      row.label = text;
      item.rows.push_back(std::move(row));
      // 600 − n seconds before the base time, so item 1 is stamped 599 s and item 2 598 s before
      // it.
      const int64_t deleted_at = SmsDate(o.generation, kSampleBaseTime - 600 + n);
      item.rows.push_back(join("chat_recoverable_message_join",
                               {"chat_id", "message_id", "delete_date", "ck_sync_state"},
                               {I(chat), I(rowid), I(deleted_at), I(0)}));
      item.rows.push_back(join("recoverable_message_part",
                               {"chat_id", "message_id", "part_index", "delete_date",
                                "part_text", "ck_sync_state"},
                               {I(chat), I(rowid), I(0), I(deleted_at), CellValue::Blob(text),
                                I(0)}));
      items.push_back(std::move(item));
    }
  }
  for (int n = 0; n < kPlanned; ++n) {
    PlannedItem item;
    item.fate = FateOf(n);
    std::string text = Number("Deleted message %lld", n + 1);
    // Range texts gain at least 160 filler characters so that 40 of them fill whole pages.
    if (item.fate == DeletionFate::kInRange) text += ":" + Filler(n, 160);
    // Item 4 is the first alone item; its message points to a new handle row, which is deleted in
    // the same item.
    if (n == kOverwritten) {
      // Its handle goes too: the conversation is no longer known.
      PlannedRow handle;
      handle.table = "handle";
      handle.columns = {"ROWID", "id", "country", "service"};
      handle.values = {I(++handle_rowid), T("+15550199901"), T("us"), T("SMS")};
      handle.label = "+15550199901";
      item.rows.push_back(message(++rowid, text, handle_rowid, false, 300 - n));
      item.rows.push_back(std::move(handle));
    } else {
      int64_t handle = 0;
      int64_t chat = 0;
      if (!handle_chats.empty()) {
        std::tie(handle, chat) = handle_chats[static_cast<size_t>(n) % handle_chats.size()];
      }
      // Every third message (n % 3 == 2) is from me; each message is dated 300 − n minutes before
      // the base time.
      item.rows.push_back(message(++rowid, text, handle, n % 3 == 2, 300 - n));
      if (chat != 0) {
        const int64_t date = SmsDate(o.generation, kSampleBaseTime - (300 - n) * 60);
        item.rows.push_back(join("chat_message_join", {"chat_id", "message_id", "message_date"},
                                 {I(chat), I(rowid), I(date)}));
      }
    }
    items.push_back(std::move(item));
  }
  std::vector<PlannedItem> overwriters;
  // Each overwriter is a reply from me to the first handle (0 when there is none), dated 5 minutes
  // back.
  for (int n = 0; n < kOverwriters; ++n) {
    PlannedItem item;
    const int64_t handle = handle_chats.empty() ? 0 : handle_chats[0].first;
    item.rows.push_back(message(++rowid, Number("Deleted reply %lld", n + 1), handle, true, 5));
    overwriters.push_back(std::move(item));
  }
  RunPlan(d, "messages", items, overwriters, out);
}

// ---- contacts ----

void ContactsPlan(RowDeleter& d, std::vector<DeletedRowTruth>& out) {
  static const char* const kFirst[] = {"Dana", "Eli", "Fay", "Gus", "Hana", "Ivo", "Jas"};
  int64_t person = Max(d, "ABPerson");
  int64_t uid = Max(d, "ABMultiValue");
  auto build = [&](int n, DeletionFate fate) {
    PlannedItem item;
    item.fate = fate;
    // The first contact deleted alone is "Dana Deleted".
    const std::string first = kFirst[(n + 7 - kOverwritten) % 7];
    const std::string last = n == kOverwritten ? "Deleted" : Number("Deleted %lld", n + 1);
    PlannedRow p;
    p.table = "ABPerson";
    p.columns = {"ROWID",      "First",            "Last",    "Organization", "Note", "Kind",
                 "CreationDate", "ModificationDate", "StoreID", "guid"};
    ++person;
    p.values = {I(person),
                T(first),
                T(last),
                n % 4 == 3 ? T("Gone Ltd") : N(),
                fate == DeletionFate::kInRange ? T("Met at" + Filler(n, 120)) : N(),
                I(0),
                I(600000000 + n),
                I(600000000 + n),
                I(0),
                T(Guid("ABABABAB", person))};
    p.label = first + " " + last;
    item.rows.push_back(std::move(p));
    // Each multi-value gets the next UID, and `record_id` ties it to the person just inserted.
    auto multi = [&](int property, int identifier, int label, const std::string& value) {
      PlannedRow m;
      m.table = "ABMultiValue";
      m.columns = {"UID", "record_id", "property", "identifier", "label", "value", "guid"};
      ++uid;
      m.values = {I(uid),   I(person), I(property), I(identifier),
                  I(label), T(value),  T(Guid("CDCDCDCD", uid))};
      m.label = value;
      item.rows.push_back(std::move(m));
    };
    // ABMultiValue properties: 3 phone, 4 e-mail.
    multi(3, 0, 1, Number("+1555019%04lld", 1000 + n));
    // Even-numbered contacts also get an e-mail address, so their items hold three rows.
    if (n % 2 == 0) multi(4, 1, 2, Number("deleted%lld@example.com", n + 1));
    return item;
  };
  std::vector<PlannedItem> items;
  for (int n = 0; n < kPlanned; ++n) items.push_back(build(n, FateOf(n)));
  std::vector<PlannedItem> overwriters;
  // `{}` value-initialises the fate to kAlone, the first enumerator.
  for (int n = 0; n < kOverwriters; ++n) overwriters.push_back(build(kPlanned + n, {}));
  RunPlan(d, "contacts", items, overwriters, out);
}

// ---- calls ----

void CallsPlan(RowDeleter& d, std::vector<DeletedRowTruth>& out) {
  int64_t pk = Max(d, "ZCALLRECORD");
  auto build = [&](int n, DeletionFate fate) {
    PlannedItem item;
    item.fate = fate;
    PlannedRow r;
    r.table = "ZCALLRECORD";
    r.columns = {"Z_PK",    "Z_ENT",     "Z_OPT",    "ZANSWERED",         "ZCALLTYPE",
                 "ZORIGINATED", "ZREAD", "ZDATE",    "ZDURATION",         "ZADDRESS",
                 "ZISO_COUNTRY_CODE", "ZUNIQUE_ID", "ZHANDLE_TYPE", "ZSERVICE_PROVIDER",
                 "ZCALL_CATEGORY"};
    ++pk;
    const std::string address = Number("+1555019%04lld", 2000 + n);
    // ZDATE is in seconds since 2001 (the Unix base time minus kAppleEpoch), two hours earlier and
    // a further n × 977 s back. ZDURATION is 0 for every fifth call, otherwise 30.5 + n, e.g. 33.5
    // for n 3.
    r.values = {I(pk),
                I(2),
                I(1),
                I(n % 3 != 0),
                I(1),
                I(n % 2),
                I(1),
                R(static_cast<double>(kSampleBaseTime - kAppleEpoch - 7200 - n * 977)),
                R(n % 5 == 0 ? 0.0 : 30.5 + n),
                T(address),
                T("us"),
                T(Guid("CA11CA11", pk)),
                I(2),
                T("com.apple.Telephony"),
                I(1)};
    r.label = address;
    item.rows.push_back(std::move(r));
    return item;
  };
  std::vector<PlannedItem> items;
  for (int n = 0; n < kPlanned; ++n) items.push_back(build(n, FateOf(n)));
  std::vector<PlannedItem> overwriters;
  for (int n = 0; n < kOverwriters; ++n) overwriters.push_back(build(kPlanned + n, {}));
  RunPlan(d, "calls", items, overwriters, out);
}

// ---- notes ----

void OlderNotesPlan(RowDeleter& d, std::vector<DeletedRowTruth>& out) {
  // One counter numbers both tables, starting past either maximum, so a note and its body share a
  // Z_PK; ZBODY and ZOWNER rely on this to refer to each other.
  int64_t pk = std::max(Max(d, "ZNOTE"), Max(d, "ZNOTEBODY"));
  auto build = [&](int n, DeletionFate fate) {
    PlannedItem item;
    item.fate = fate;
    ++pk;
    const std::string title = Number("Deleted note %lld", n + 1);
    // n + 3 days before the base time; the +0.25 and +60.5 below keep the dates non-integral, so
    // the REAL columns store them as reals.
    const double created = static_cast<double>(kSampleBaseTime - kAppleEpoch - 86400 * (n + 3));
    PlannedRow note;
    note.table = "ZNOTE";
    note.columns = {"Z_PK",       "Z_ENT",  "Z_OPT",         "ZCONTAINSCJK",      "ZCONTENTTYPE",
                    "ZDELETEDFLAG", "ZINTEGERID", "ZBODY", "ZSTORE", "ZCREATIONDATE",
                    "ZMODIFICATIONDATE", "ZGUID", "ZSUMMARY", "ZTITLE"};
    note.values = {I(pk), I(1), I(1), I(0), I(0), I(0), I(pk), I(pk), I(1), R(created + 0.25),
                   R(created + 60.5), T(Guid("0707E000", pk)), T(title + " summary"), T(title)};
    note.label = title;
    PlannedRow body;
    body.table = "ZNOTEBODY";
    body.columns = {"Z_PK", "Z_ENT", "Z_OPT", "ZOWNER", "ZCONTENT"};
    std::string html = "<div>" + title + " body";
    // Only range bodies get filler text, at least 200 characters.
    if (fate == DeletionFate::kInRange) html += Filler(n, 200);
    html += "</div>";
    body.values = {I(pk), I(2), I(1), I(pk), T(html)};
    body.label = title;
    item.rows.push_back(std::move(note));
    item.rows.push_back(std::move(body));
    return item;
  };
  std::vector<PlannedItem> items;
  for (int n = 0; n < kPlanned; ++n) items.push_back(build(n, FateOf(n)));
  std::vector<PlannedItem> overwriters;
  for (int n = 0; n < kOverwriters; ++n) overwriters.push_back(build(kPlanned + n, {}));
  RunPlan(d, "notes", items, overwriters, out);
}

void NewerNotesPlan(RowDeleter& d, const SampleOptions& o, std::vector<DeletedRowTruth>& out) {
  int64_t pk = Max(d, "ZICCLOUDSYNCINGOBJECT");
  int64_t data_pk = Max(d, "ZICNOTEDATA");
  // Which creation-date column the generation uses; `when` fills only that one and leaves the
  // other two NULL.
  const std::string created_column = NoteCreationColumn(o.generation);
  auto note = [&](const std::string& title, const std::string& snippet, int64_t folder,
                  bool marked, int n) {
    ++pk;
    ++data_pk;
    const double created = static_cast<double>(kSampleBaseTime - kAppleEpoch - 86400 * (n + 3));
    auto when = [&](const char* column) { return created_column == column ? R(created) : N(); };
    PlannedRow row;
    row.table = "ZICCLOUDSYNCINGOBJECT";
    row.columns = {"Z_PK",          "Z_ENT",          "Z_OPT",          "ZTITLE1",
                   "ZSNIPPET",      "ZCREATIONDATE",  "ZCREATIONDATE1", "ZCREATIONDATE3",
                   "ZMODIFICATIONDATE1", "ZIDENTIFIER", "ZISPASSWORDPROTECTED", "ZFOLDER",
                   "ZACCOUNT2",     "ZNOTEDATA",      "ZMARKEDFORDELETION"};
    row.values = {I(pk),
                  I(11),
                  I(1),
                  T(title),
                  T(snippet),
                  when("ZCREATIONDATE"),
                  when("ZCREATIONDATE1"),
                  when("ZCREATIONDATE3"),
                  R(created + 120.5),
                  T(Guid("0707F000", pk)),
                  I(0),
                  I(folder),
                  I(1),
                  I(data_pk),
                  I(marked)};
    row.label = title;
    PlannedRow data;
    data.table = "ZICNOTEDATA";
    data.columns = {"Z_PK", "Z_ENT", "Z_OPT", "ZNOTE", "ZDATA"};
    // Untracked: the data row is inserted and deleted with its note but never reported.
    data.values = {I(data_pk), I(17), I(1), I(pk), N()};
    data.tracked = false;
    return std::vector<PlannedRow>{std::move(row), std::move(data)};
  };
  std::vector<PlannedItem> items;
  {
    // The "Recently Deleted" folder (ZFOLDERTYPE 1) with two notes, and a note of the default
    // folder (Z_PK 2) marked for deletion: live rows the phone counts as deleted.
    PlannedItem folder;
    folder.fate = DeletionFate::kRecentlyDeleted;
    PlannedRow row;
    row.table = "ZICCLOUDSYNCINGOBJECT";
    row.columns = {"Z_PK", "Z_ENT", "Z_OPT", "ZTITLE2", "ZFOLDERTYPE", "ZIDENTIFIER", "ZOWNER"};
    // The folder's pk is taken before the three notes below are numbered, so their ZFOLDER can
    // point to it.
    const int64_t trash = ++pk;
    row.values = {I(trash), I(14), I(1), T("Recently Deleted"), I(1),
                  T("TrashFolder-LocalAccount"), I(1)};
    row.tracked = false;
    folder.rows.push_back(std::move(row));
    items.push_back(std::move(folder));
    for (int n = 1; n <= 3; ++n) {
      PlannedItem item;
      item.fate = DeletionFate::kRecentlyDeleted;
      const std::string title =
          n <= 2 ? Number("Recently deleted note %lld", n) : std::string("Note marked for deletion");
      // Notes 1 and 2 go into the trash folder; note 3 stays in folder 2 with ZMARKEDFORDELETION
      // set.
      item.rows = note(title, title + " text", n <= 2 ? trash : 2, n == 3, n);
      items.push_back(std::move(item));
    }
  }
  for (int n = 0; n < kPlanned; ++n) {
    PlannedItem item;
    item.fate = FateOf(n);
    const std::string title = Number("Deleted note %lld", n + 1);
    std::string snippet = title + " text";
    if (item.fate == DeletionFate::kInRange) snippet += Filler(n, 200);
    item.rows = note(title, snippet, 2, false, n);
    items.push_back(std::move(item));
  }
  std::vector<PlannedItem> overwriters;
  for (int n = 0; n < kOverwriters; ++n) {
    PlannedItem item;
    const std::string title = Number("Deleted note %lld", kPlanned + n + 1);
    item.rows = note(title, title + " text", 2, false, kPlanned + n);
    overwriters.push_back(std::move(item));
  }
  RunPlan(d, "notes", items, overwriters, out);
}

// ---- WhatsApp ----

void WhatsAppPlan(RowDeleter& d, const Content& c, std::vector<DeletedRowTruth>& out) {
  int64_t pk = Max(d, "ZWAMESSAGE");
  auto build = [&](int n, DeletionFate fate, std::optional<std::string> text, int type) {
    PlannedItem item;
    item.fate = fate;
    ++pk;
    // n picks the chat modulo the chat count; with no chats, ZCHATSESSION is 0 and ZFROMJID stays
    // NULL.
    const WaChat* chat =
        c.whatsapp.chats.empty() ? nullptr
                                 : &c.whatsapp.chats[static_cast<size_t>(n) % c.whatsapp.chats.size()];
    const bool from_me = n % 3 == 1;
    // n + 2 hours before the base time plus (n % 4) quarter seconds, e.g. +0.75 for n 3, so that
    // some dates are not integral.
    const double date =
        static_cast<double>(kSampleBaseTime - kAppleEpoch - 3600 * (n + 2)) + (n % 4) * 0.25;
    PlannedRow row;
    row.table = "ZWAMESSAGE";
    row.columns = {"Z_PK",         "Z_ENT",   "Z_OPT",        "ZISFROMME", "ZMESSAGESTATUS",
                   "ZMESSAGETYPE", "ZSORT",   "ZCHATSESSION", "ZMEDIAITEM", "ZMESSAGEDATE",
                   "ZSENTDATE",    "ZFROMJID", "ZPUSHNAME",   "ZSTANZAID", "ZTEXT"};
    // ZFROMJID is set only for a received message in a chat that has a contact jid. ZMESSAGESTATUS
    // is 8 for sent and 6 for received.
    const bool incoming = !from_me && chat != nullptr && chat->contact_jid;
    row.values = {I(pk),
                  I(9),
                  I(1),
                  I(from_me),
                  I(from_me ? 8 : 6),
                  I(type),
                  I(pk),
                  I(chat != nullptr ? chat->pk : 0),
                  N(),
                  R(date),
                  R(date),
                  incoming ? T(*chat->contact_jid) : N(),
                  N(),
                  T(Guid("3A3A3A3A", pk)),
                  text ? T(*text) : N()};
    // A message with no text is labelled with the phone's placeholder line.
    row.label = text.value_or("This message was deleted");
    item.rows.push_back(std::move(row));
    return item;
  };
  std::vector<PlannedItem> items;
  // Deleted for everyone: the row stays with type 14 and no text.
  items.push_back(build(0, DeletionFate::kRecentlyDeleted, std::nullopt, 14));
  for (int n = 0; n < kPlanned; ++n) {
    const DeletionFate fate = FateOf(n);
    std::string text = Number("Deleted WhatsApp message %lld", n + 1);
    if (fate == DeletionFate::kInRange) text += ":" + Filler(n, 160);
    items.push_back(build(n, fate, text, 0));
  }
  std::vector<PlannedItem> overwriters;
  for (int n = 0; n < kOverwriters; ++n) {
    overwriters.push_back(build(kPlanned + n, DeletionFate::kAlone,
                                Number("Deleted WhatsApp message %lld", kPlanned + n + 1), 0));
  }
  RunPlan(d, "whatsapp", items, overwriters, out);
}

}  // namespace

// Exactly one of the two notes kinds takes rows for a given content, chosen by has_older_notes;
// kinds not listed take none.
bool TakesDeletedRows(DatabaseKind kind, const Content& content) {
  switch (kind) {
    case DatabaseKind::kMessages:
    case DatabaseKind::kAddressBook:
    case DatabaseKind::kCurrentCalls:
    case DatabaseKind::kWhatsApp:
      return true;
    case DatabaseKind::kOlderNotes:
      return content.has_older_notes;
    case DatabaseKind::kNewerNotes:
      return !content.has_older_notes;
    default:
      return false;
  }
}

// Returns 0 without opening the file when the kind takes no rows. Otherwise it returns Close's
// code: 0, or SQLite's code of the first failure during the plan.
int AddDeletedRows(DatabaseKind kind, const std::filesystem::path& path,
                   const SampleOptions& options, const Content& content,
                   std::vector<DeletedRowTruth>& out) {
  if (!TakesDeletedRows(kind, content)) return 0;
  RowDeleter d;
  d.Open(path);
  switch (kind) {
    case DatabaseKind::kMessages:
      MessagesPlan(d, options, content, out);
      break;
    case DatabaseKind::kAddressBook:
      ContactsPlan(d, out);
      break;
    case DatabaseKind::kCurrentCalls:
      CallsPlan(d, out);
      break;
    case DatabaseKind::kOlderNotes:
      OlderNotesPlan(d, out);
      break;
    case DatabaseKind::kNewerNotes:
      NewerNotesPlan(d, options, out);
      break;
    case DatabaseKind::kWhatsApp:
      WhatsAppPlan(d, content, out);
      break;
    default:
      break;
  }
  return d.Close();
}

}  // namespace salvora::sample
