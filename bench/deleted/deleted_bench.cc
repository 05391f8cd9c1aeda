// deleted-bench: how much of what deletion leaves in the phone's databases the schema carver
// gets back, against a ground truth, and how fast.
//
//   deleted-bench [--rows N ...] [--generation G] [--seed N] [--keep DIR] [--show N]
//   deleted-bench --scan DIR [--runs N]
//
// Per run (default: 3,000 rows per table, then a large run of 100,000; each --rows N gives
// one run of its own), five databases are written with the sample builder's real schemas
// (sms.db, the address book, the current call history, the newer notes store, WhatsApp's
// ChatStorage.sqlite) and N rows in the category's main table (messages in chats, people with
// phone numbers and e-mails, calls, notes, WhatsApp messages). Then, with secure delete off
// and as a phone edits and deletes: about 5 % of the rows edited (they grow and move, leaving
// their older version behind), about 8 % of the rows deleted one by one (scattered; freeblocks), about 8 %
// as rowid runs of 40 to 200 (whole pages to the free list), the last 3 % one by one followed
// by new rows (2 % of N) that take their space. Dependent rows go with their row
// (chat_message_join, ABMultiValue, ZICNOTEDATA). Before each row goes it is remembered as
// SQLite stores it; afterwards the file tells which deleted rows survive byte for byte
// (support/deleted_rows.h): that count is the ceiling.
//
// Then SchemaCarver carves every table of interest (deleted rows only) and the bench prints
// per table: rows deleted, the ceiling, deleted rows recovered with all their columns (of the
// ceiling, in %), partial rows of deleted ones (a carved row that is a deleted row by its
// rowid or a text only that row holds, such as its guid, but not with all its values), live
// rows reported as deleted (a carved row with all the values of a live row: a stale copy),
// older versions of live rows (a carved row that is a live row by its rowid or guid, with the
// values the row had before an edit), garbage (a carved row that is no row at all: % of the carved
// rows) and MB/s (the file's size over the time of opening and carving). A carved row is
// recovered when its rowid (where it survived) and every value are the row's; an integer and
// a real of the same value are equal. --show N prints, per table,
// up to N missed rows and N garbage rows. With --keep DIR the databases stay in DIR/<rows>/
// with their truth as JSON beside them (<category>.truth.json).
//
// --scan DIR: wall time of `salvora-cli scan DIR` with recovery on and with --no-deleted, best
// of --runs (default 3), and their ratio. When DIR does not exist, the large preset with
// deleted rows is written there first.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

#include "../process_figures.h"
#include "sqlite_recover/schema_carver.h"
#include "support/deleted_rows.h"
#include "support/sample_backup.h"
#include "support/sample_databases.h"

namespace {

namespace fs = std::filesystem;
using salvora::SchemaCarver;
using salvora::bench::WallSeconds;
using salvora::sample::CellValue;
using salvora::sample::DeletedRowTruth;
using salvora::sample::DeletionFate;
using salvora::sample::RowDeleter;

constexpr int64_t kBaseTime = salvora::sample::kSampleBaseTime;
constexpr int64_t kAppleEpoch = 978307200;

// ---- live content -----------------------------------------------------------------------

const char* const kWords[] = {"meet",   "later",  "tonight", "coffee", "train",  "sorry",
                              "thanks", "photo",  "call",    "home",   "office", "dinner",
                              "ok",     "maybe",  "tomorrow", "weekend", "ticket", "rain",
                              "😀",     "Zoë",    "straße",  "привет", "かな",   "done"};

std::string Sentence(std::mt19937_64& rng, int index, int max_words) {
  std::string out;
  const int words = 1 + static_cast<int>(rng() % static_cast<uint64_t>(max_words));
  for (int i = 0; i < words; ++i) {
    if (!out.empty()) out += ' ';
    out += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
  }
  // Every text is unique, so that a carved row names the row it came from.
  return out + " #" + std::to_string(index);
}

std::string Phone(int n) {
  char text[24];
  std::snprintf(text, sizeof text, "+1555%07d", 1000000 + n);
  return text;
}

// ---- one category -------------------------------------------------------------------------

struct Dependent {
  const char* table;
  const char* column;  // the main row's rowid
  bool tracked;        // carved and measured too
};

struct Category {
  const char* name;
  const char* main_table;
  std::vector<Dependent> dependents;
  const char* update;  // SET clause of the edits made to live rows before the deletions
  fs::path db;
  int64_t first = 1;  // main rowids of the live rows written
  int64_t last = 0;
};

std::vector<int64_t> Rowids(sqlite3* db, const std::string& sql) {
  std::vector<int64_t> out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) out.push_back(sqlite3_column_int64(st, 0));
  }
  sqlite3_finalize(st);
  return out;
}

// The dependent rows of each main row, by table: looked up once, since the real schemas
// have no index on the referencing columns.
using Dependents = std::map<std::string, std::unordered_multimap<int64_t, int64_t>>;

Dependents ReadDependents(sqlite3* db, const Category& c) {
  Dependents out;
  for (const Dependent& dep : c.dependents) {
    auto& map = out[dep.table];
    sqlite3_stmt* st = nullptr;
    const std::string sql =
        std::string("SELECT ") + dep.column + ", rowid FROM \"" + dep.table + "\"";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        map.emplace(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1));
      }
    }
    sqlite3_finalize(st);
  }
  return out;
}

// Remembers and deletes the main rows [first, last] with their dependent rows: one statement
// per table (a range), or one per row when `alone`.
void DeleteMain(RowDeleter& d, const Category& c, const Dependents& dependents, int64_t first,
                int64_t last, bool alone, DeletionFate fate, std::vector<DeletedRowTruth>& truth) {
  for (int64_t id = first; id <= last; ++id) d.Remember(c.name, c.main_table, id, fate, "", truth);
  for (const Dependent& dep : c.dependents) {
    const auto& map = dependents.at(dep.table);
    std::vector<int64_t> ids;
    for (int64_t id = first; id <= last; ++id) {
      auto [a, b] = map.equal_range(id);
      for (auto it = a; it != b; ++it) ids.push_back(it->second);
    }
    std::sort(ids.begin(), ids.end());
    if (dep.tracked) {
      for (int64_t id : ids) d.Remember(c.name, dep.table, id, fate, "", truth);
    }
    if (alone) {
      for (int64_t id : ids) d.DeleteOne(dep.table, id);
    } else if (!ids.empty()) {
      std::string list;
      for (int64_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
      d.DeleteWhere(dep.table, "rowid IN (" + list + ")");
    }
  }
  if (alone) {
    for (int64_t id = first; id <= last; ++id) d.DeleteOne(c.main_table, id);
  } else {
    d.DeleteRange(c.main_table, first, last);
  }
}

// Writes the live rows with the builder's writer: `rows` main rows, or `rows + extra` for
// the copy the later rows come from.
int WriteCategory(const std::string& name, const fs::path& path, int generation, int rows,
                  uint64_t seed) {
  std::mt19937_64 rng(seed);
  using namespace salvora::sample;
  if (name == "messages") {
    MessagesData data;
    const int handles = 60;
    for (int h = 1; h <= handles; ++h) {
      data.handles.push_back({h, Phone(h), "SMS"});
      data.chats.push_back({h, Phone(h), std::nullopt, false, {h}});
    }
    for (int i = 1; i <= rows; ++i) {
      SmsMessage m;
      m.rowid = i;
      m.text = Sentence(rng, i, rng() % 10 == 0 ? 120 : 14);
      m.handle_id = 1 + static_cast<int64_t>(rng() % handles);
      m.is_from_me = rng() % 2 == 0;
      m.date = SmsDate(generation, kBaseTime - (rows - i) * 97LL);
      m.chat_rowids = {m.handle_id};
      data.messages.push_back(std::move(m));
    }
    return WriteMessagesDb(path, generation, data);
  }
  if (name == "contacts") {
    AddressBookData data;
    static const char* const kFirst[] = {"Anna", "Bo", "Chen", "Dario", "Eva", "Farid", "Greta"};
    for (int i = 1; i <= rows; ++i) {
      Person p;
      p.rowid = i;
      p.first = std::string(kFirst[rng() % 7]);
      p.last = "Person" + std::to_string(i);
      if (rng() % 4 == 0) p.organization = "Company " + std::to_string(i);
      const std::string phone = Phone(100000 + i);
      p.phones = {phone};
      if (rng() % 3 == 0) p.phones.push_back(Phone(500000 + i));
      p.phone_text = PhoneSpellings(phone);
      if (rng() % 2 == 0) p.email = "person" + std::to_string(i) + "@example.com";
      data.people.push_back(std::move(p));
    }
    return WriteAddressBookDb(path, generation, DefaultAddressBookLayout(generation), data);
  }
  if (name == "calls") {
    CallHistoryData data;
    for (int i = 1; i <= rows; ++i) {
      Call call;
      call.rowid = i;
      call.address = Phone(static_cast<int>(rng() % 3000));
      call.unix_date = kBaseTime - (rows - i) * 311LL;
      call.duration = static_cast<double>(rng() % 4000) / (rng() % 2 == 0 ? 1.0 : 10.0);
      call.answered = rng() % 3 != 0;
      call.originated = rng() % 2 == 0;
      data.calls.push_back(call);
    }
    return WriteCallHistoryDb(path, generation, CallStore::kCurrent, data);
  }
  if (name == "notes") {
    NotesData data;
    for (int i = 1; i <= rows; ++i) {
      Note n;
      n.rowid = i;
      n.title = "Note " + std::to_string(i) + " " + Sentence(rng, i, 4);
      n.snippet = Sentence(rng, i, rng() % 5 == 0 ? 90 : 20);
      n.created = static_cast<double>(kBaseTime - kAppleEpoch - (rows - i) * 3600LL) +
                  static_cast<double>(rng() % 1000) / 1000.0;
      data.notes.push_back(std::move(n));
    }
    return WriteNotesDb(path, generation, NoteStore::kNewer, data);
  }
  WhatsAppData data;
  const int chats = 40;
  for (int c = 1; c <= chats; ++c) {
    WaChat chat;
    chat.pk = c;
    chat.contact_jid = Phone(c).substr(1) + "@s.whatsapp.net";
    chat.partner_name = "Friend " + std::to_string(c);
    data.chats.push_back(std::move(chat));
  }
  for (int i = 1; i <= rows; ++i) {
    WaMessage m;
    m.pk = i;
    m.chat = 1 + static_cast<int64_t>(rng() % chats);
    m.is_from_me = rng() % 2 == 0;
    m.date = static_cast<double>(kBaseTime - kAppleEpoch - (rows - i) * 53LL) +
             (rng() % 2 == 0 ? 0.5 : 0.0);
    m.text = Sentence(rng, i, rng() % 10 == 0 ? 100 : 12);
    if (!m.is_from_me) m.from_jid = data.chats[static_cast<size_t>(m.chat - 1)].contact_jid;
    data.messages.push_back(std::move(m));
  }
  return WriteWhatsAppDb(path, data);
}

// The largest rowid of every rowid table of a database.
std::map<std::string, int64_t> MaxRowids(sqlite3* db) {
  std::map<std::string, int64_t> out;
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                     "'sqlite_%' AND sql NOT LIKE '%WITHOUT ROWID%'",
                     -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  }
  sqlite3_finalize(st);
  for (const std::string& t : tables) {
    auto ids = Rowids(db, "SELECT coalesce(max(rowid), 0) FROM \"" + t + "\"");
    out[t] = ids.empty() ? 0 : ids[0];
  }
  return out;
}

// ---- comparing ------------------------------------------------------------------------------

bool SameValue(const salvora::SqlValue& a, const CellValue& b) {
  using K = salvora::SqlValue::Kind;
  using C = CellValue::Kind;
  const bool a_number = a.kind == K::kInteger || a.kind == K::kReal;
  const bool b_number = b.kind == C::kInteger || b.kind == C::kReal;
  if (a_number && b_number) {
    if (a.kind == K::kInteger && b.kind == C::kInteger) return a.integer == b.integer;
    const double x = a.kind == K::kInteger ? static_cast<double>(a.integer) : a.real;
    const double y = b.kind == C::kInteger ? static_cast<double>(b.integer) : b.real;
    return x == y;
  }
  if (a.kind == K::kNull || b.kind == C::kNull) return a.kind == K::kNull && b.kind == C::kNull;
  if ((a.kind == K::kText) != (b.kind == C::kText)) return false;
  return a.bytes == b.bytes;
}

struct KnownRow {
  int64_t rowid = 0;
  const std::vector<CellValue>* values = nullptr;
};

// Whether the carved row is `row` with all its columns: its rowid where it survived, and
// every value.
bool Matches(const salvora::CarvedRow& carved, const KnownRow& row, int alias) {
  if (carved.rowid && *carved.rowid != row.rowid) return false;
  if (carved.values.size() != row.values->size()) return false;
  for (size_t i = 0; i < carved.values.size(); ++i) {
    if (static_cast<int>(i) == alias) continue;
    if (!SameValue(carved.values[i], (*row.values)[i])) return false;
  }
  return true;
}

// The rows of one table, deleted and live, found by rowid or by a text that only one of them
// holds (a guid, a unique text): what identifies a row even in an older version of it.
class RowIndex {
 public:
  struct Entry {
    bool live = false;
    size_t index = 0;  // into the deleted rows, or the live rows
  };

  void Add(bool live, size_t index, int64_t rowid, const std::vector<CellValue>& values) {
    (live ? live_by_rowid_ : deleted_by_rowid_).emplace(rowid, index);
    for (const CellValue& v : values) {
      if (v.kind != CellValue::Kind::kText || v.bytes.size() < 8) continue;
      auto [it, added] = by_text_.emplace(v.bytes, Entry{live, index});
      if (!added) it->second.index = kShared;
    }
  }

  // The deleted rows the carved row may be (by its rowid, or by its unique texts).
  std::vector<size_t> Deleted(const salvora::CarvedRow& carved) const {
    std::vector<size_t> out;
    if (carved.rowid) {
      auto [a, b] = deleted_by_rowid_.equal_range(*carved.rowid);
      for (auto it = a; it != b; ++it) out.push_back(it->second);
    }
    ForTexts(carved, [&out](const Entry& e) {
      if (!e.live) out.push_back(e.index);
    });
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  // The live rows the carved row may be a copy of, whole or in part, current or older.
  std::vector<size_t> Live(const salvora::CarvedRow& carved) const {
    std::vector<size_t> out;
    if (carved.rowid) {
      auto [a, b] = live_by_rowid_.equal_range(*carved.rowid);
      for (auto it = a; it != b; ++it) out.push_back(it->second);
    }
    ForTexts(carved, [&out](const Entry& e) {
      if (e.live) out.push_back(e.index);
    });
    return out;
  }

 private:
  static constexpr size_t kShared = static_cast<size_t>(-1);

  template <typename F>
  void ForTexts(const salvora::CarvedRow& carved, F&& visit) const {
    for (const salvora::SqlValue& v : carved.values) {
      if (v.kind != salvora::SqlValue::Kind::kText || v.bytes.size() < 8) continue;
      auto it = by_text_.find(v.bytes);
      if (it != by_text_.end() && it->second.index != kShared) visit(it->second);
    }
  }

  std::unordered_multimap<int64_t, size_t> deleted_by_rowid_;
  std::unordered_multimap<int64_t, size_t> live_by_rowid_;
  std::unordered_map<std::string, Entry> by_text_;
};

std::vector<std::pair<int64_t, std::vector<CellValue>>> LiveRows(const fs::path& path,
                                                                 const std::string& table) {
  std::vector<std::pair<int64_t, std::vector<CellValue>>> out;
  sqlite3* db = nullptr;
  const std::string uri = "file:" + path.string() + "?mode=ro&immutable=1";
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* st = nullptr;
  const std::string sql = "SELECT rowid, * FROM \"" + table + "\"";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<CellValue> values;
      for (int i = 1; i < sqlite3_column_count(st); ++i) {
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER:
            values.push_back(CellValue::Int(sqlite3_column_int64(st, i)));
            break;
          case SQLITE_FLOAT:
            values.push_back(CellValue::Real(sqlite3_column_double(st, i)));
            break;
          case SQLITE_TEXT:
            values.push_back(CellValue::Text(
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                            static_cast<size_t>(sqlite3_column_bytes(st, i)))));
            break;
          case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
            values.push_back(CellValue::Blob(
                p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, i))) : ""));
            break;
          }
          default:
            values.push_back(CellValue::Null());
        }
      }
      out.emplace_back(sqlite3_column_int64(st, 0), std::move(values));
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// --show N: print up to N rows per table of what was missed (intact rows not recovered) and
// of the garbage, for whoever tunes the carver.
int g_show = 0;

std::string Describe(const salvora::CarvedRow& row) {
  std::string out = std::string(salvora::RowOriginName(row.origin)) + " page " +
                    std::to_string(row.page) + " offset " + std::to_string(row.offset) +
                    " rowid " + (row.rowid ? std::to_string(*row.rowid) : "?") + ":";
  for (const salvora::SqlValue& v : row.values) {
    switch (v.kind) {
      case salvora::SqlValue::Kind::kNull:
        out += " NULL";
        break;
      case salvora::SqlValue::Kind::kInteger:
        out += " " + std::to_string(v.integer);
        break;
      case salvora::SqlValue::Kind::kReal:
        out += " " + std::to_string(v.real);
        break;
      default:
        out += " '" + v.bytes.substr(0, 40) + "'";
    }
  }
  return out;
}

struct TableFigures {
  std::string table;
  int64_t deleted = 0, ceiling = 0, recovered = 0, partial = 0, live_as_deleted = 0,
          older_live = 0, garbage = 0, carved = 0;
  double seconds = 0;
  int rc = 0;
};

TableFigures Measure(SchemaCarver& carver, const std::string& table, const fs::path& db,
                     const std::vector<DeletedRowTruth>& truth) {
  TableFigures f;
  f.table = table;
  const salvora::TableSchema* schema = carver.Find(table);
  const int alias = schema != nullptr ? schema->rowidAlias : -1;
  std::vector<salvora::CarvedRow> carved;
  const double start = WallSeconds();
  f.rc = carver.Carve(table, carved, /*live=*/false);
  f.seconds = WallSeconds() - start;

  std::vector<const DeletedRowTruth*> rows;
  for (const DeletedRowTruth& t : truth) {
    if (t.table != table) continue;
    rows.push_back(&t);
    ++f.deleted;
    f.ceiling += t.intact ? 1 : 0;
  }
  const auto live = LiveRows(db, table);
  RowIndex index;
  for (size_t i = 0; i < rows.size(); ++i) index.Add(false, i, rows[i]->rowid, rows[i]->values);
  for (size_t i = 0; i < live.size(); ++i) index.Add(true, i, live[i].first, live[i].second);

  std::vector<bool> recovered(rows.size(), false);
  for (const salvora::CarvedRow& c : carved) {
    if (!c.deleted) continue;
    ++f.carved;
    const std::vector<size_t> candidates = index.Deleted(c);
    bool whole = false;
    for (size_t i : candidates) {
      if (Matches(c, {rows[i]->rowid, &rows[i]->values}, alias)) {
        whole = true;
        if (rows[i]->intact) recovered[i] = true;
      }
    }
    if (whole) continue;
    if (!candidates.empty()) {
      // A deleted row in part, or an older version of it.
      if (f.partial++ < g_show) std::printf("  %s partial: %s\n", table.c_str(), Describe(c).c_str());
    } else if (const std::vector<size_t> copies = index.Live(c); !copies.empty()) {
      const bool current = std::any_of(copies.begin(), copies.end(), [&](size_t i) {
        return Matches(c, {live[i].first, &live[i].second}, alias);
      });
      if (current) {
        if (f.live_as_deleted++ < g_show) {
          std::printf("  %s live: %s\n", table.c_str(), Describe(c).c_str());
        }
      } else if (f.older_live++ < g_show) {
        std::printf("  %s older version of a live row: %s\n", table.c_str(),
                    Describe(c).c_str());
      }
    } else {
      if (f.garbage++ < g_show) std::printf("  %s garbage: %s\n", table.c_str(), Describe(c).c_str());
    }
  }
  int shown = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    f.recovered += recovered[i] && rows[i]->intact;
    if (rows[i]->intact && !recovered[i] && shown++ < g_show) {
      std::printf("  %s missed: rowid %" PRId64 " (%s)\n", table.c_str(), rows[i]->rowid,
                  std::string(salvora::sample::DeletionFateName(rows[i]->fate)).c_str());
    }
  }
  return f;
}

double Percent(int64_t a, int64_t b) { return b == 0 ? 100.0 : 100.0 * static_cast<double>(a) / b; }

// ---- one run -------------------------------------------------------------------------------

int RunOnce(const fs::path& dir, int rows, int generation, uint64_t seed, bool keep_truth) {
  std::printf("== %d rows per table, generation %d\n", rows, generation);
  std::printf("%-22s %8s %8s %8s %7s %7s %6s %6s %8s %6s %7s %8s\n", "table", "deleted",
              "ceiling", "recov.", "%", "partial", "live", "older", "garbage", "%", "MB", "MB/s");
  std::vector<Category> categories = {
      {"messages", "message", {{"chat_message_join", "message_id", false}},
       "text = text || ' (edited)', is_read = 1", {}, 1, rows},
      {"contacts", "ABPerson", {{"ABMultiValue", "record_id", true}},
       "Organization = 'Updated Company ' || ROWID, ModificationDate = ModificationDate + 1", {},
       1, rows},
      {"calls", "ZCALLRECORD", {}, "ZDURATION = ZDURATION + 0.5, ZREAD = 0", {}, 1, rows},
      {"notes", "ZICCLOUDSYNCINGOBJECT", {{"ZICNOTEDATA", "ZNOTE", false}},
       "ZSNIPPET = ZSNIPPET || ' and a line more', ZMODIFICATIONDATE1 = ZMODIFICATIONDATE1 + 60",
       {}, 3, rows + 2},
      {"whatsapp", "ZWAMESSAGE", {}, "ZTEXT = ZTEXT || ' (edited)', ZMESSAGESTATUS = 13", {}, 1,
       rows},
  };
  const int extra = std::max(1, rows / 50);
  int64_t total_ceiling = 0, total_recovered = 0, total_live = 0, total_older = 0,
          total_garbage = 0, total_carved = 0;
  for (Category& c : categories) {
    c.db = dir / (std::string(c.name) + ".sqlite");
    const fs::path later = dir / (std::string(c.name) + ".later.sqlite");
    const uint64_t category_seed = seed * 31 + std::hash<std::string>()(c.name);
    if (int rc = WriteCategory(c.name, c.db, generation, rows, category_seed); rc != 0) {
      std::fprintf(stderr, "cannot write %s (SQLite code %d)\n", c.name, rc);
      return 1;
    }
    if (int rc = WriteCategory(c.name, later, generation, rows + extra, category_seed); rc != 0) {
      std::fprintf(stderr, "cannot write %s (SQLite code %d)\n", c.name, rc);
      return 1;
    }
    std::vector<DeletedRowTruth> truth;
    RowDeleter d;
    d.Open(c.db);
    const std::map<std::string, int64_t> before = MaxRowids(d.get());
    const Dependents dependents = ReadDependents(d.get(), c);

    // Which main rowids go, and how.
    std::mt19937_64 rng(category_seed ^ 0xDE1E7E);
    const int64_t n = c.last - c.first + 1;
    const int64_t body_end = c.first + n * 97 / 100 - 1;  // the last 3 % are the tail
    std::vector<char> taken(static_cast<size_t>(n), 0);
    std::vector<std::pair<int64_t, int64_t>> runs;
    for (int64_t in_runs = 0; in_runs < n * 8 / 100;) {
      const int64_t length = 40 + static_cast<int64_t>(rng() % 161);
      const int64_t start = c.first + static_cast<int64_t>(rng() % static_cast<uint64_t>(
                                          std::max<int64_t>(1, body_end - c.first - length)));
      bool free = true;
      for (int64_t id = start - 1; id <= start + length && free; ++id) {
        if (id >= c.first && id <= c.last) free = !taken[static_cast<size_t>(id - c.first)];
      }
      if (!free) continue;
      for (int64_t id = start; id < start + length; ++id) taken[static_cast<size_t>(id - c.first)] = 1;
      runs.emplace_back(start, start + length - 1);
      in_runs += length;
    }
    std::vector<int64_t> singles;
    for (int64_t picked = 0, tries = 0; picked < n * 8 / 100 && tries < n * 10; ++tries) {
      const int64_t id =
          c.first + static_cast<int64_t>(rng() % static_cast<uint64_t>(body_end - c.first + 1));
      if (taken[static_cast<size_t>(id - c.first)]) continue;
      taken[static_cast<size_t>(id - c.first)] = 1;
      singles.push_back(id);
      ++picked;
    }
    // Edits first: a row that grows moves within its page, and its older version stays in the
    // page's free space (a copy of a live row that must not be taken for a deleted one).
    {
      std::string edited;
      for (int64_t id = c.first; id <= c.last; ++id) {
        if (rng() % 20 == 0) edited += (edited.empty() ? "" : ",") + std::to_string(id);
      }
      if (!edited.empty()) {
        d.Begin();
        d.Exec(std::string("UPDATE \"") + c.main_table + "\" SET " + c.update +
               " WHERE rowid IN (" + edited + ");");
        d.Commit();
      }
    }
    // Single deletions, a few per transaction as a phone's sessions do them.
    for (size_t i = 0; i < singles.size(); i += 25) {
      d.Begin();
      for (size_t j = i; j < std::min(singles.size(), i + 25); ++j) {
        DeleteMain(d, c, dependents, singles[j], singles[j], true, DeletionFate::kAlone, truth);
      }
      d.Commit();
    }
    for (const auto& [first, last] : runs) {
      d.Begin();
      DeleteMain(d, c, dependents, first, last, false, DeletionFate::kInRange, truth);
      d.Commit();
    }
    // The tail goes one by one, then new rows arrive and take its space.
    d.Begin();
    for (int64_t id = body_end + 1; id <= c.last; ++id) {
      DeleteMain(d, c, dependents, id, id, true, DeletionFate::kOverwritten, truth);
    }
    d.Commit();
    std::string attach = "ATTACH DATABASE '";
    for (char ch : later.string()) attach += ch == '\'' ? std::string("''") : std::string(1, ch);
    d.Exec(attach + "' AS later;");
    d.Begin();
    for (const auto& [table, max] : before) {
      d.Exec("INSERT INTO main.\"" + table + "\" SELECT * FROM later.\"" + table +
             "\" WHERE rowid > " + std::to_string(max) + ";");
    }
    d.Commit();
    d.Exec("DETACH DATABASE later;");
    if (int rc = d.Close(); rc != 0) {
      std::fprintf(stderr, "deleting in %s failed (SQLite code %d)\n", c.name, rc);
      return 1;
    }
    std::error_code ec;
    fs::remove(later, ec);
    std::string bytes;
    {
      FILE* f = std::fopen(c.db.c_str(), "rb");
      if (f == nullptr) return 1;
      char buffer[1 << 16];
      size_t got = 0;
      while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
      std::fclose(f);
    }
    salvora::sample::MarkIntact(truth, {bytes});
    if (keep_truth) {
      // Beside the kept database: what was deleted and whether it survives.
      if (FILE* json = std::fopen((dir / (std::string(c.name) + ".truth.json")).c_str(), "wb")) {
        const std::string text = salvora::sample::TruthJson(truth);
        std::fwrite(text.data(), 1, text.size(), json);
        std::fclose(json);
      }
    }
    const double mb = static_cast<double>(bytes.size()) / 1e6;

    SchemaCarver carver;
    const double open_start = WallSeconds();
    const int open_rc = carver.Open(c.db);
    const double open_seconds = WallSeconds() - open_start;
    if (open_rc != 0) {
      std::printf("%-22s carver cannot open the file (code %d)\n", c.main_table, open_rc);
      continue;
    }
    std::vector<std::string> tables = {c.main_table};
    for (const Dependent& dep : c.dependents) {
      if (dep.tracked) tables.emplace_back(dep.table);
    }
    for (const std::string& table : tables) {
      TableFigures f = Measure(carver, table, c.db, truth);
      if (f.rc != 0) std::printf("  (carving %s returned %d)\n", table.c_str(), f.rc);
      const double seconds = f.seconds + open_seconds;
      std::printf("%-22s %8" PRId64 " %8" PRId64 " %8" PRId64 " %6.1f%% %7" PRId64 " %6" PRId64
                  " %6" PRId64 " %8" PRId64 " %5.2f%% %7.1f %8.1f\n",
                  table.c_str(), f.deleted, f.ceiling, f.recovered, Percent(f.recovered, f.ceiling),
                  f.partial, f.live_as_deleted, f.older_live, f.garbage,
                  f.carved == 0 ? 0.0 : 100.0 * static_cast<double>(f.garbage) / f.carved, mb,
                  seconds > 0 ? mb / seconds : 0.0);
      total_ceiling += f.ceiling;
      total_recovered += f.recovered;
      total_live += f.live_as_deleted;
      total_older += f.older_live;
      total_garbage += f.garbage;
      total_carved += f.carved;
    }
  }
  std::printf("%-22s %8s %8" PRId64 " %8" PRId64 " %6.1f%% %7s %6" PRId64 " %6" PRId64
              " %8" PRId64 " %5.2f%%\n",
              "all", "", total_ceiling, total_recovered, Percent(total_recovered, total_ceiling),
              "", total_live, total_older, total_garbage,
              total_carved == 0 ? 0.0 : 100.0 * static_cast<double>(total_garbage) / total_carved);
  std::printf("goals: recovered >= 98%% of the ceiling, 0 live rows reported as deleted, "
              "garbage < 1%%\n");
  return 0;
}

// ---- the scan ------------------------------------------------------------------------------

double TimeCommand(const std::vector<std::string>& args) {
  std::fflush(stdout);  // a child must not write our buffered lines again
  const double start = WallSeconds();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (FILE* null = std::freopen("/dev/null", "w", stdout); null == nullptr) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return WallSeconds() - start;
}

int RunScan(const fs::path& backup, int runs) {
  std::error_code ec;
  if (!fs::exists(backup, ec)) {
    salvora::sample::SampleOptions options;
    if (!salvora::sample::PresetOptions("large", options)) return 1;
    options.deleted_rows = true;
    salvora::sample::SampleReport report;
    std::printf("writing the large preset with deleted rows into %s\n", backup.c_str());
    if (salvora::sample::WriteSampleBackup(backup, options, report) != 0) {
      std::fprintf(stderr, "%s\n", report.error.c_str());
      return 1;
    }
  }
  const fs::path cli = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() /
                       "salvora-cli";
  double best_on = -1, best_off = -1;
  for (int i = 0; i < runs; ++i) {
    const double on = TimeCommand({cli.string(), "scan", backup.string()});
    const double off = TimeCommand({cli.string(), "scan", backup.string(), "--no-deleted"});
    if (on < 0 || off < 0) {
      std::fprintf(stderr, "%s scan failed\n", cli.c_str());
      return 1;
    }
    best_on = best_on < 0 ? on : std::min(best_on, on);
    best_off = best_off < 0 ? off : std::min(best_off, off);
  }
  std::printf("scan with recovery of deleted rows  %.2f s\n", best_on);
  std::printf("scan with --no-deleted              %.2f s\n", best_off);
  std::printf("ratio                               %.2fx (goal: within 1.5x)\n",
              best_off > 0 ? best_on / best_off : 0.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  int generation = 15;
  uint64_t seed = 1;
  int runs = 3;
  fs::path keep;
  fs::path scan;
  for (int i = 1; i < argc; i += 2) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (next == nullptr) {
      std::fprintf(stderr, "usage: deleted-bench [--rows N ...] [--generation G] [--seed N] "
                           "[--keep DIR] [--show N] | --scan DIR [--runs N]\n");
      return 64;
    }
    if (arg == "--rows") {
      sizes.push_back(std::max(100, std::atoi(next)));
    } else if (arg == "--generation") {
      generation = std::atoi(next);
    } else if (arg == "--seed") {
      seed = std::strtoull(next, nullptr, 10);
    } else if (arg == "--keep") {
      keep = next;
    } else if (arg == "--scan") {
      scan = next;
    } else if (arg == "--show") {
      g_show = std::max(0, std::atoi(next));
    } else if (arg == "--runs") {
      runs = std::max(1, std::atoi(next));
    } else {
      std::fprintf(stderr, "deleted-bench: unknown option %s\n", arg.c_str());
      return 64;
    }
  }
  if (!scan.empty()) return RunScan(scan, runs);
  if (generation < 12 || !salvora::sample::IsKnownGeneration(generation)) {
    std::fprintf(stderr, "deleted-bench: the generation must be 12, 15 or 17\n");
    return 64;
  }
  if (sizes.empty()) sizes = {3000, 100000};
  const bool temporary = keep.empty();
  const fs::path root =
      temporary ? fs::temp_directory_path() / ("deleted-bench-" + std::to_string(getpid())) : keep;
  int rc = 0;
  for (int rows : sizes) {
    const fs::path dir = root / std::to_string(rows);
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    rc = RunOnce(dir, rows, generation, seed, !temporary);
    if (rc != 0) break;
  }
  if (temporary) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return rc;
}
