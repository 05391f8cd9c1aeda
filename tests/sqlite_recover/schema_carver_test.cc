// The schema-aware carver on databases made with the SQLite library (secure delete off), whose
// rows are deleted one by one, as ranges, followed by new inserts, updated and split; with a
// write-ahead log; and patched the way damaged files look. A reference model of every row
// version ever written tells what the carver must find: each deleted row whose record still
// lies byte for byte in the file, no live row, and nothing that was never written.
#include "sqlite_recover/schema_carver.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat_store_fixtures.h"
#include "core/result_codes.h"
#include "support/internal/schemas.h"

namespace salvora {
namespace {

using testing::ScratchDir;
using testing::TestDb;

// --- CREATE TABLE texts -------------------------------------------------------------------

struct ParseCase {
  const char* sql;
  const char* columns;     // names joined by '|'
  const char* types;       // declared types joined by '|'
  const char* affinities;  // one letter per column: I T B R N
  int alias;
  bool withoutRowid;
};

constexpr ParseCase kParseCases[] = {
    {"CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT, c)", "a|b|c", "INTEGER|TEXT|", "ITB", 0,
     false},
    {"create table \"my t\" ([x y] int primary key, `z` VARCHAR(255) NOT NULL DEFAULT 'a,b')",
     "x y|z", "int|VARCHAR(255)", "IT", -1, false},
    {"CREATE TABLE t (a TEXT, b INTEGER, PRIMARY KEY (b))", "a|b", "TEXT|INTEGER", "TI", 1, false},
    {"CREATE TABLE t (a INTEGER, b INTEGER, PRIMARY KEY (a, b))", "a|b", "INTEGER|INTEGER", "II",
     -1, false},
    {"CREATE TABLE t (a INTEGER PRIMARY KEY DESC, b)", "a|b", "INTEGER|", "IB", -1, false},
    {"CREATE TABLE t (a INTEGER PRIMARY KEY, b) WITHOUT ROWID", "a|b", "INTEGER|", "IB", -1, true},
    {"CREATE TABLE IF NOT EXISTS main.t -- comment, (\n (a DOUBLE PRECISION /* x, y */, "
     "b DECIMAL(10, 5), c FLOATING, d BLOB, e CLOB, f DATE, g TIMESTAMP CHECK (g > 0), "
     "CONSTRAINT k UNIQUE (a, b), FOREIGN KEY (c) REFERENCES o(x) ON DELETE CASCADE, "
     "CHECK (a <> b))",
     "a|b|c|d|e|f|g", "DOUBLE PRECISION|DECIMAL(10, 5)|FLOATING|BLOB|CLOB|DATE|TIMESTAMP",
     "RNRBTNN", -1, false},
    {"CREATE TABLE t (\"a\"\"q\" TEXT COLLATE NOCASE, b INTEGER REFERENCES u (id) ON DELETE "
     "SET NULL, c INTEGER PRIMARY KEY AUTOINCREMENT)",
     "a\"q|b|c", "TEXT|INTEGER|INTEGER", "TII", 2, false},
    {"CREATE TABLE sqlite_sequence(name,seq)", "name|seq", "|", "BB", -1, false},
};

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : "|") + parts[i];
  return out;
}

char AffinityLetter(ColumnAffinity a) {
  switch (a) {
    case ColumnAffinity::kInteger:
      return 'I';
    case ColumnAffinity::kText:
      return 'T';
    case ColumnAffinity::kBlob:
      return 'B';
    case ColumnAffinity::kReal:
      return 'R';
    case ColumnAffinity::kNumeric:
      return 'N';
  }
  return '?';
}

TEST(ParseCreateTableTest, ReadsColumnsTypesAliasAndOptions) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.sql);
    TableSchema t;
    ASSERT_EQ(ParseCreateTable(c.sql, t), kOk);
    std::vector<std::string> names, types;
    std::string affinities;
    for (const SchemaColumn& col : t.columns) {
      names.push_back(col.name);
      types.push_back(col.declaredType);
      affinities.push_back(AffinityLetter(col.affinity));
    }
    EXPECT_EQ(Join(names), c.columns);
    EXPECT_EQ(Join(types), c.types);
    EXPECT_EQ(affinities, c.affinities);
    EXPECT_EQ(t.rowidAlias, c.alias);
    EXPECT_EQ(t.withoutRowid, c.withoutRowid);
  }
}

TEST(ParseCreateTableTest, RefusesWhatIsNoTableDefinition) {
  for (const char* sql : {"", "CREATE INDEX i ON t (a)", "CREATE TABLE t AS SELECT 1",
                          "CREATE TABLE t (a", "CREATE TABLE t ()", "CREATE TABLE \"t (a)",
                          "CREATE VIRTUAL TABLE f USING fts4(a)", "CREATE TABLE t (a) garbage"}) {
    SCOPED_TRACE(sql);
    TableSchema t;
    EXPECT_EQ(ParseCreateTable(sql, t), kInvalidParameter);
  }
  // More columns than SQLite builds a table of (2000 by default): no schema of a real file.
  std::string wide = "CREATE TABLE w (c0";
  for (int c = 1; c <= 2000; ++c) wide += ", c" + std::to_string(c);
  TableSchema t;
  EXPECT_EQ(ParseCreateTable(wide + ")", t), kInvalidParameter);
  EXPECT_EQ(ParseCreateTable(wide.substr(0, wide.rfind(',')) + ")", t), kOk);
  EXPECT_EQ(t.columns.size(), 2000u);
}

// Every table of the phone schemas the sample builder writes reads with a column count
// SQLite agrees with, and the rowid alias it reports.
TEST(ParseCreateTableTest, ReadsThePhoneSchemasAsSqliteDoes) {
  const char* const* lists[] = {sample::kSms7,
                                sample::kSms9,
                                sample::kSms12,
                                sample::kSms15,
                                sample::kAddressBook7,
                                sample::kAddressBook9,
                                sample::kAddressBook15,
                                sample::kAddressBook16,
                                sample::kCallHistory9,
                                sample::kCallHistory12,
                                sample::kCallHistory17,
                                sample::kOldCallHistory7,
                                sample::kOldCallHistory9,
                                sample::kOldNotes7,
                                sample::kOldNotes9,
                                sample::kNoteStore9,
                                sample::kNoteStore12,
                                sample::kNoteStore15,
                                sample::kNoteStore17,
                                sample::kChatStorage};
  int tables = 0;
  for (const char* const* list : lists) {
    for (const char* const* sql = list; *sql != nullptr; ++sql) {
      TableSchema t;
      if (ParseCreateTable(*sql, t) != kOk) continue;  // indexes, triggers, virtual tables
      SCOPED_TRACE(*sql);
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, *sql, nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_stmt* stmt = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, ("PRAGMA table_info(\"" + t.name + "\")").c_str(), -1, &stmt,
                                   nullptr),
                SQLITE_OK);
      std::vector<std::string> names;
      int primary_keys = 0, primary = -1;
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
        if (sqlite3_column_int(stmt, 5) != 0) {
          ++primary_keys;
          primary = static_cast<int>(names.size()) - 1;
        }
      }
      sqlite3_finalize(stmt);
      sqlite3_close(db);
      std::vector<std::string> parsed;
      for (const SchemaColumn& col : t.columns) parsed.push_back(col.name);
      EXPECT_EQ(parsed, names);
      if (t.rowidAlias >= 0) {
        EXPECT_EQ(primary_keys, 1);
        EXPECT_EQ(t.rowidAlias, primary);
      }
      ++tables;
    }
  }
  EXPECT_GT(tables, 0);
}

// The real phone databases of the fixtures folder (read on a copy: SQLite may write beside a
// file it opens): every table's columns as SQLite lists them, and its live rows as many as
// SQLite counts.
TEST(SchemaCarverTest, ReadsRealPhoneDatabasesAsSqliteDoes) {
  const std::filesystem::path fixtures = SALVORA_FIXTURES_DIR;
  if (!std::filesystem::exists(fixtures)) {
    GTEST_SKIP() << "fixtures folder " << fixtures << " is absent";
  }
  const char* const kFiles[] = {
      "ios12-sms/sms.db",
      "ios5-sms/sms.db",
      "ios4-tracy/AddressBook.sqlitedb",
      "ios4-tracy/call_history.db",
      "ios8-addressbook/AddressBook.sqlitedb",
      "ios15-josh/AddressBook.sqlitedb",
      "ios15-josh/ChatStorage.sqlite",
      "ios15-notes/NoteStore.sqlite",
      "ios14-backup-partial/Manifest.db",
  };
  ScratchDir dir;
  int tables = 0;
  for (const char* name : kFiles) {
    if (!std::filesystem::exists(fixtures / name)) continue;
    SCOPED_TRACE(name);
    const auto copy = dir.File("real.db");
    std::filesystem::copy_file(fixtures / name, copy,
                               std::filesystem::copy_options::overwrite_existing);
    SchemaCarver carver;
    ASSERT_EQ(carver.Open(copy), kOk);
    TestDb db(copy);
    for (const TableSchema& table : carver.tables()) {
      SCOPED_TRACE(table.name);
      std::vector<CarvedRow> rows;
      const int rc = carver.Carve(table.name, rows, true);
      if (table.withoutRowid) {
        EXPECT_EQ(rc, kInvalidParameter);
        continue;
      }
      EXPECT_EQ(rc, kOk);
      const int64_t live =
          std::count_if(rows.begin(), rows.end(), [](const CarvedRow& r) { return !r.deleted; });
      EXPECT_EQ(live, db.Integer("SELECT count(*) FROM \"" + table.name + "\""));
      EXPECT_EQ(static_cast<int64_t>(table.columns.size()),
                db.Integer("SELECT count(*) FROM pragma_table_info('" + table.name + "')"));
      ++tables;
    }
  }
  EXPECT_GT(tables, 0);
}

// --- Carving against a reference model ----------------------------------------------------

// One version of a row of the test table t (id INTEGER PRIMARY KEY, body TEXT, n INTEGER,
// score REAL, data BLOB).
struct RowModel {
  int64_t id = 0;
  std::string body;
  int64_t n = 0;
  double score = 0;
  std::string data;
  bool added = false;  // written after the column "added" (always NULL) joined the table

  friend bool operator==(const RowModel& a, const RowModel& b) {
    return a.id == b.id && a.body == b.body && a.n == b.n && a.score == b.score && a.data == b.data;
  }
};

constexpr char kTableSql[] =
    "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT, n INTEGER, score REAL, data BLOB)";

// The varint of `v` appended to `out`.
void PutVarint(std::string& out, uint64_t v) {
  char bytes[10];
  int n = 0;
  do {
    bytes[n++] = static_cast<char>(v & 0x7f);
    v >>= 7;
  } while (v != 0);
  for (int i = n - 1; i >= 0; --i) out += static_cast<char>(bytes[i] | (i > 0 ? 0x80 : 0));
}

// The part of the row's record that a freed cell keeps whatever overwrote its start: the
// serial types from column 1 on and the whole body (column 0 is the NULL of the key).
std::string RecordTail(const RowModel& r) {
  std::string types, body;
  PutVarint(types, 13 + 2 * r.body.size());
  body += r.body;
  // n: from 1,000,000 to below 8,388,608 here, so a 3-byte integer.
  PutVarint(types, 3);
  for (int s = 16; s >= 0; s -= 8) body += static_cast<char>(r.n >> s);
  PutVarint(types, 7);
  uint64_t bits = 0;
  std::memcpy(&bits, &r.score, sizeof bits);
  for (int s = 56; s >= 0; s -= 8) body += static_cast<char>(bits >> s);
  PutVarint(types, 12 + 2 * r.data.size());
  body += r.data;
  if (r.added) PutVarint(types, 0);
  return types + body;
}

RowModel MakeRow(int64_t id, int version) {
  RowModel r;
  r.id = id;
  // Lengths from 10 to about 300 bytes: cells of very different sizes on 1024-byte pages.
  r.body = "row " + std::to_string(id) + " v" + std::to_string(version) + " " +
           std::string(static_cast<size_t>((id * 37 + version * 11) % 290), 'a' + id % 26);
  r.n = 1000000 + id * 1000 + version;
  r.score = static_cast<double>(id) + 0.25 + version;
  r.data = "blob-" + std::to_string(id * 7 + version);
  return r;
}

// The test table, its model and the scripted changes.
class ModelDb {
 public:
  ModelDb(const std::filesystem::path& path, int page_size) : db_(path, page_size) {
    db_.Exec(kTableSql);
  }
  TestDb& db() { return db_; }

  void Insert(int64_t id, int version = 0) {
    RowModel r = MakeRow(id, version);
    r.added = added_;
    // The REAL goes in as a literal: TestDb binds integers and texts only.
    db_.Run("INSERT INTO t (id, body, n, score, data) VALUES (?, ?, ?, " + Real(r.score) +
                ", CAST(? AS BLOB))",
            {r.id, r.body, r.n, r.data});
    Write(r);
  }
  // ALTER TABLE ... ADD COLUMN: the rows written before keep their shorter records.
  void AddColumn() {
    db_.Exec("ALTER TABLE t ADD COLUMN added TEXT");
    added_ = true;
  }
  void Update(int64_t id, int version) {
    if (live_.count(id) == 0) return;  // as UPDATE does for a deleted row
    RowModel r = MakeRow(id, version);
    r.added = added_;  // an updated row is written whole, with every column
    db_.Run("UPDATE t SET body = ?, n = ?, score = " + Real(r.score) +
                ", data = CAST(? AS BLOB) WHERE id = ?",
            {r.body, r.n, r.data, r.id});
    Write(r);
  }
  void Delete(int64_t from, int64_t to) {
    db_.Exec("DELETE FROM t WHERE id BETWEEN " + std::to_string(from) + " AND " +
             std::to_string(to));
    for (int64_t id = from; id <= to; ++id) live_.erase(id);
  }

  const std::map<int64_t, RowModel>& live() const { return live_; }
  const std::vector<RowModel>& versions() const { return versions_; }
  // The last version of every row that is no longer live.
  std::map<int64_t, RowModel> Deleted() const {
    std::map<int64_t, RowModel> gone;
    for (const RowModel& r : versions_) {
      if (live_.count(r.id) == 0) gone[r.id] = r;
    }
    return gone;
  }

 private:
  static std::string Real(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
  }
  void Write(const RowModel& r) {
    live_[r.id] = r;
    versions_.push_back(r);
  }

  TestDb db_;
  bool added_ = false;
  std::map<int64_t, RowModel> live_;
  std::vector<RowModel> versions_;
};

// A carved row read back as a model row; column 0 (the key) from the rowid when it survived.
RowModel AsModel(const CarvedRow& row) {
  RowModel r;
  r.id = row.values[0].kind == SqlValue::Kind::kInteger ? row.values[0].integer : -1;
  r.body = row.values[1].bytes;
  r.n = row.values[2].integer;
  r.score = row.values[3].real;
  r.data = row.values[4].bytes;
  return r;
}

bool SameColumns(const RowModel& a, const RowModel& b) {
  return a.body == b.body && a.n == b.n && a.score == b.score && a.data == b.data;
}

bool Contains(const std::vector<uint8_t>& file, const std::string& needle) {
  const std::vector<uint8_t> bytes(needle.begin(), needle.end());
  return std::search(file.begin(), file.end(), bytes.begin(), bytes.end()) != file.end();
}

struct Outcome {
  size_t ceiling = 0;    // deleted rows whose record tail is still in the file
  size_t recovered = 0;  // of those, found with every column
  size_t liveAsDeleted = 0;
  size_t garbage = 0;  // carved rows that match no version ever written
  size_t liveRows = 0;
};

Outcome Measure(const ModelDb& model, const std::filesystem::path& db,
                const std::filesystem::path& wal = {}) {
  Outcome o;
  const std::vector<uint8_t> file = testing::ReadFileBytes(db);
  const std::vector<uint8_t> log =
      wal.empty() ? std::vector<uint8_t>() : testing::ReadFileBytes(wal);
  SchemaCarver carver;
  EXPECT_EQ(carver.Open(db, wal), kOk);
  std::vector<CarvedRow> rows;
  EXPECT_EQ(carver.Carve("T", rows), kOk);
  std::vector<RowModel> carved;
  const size_t columns = carver.Find("t")->columns.size();
  for (const CarvedRow& row : rows) {
    EXPECT_EQ(row.values.size(), columns);
    if (row.values.size() != columns) continue;
    const RowModel r = AsModel(row);
    if (!row.deleted) {
      ++o.liveRows;
      EXPECT_EQ(row.origin, RowOrigin::kLiveCell);
      const auto it = model.live().find(r.id);
      EXPECT_TRUE(it != model.live().end() && it->second == r) << r.body;
      continue;
    }
    EXPECT_NE(row.origin, RowOrigin::kLiveCell);
    if (row.rowid.has_value()) {
      EXPECT_EQ(r.id, *row.rowid);
    }
    carved.push_back(r);
    const bool live_copy =
        (row.rowid.has_value() && model.live().count(*row.rowid) != 0) ||
        std::any_of(model.live().begin(), model.live().end(),
                    [&](const auto& live) { return SameColumns(live.second, r); });
    if (live_copy) ++o.liveAsDeleted;
    const bool written = std::any_of(
        model.versions().begin(), model.versions().end(),
        [&](const RowModel& v) { return SameColumns(v, r) && (r.id == -1 || r.id == v.id); });
    if (!written) ++o.garbage;
  }
  for (const auto& entry : model.Deleted()) {
    const RowModel& r = entry.second;
    const std::string tail = RecordTail(r);
    if (!Contains(file, tail) && !Contains(log, tail)) continue;
    ++o.ceiling;
    if (std::any_of(carved.begin(), carved.end(), [&](const RowModel& c) {
          return SameColumns(c, r) && (c.id == -1 || c.id == r.id);
        })) {
      ++o.recovered;
    }
  }
  return o;
}

struct Scenario {
  const char* name;
  int pageSize;
  void (*script)(ModelDb&);
};

const Scenario kScenarios[] = {
    {"one by one", 1024,
     [](ModelDb& m) {
       for (int64_t id = 1; id <= 400; ++id) m.Insert(id);
       for (int64_t id = 3; id <= 400; id += 3) m.Delete(id, id);
     }},
    {"ranges", 1024,
     [](ModelDb& m) {
       for (int64_t id = 1; id <= 400; ++id) m.Insert(id);
       m.Delete(50, 250);
       m.Delete(300, 310);
     }},
    {"then inserts", 4096,
     [](ModelDb& m) {
       for (int64_t id = 1; id <= 400; ++id) m.Insert(id);
       for (int64_t id = 100; id <= 300; id += 2) m.Delete(id, id);
       for (int64_t id = 401; id <= 450; ++id) m.Insert(id);
     }},
    {"rows older than an added column", 1024,
     [](ModelDb& m) {
       for (int64_t id = 1; id <= 200; ++id) m.Insert(id);
       m.AddColumn();
       for (int64_t id = 201; id <= 300; ++id) m.Insert(id);
       for (int64_t id = 2; id <= 300; id += 4) m.Delete(id, id);
       m.Delete(120, 160);
     }},
    {"updates and splits", 1024,
     [](ModelDb& m) {
       for (int64_t id = 1; id <= 200; ++id) m.Insert(id);
       for (int64_t id = 1; id <= 200; id += 5) m.Update(id, 1);
       for (int64_t id = 2; id <= 200; id += 7) m.Update(id, 2);
       for (int64_t id = 1000; id <= 1100; ++id) m.Insert(id);  // splits the last leaf
       for (int64_t id = 10; id <= 200; id += 10) m.Delete(id, id);
       for (int64_t id = 3; id <= 200; id += 9) m.Update(id, 3);
     }},
};

TEST(SchemaCarverTest, FindsTheDeletedRowsThatSurviveAndNothingElse) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    ScratchDir dir;
    const auto path = dir.File("t.db");
    ModelDb model(path, s.pageSize);
    s.script(model);
    model.db().Close();
    const Outcome o = Measure(model, path);
    EXPECT_EQ(o.liveRows, model.live().size());
    EXPECT_GT(o.ceiling, 0u);
    EXPECT_EQ(o.recovered, o.ceiling) << "recovered " << o.recovered << " of " << o.ceiling;
    EXPECT_EQ(o.liveAsDeleted, 0u);
    EXPECT_EQ(o.garbage, 0u);
  }
}

// A table of 150 columns has a header length of two varint bytes; a row with a rowid below
// 128 and a 2-byte payload length loses the first of them to the freeblock header when it is
// deleted. The byte left in front of the serial types must not hide the row.
TEST(SchemaCarverTest, FindsRowsOfWideTablesBehindAHeaderLengthHalf) {
  ScratchDir dir;
  const auto path = dir.File("wide.db");
  std::string sql = "CREATE TABLE w (id INTEGER PRIMARY KEY, label TEXT";
  for (int c = 0; c < 148; ++c) sql += ", c" + std::to_string(c) + " INTEGER";
  sql += ")";
  {
    TestDb db(path, 4096);
    db.Exec(sql);
    for (int64_t id = 1; id <= 60; ++id) {
      db.Run("INSERT INTO w (id, label, c7, c140) VALUES (?, ?, ?, ?)",
             {id, "wide row " + std::to_string(id), id * 1000, id * 7 + 100000});
    }
    for (int64_t id = 3; id <= 60; id += 6) db.Run("DELETE FROM w WHERE id = ?", {id});
  }
  SchemaCarver carver;
  ASSERT_EQ(carver.Open(path), kOk);
  std::vector<CarvedRow> rows;
  ASSERT_EQ(carver.Carve("w", rows, false), kOk);
  std::set<std::string> labels;
  for (const CarvedRow& row : rows) {
    ASSERT_EQ(row.values.size(), 150u);
    labels.insert(row.values[1].bytes);
    const int64_t id = std::stoll(row.values[1].bytes.substr(9));
    EXPECT_EQ(row.values[9].integer, id * 1000);
    EXPECT_EQ(row.values[142].integer, id * 7 + 100000);
  }
  std::set<std::string> deleted;
  for (int64_t id = 3; id <= 60; id += 6) deleted.insert("wide row " + std::to_string(id));
  EXPECT_EQ(labels, deleted);
}

// A deleted row too long for its page: the freed cell keeps the local part and the number of
// the first overflow page, and the overflow pages go to the free list unchanged.
TEST(SchemaCarverTest, FollowsTheOverflowChainsOfDeletedRows) {
  ScratchDir dir;
  const auto path = dir.File("long.db");
  auto body = [](int64_t id) {
    std::string text;
    while (text.size() < 5000) text += "long text " + std::to_string(id) + " ";
    return text;
  };
  {
    TestDb db(path, 4096);  // about 900 bytes of each row on the leaf, 4 rows a leaf
    db.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT, n INTEGER)");
    for (int64_t id = 1; id <= 12; ++id) {
      db.Run("INSERT INTO t VALUES (?, ?, ?)", {id, body(id), id + 5000});
    }
    // The first page freed becomes the free list's trunk, which overwrites its start: row 1's
    // overflow page takes that part, rows 4 and 9 keep theirs.
    for (int64_t id : {1, 4, 9}) db.Run("DELETE FROM t WHERE id = ?", {id});
  }
  SchemaCarver carver;
  ASSERT_EQ(carver.Open(path), kOk);
  std::vector<CarvedRow> rows;
  ASSERT_EQ(carver.Carve("t", rows, false), kOk);
  std::set<int64_t> found;
  for (const CarvedRow& row : rows) {
    const std::string& text = row.values[1].bytes;
    const int64_t id = text.size() > 10 ? std::atoll(text.c_str() + 10) : 0;
    EXPECT_EQ(text, body(id)) << "only whole rows, and no reading of row 1's remains";
    EXPECT_EQ(row.values[2].integer, id + 5000);
    found.insert(id);
  }
  EXPECT_EQ(found, (std::set<int64_t>{4, 9}));
}

// An edit that makes a row longer moves it and leaves its older version in free space,
// without its rowid when the freeblock header took it. The row's identifier (a guid column,
// different in every live row) tells that version from a deleted row; a deleted row's
// remains still come back.
TEST(SchemaCarverTest, OlderVersionsOfLiveRowsAreNotDeletedRows) {
  ScratchDir dir;
  const auto path = dir.File("edits.db");
  {
    TestDb db(path, 1024);
    db.Exec("CREATE TABLE m (id INTEGER PRIMARY KEY, guid TEXT, text TEXT, flags INTEGER)");
    for (int64_t id = 1; id <= 60; ++id) {
      char guid[40];
      std::snprintf(guid, sizeof guid, "7A1B%04X-0000-4C2D-9E8F-%012llX", static_cast<unsigned>(id),
                    static_cast<unsigned long long>(id * 977));
      db.Run("INSERT INTO m VALUES (?, ?, ?, ?)",
             {id, std::string(guid), "message " + std::to_string(id), id % 3});
    }
    for (int64_t id = 200; id <= 260; id += 3) {
      db.Run("UPDATE m SET text = ? WHERE id = ?",
             {"an edited, much longer message " + std::to_string(id - 199), id - 199});
    }
    db.Run("DELETE FROM m WHERE id = ?", {int64_t{41}});  // never edited
  }
  SchemaCarver carver;
  ASSERT_EQ(carver.Open(path), kOk);
  std::vector<CarvedRow> rows;
  ASSERT_EQ(carver.Carve("m", rows, false), kOk);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].values[2].bytes, "message 41");
}

// The log: the committed frames are the live state, and older images of the pages give the
// rows deleted since, even when the deletion zeroed them in the newest images. Without the
// log the file's own (older) state is read.
TEST(SchemaCarverTest, ReadsTheLogsCommittedStateAndCarvesItsFrames) {
  ScratchDir dir;
  const auto path = dir.File("w.db");
  ModelDb model(path, 1024);
  model.db().Exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
  for (int64_t id = 1; id <= 120; ++id) model.Insert(id);
  model.db().Exec("PRAGMA secure_delete=ON");
  for (int64_t id = 5; id <= 120; id += 5) model.Delete(id, id);
  const auto copy = dir.File("copy.db");
  const auto copy_wal = dir.File("copy.db-wal");
  std::filesystem::copy_file(path, copy);
  std::filesystem::copy_file(dir.File("w.db-wal"), copy_wal);
  const Outcome o = Measure(model, copy, copy_wal);
  EXPECT_EQ(o.liveRows, model.live().size());
  EXPECT_EQ(o.recovered, o.ceiling);
  EXPECT_GT(o.ceiling, 0u);
  EXPECT_EQ(o.liveAsDeleted, 0u);
  EXPECT_EQ(o.garbage, 0u);

  SchemaCarver carver;
  ASSERT_EQ(carver.Open(copy, copy_wal), kOk);
  std::vector<CarvedRow> rows;
  ASSERT_EQ(carver.Carve("t", rows), kOk);
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const CarvedRow& r) {
    return r.origin == RowOrigin::kWalFrame && r.walFrame > 0 && r.rowid.has_value();
  }));

  // The file alone: the table as it was before the log's commits (here: empty).
  SchemaCarver file_only;
  ASSERT_EQ(file_only.Open(copy), kOk);
  rows.clear();
  EXPECT_EQ(file_only.Carve("t", rows), file_only.Find("t") ? kOk : kInvalidParameter);
  EXPECT_TRUE(
      std::none_of(rows.begin(), rows.end(), [](const CarvedRow& r) { return !r.deleted; }));
}

// Pages that no b-tree, free list or pointer map reaches (here: a table's schema row removed
// without freeing its pages, as a crash or a careless tool leaves a file) are searched for
// leaves of the table's shape; their cells keep their rowids.
TEST(SchemaCarverTest, CarvesTableLeavesNothingReaches) {
  ScratchDir dir;
  const auto path = dir.File("u.db");
  {
    TestDb db(path, 1024);
    db.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, n INTEGER)");
    db.Exec("CREATE TABLE x (id INTEGER PRIMARY KEY, v TEXT, n INTEGER)");
    for (int64_t id = 1; id <= 5; ++id) {
      db.Run("INSERT INTO t VALUES (?, ?, ?)", {id, "kept " + std::to_string(id), id * 100});
    }
    for (int64_t id = 1; id <= 40; ++id) {
      db.Run("INSERT INTO x VALUES (?, ?, ?)",
             {id + 1000, "lost row " + std::to_string(id) + std::string(40, '.'), id * 100});
    }
    db.Exec("PRAGMA writable_schema=ON; DELETE FROM sqlite_master WHERE name = 'x';");
  }
  SchemaCarver carver;
  ASSERT_EQ(carver.Open(path), kOk);
  ASSERT_EQ(carver.Find("x"), nullptr);
  std::vector<CarvedRow> rows;
  ASSERT_EQ(carver.Carve("t", rows, false), kOk);
  std::set<int64_t> rowids;
  for (const CarvedRow& row : rows) {
    EXPECT_EQ(row.origin, RowOrigin::kUnreachedPage);
    ASSERT_TRUE(row.rowid.has_value());
    EXPECT_EQ(row.values[0].integer, *row.rowid);
    EXPECT_EQ(row.values[1].bytes.substr(0, 9), "lost row ");
    rowids.insert(*row.rowid);
  }
  EXPECT_EQ(rowids.size(), 40u);
}

// The log is read as far as its checksums and salts hold, and committed up to its last
// commit frame in that run: a damaged frame ends the valid run (the transaction it belongs to
// is not part of the live state), a damaged header leaves the log unread.
TEST(SchemaCarverTest, TheLogIsReadAsFarAsItsChecksumsHold) {
  ScratchDir dir;
  const auto path = dir.File("l.db");
  TestDb db(path, 1024);
  db.Exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
  db.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  for (int round = 0; round < 2; ++round) {
    db.Exec("BEGIN");
    for (int i = 0; i < 10; ++i)
      db.Run("INSERT INTO t (v) VALUES (?)", {std::string(30, 'a' + round)});
    db.Exec("COMMIT");
  }
  const std::vector<uint8_t> file = testing::ReadFileBytes(path);
  const std::vector<uint8_t> good = testing::ReadFileBytes(dir.File("l.db-wal"));
  constexpr size_t kFrame = 24 + 1024;
  const size_t frames = (good.size() - 32) / kFrame;
  ASSERT_GE(frames, 3u);
  const size_t last = 32 + (frames - 1) * kFrame;  // the last frame: the second commit
  struct Case {
    const char* what;
    void (*patch)(std::vector<uint8_t>&, size_t last);
    size_t liveRows;
    bool framesListed;
  };
  const Case kCases[] = {
      {"whole", [](std::vector<uint8_t>&, size_t) {}, 20, true},
      {"a byte of the last image flipped",
       [](std::vector<uint8_t>& b, size_t at) { b[at + 24 + 500] ^= 0x55; }, 10, true},
      {"the last frame's salt changed", [](std::vector<uint8_t>& b, size_t at) { b[at + 8] ^= 1; },
       10, true},
      {"cut inside the last frame", [](std::vector<uint8_t>& b, size_t at) { b.resize(at + 100); },
       10, true},
      {"header checksum broken", [](std::vector<uint8_t>& b, size_t) { b[24] ^= 1; }, 0, false},
      {"no log magic", [](std::vector<uint8_t>& b, size_t) { b[3] ^= 0x10; }, 0, false},
      {"page size differs", [](std::vector<uint8_t>& b, size_t) { b[10] = 0x08; }, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> log = good;
    c.patch(log, last);
    const auto copy = dir.File("c.db");
    testing::WriteFileBytes(copy, file);
    testing::WriteFileBytes(dir.File("c.db-wal"), log);
    SchemaCarver carver;
    // Without the log's commits there is no table: the file holds page 1 only.
    const int rc = carver.Open(copy, dir.File("c.db-wal"));
    if (c.liveRows == 0) {
      EXPECT_TRUE(rc != kOk || carver.Find("t") == nullptr);
      continue;
    }
    ASSERT_EQ(rc, kOk);
    std::vector<CarvedRow> rows;
    ASSERT_EQ(carver.Carve("t", rows), kOk);
    EXPECT_EQ(
        std::count_if(rows.begin(), rows.end(), [](const CarvedRow& r) { return !r.deleted; }),
        static_cast<std::ptrdiff_t>(c.liveRows));
    // A frame left out of the committed state is still an image to carve: the second
    // transaction's rows come back as deleted-from-view rows of the log.
    if (c.liveRows == 10 && c.framesListed && log.size() == good.size()) {
      EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const CarvedRow& r) {
        return r.origin == RowOrigin::kWalFrame && r.values[1].bytes == std::string(30, 'b');
      }));
    }
  }
  db.Close();
}

TEST(SchemaCarverTest, ReportsFreeSpaceSequenceAndRefusesUnknownTables) {
  ScratchDir dir;
  struct Case {
    bool secure;
    bool zeroed;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.secure);
    const auto path = dir.File(c.secure ? "s.db" : "o.db");
    {
      TestDb db(path, 1024);
      db.Exec(std::string("PRAGMA secure_delete=") + (c.secure ? "ON" : "OFF"));
      db.Exec("CREATE TABLE a (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)");
      for (int i = 0; i < 60; ++i) db.Run("INSERT INTO a (v) VALUES (?)", {std::string(200, 'q')});
      db.Exec("DELETE FROM a WHERE id > 10");
    }
    SchemaCarver carver;
    ASSERT_EQ(carver.Open(path), kOk);
    FreeSpaceReport report;
    ASSERT_EQ(carver.MeasureFreeSpace(report), kOk);
    EXPECT_GT(report.freeListPages, 0);
    EXPECT_GT(report.freeBytes, 0);
    EXPECT_EQ(report.zeroed(), c.zeroed);
    EXPECT_EQ(carver.Sequence("a"), std::optional<int64_t>(60));
    EXPECT_EQ(carver.Sequence("b"), std::nullopt);
    std::vector<CarvedRow> rows;
    EXPECT_EQ(carver.Carve("b", rows), kInvalidParameter);
    ASSERT_EQ(carver.Carve("a", rows), kOk);
    const auto deleted = std::count_if(rows.begin(), rows.end(), [](auto& r) { return r.deleted; });
    if (c.secure) {
      EXPECT_EQ(deleted, 0);
    } else {
      EXPECT_GT(deleted, 0);
    }
  }
  SchemaCarver closed;
  std::vector<CarvedRow> rows;
  EXPECT_EQ(closed.Carve("a", rows), kInvalidParameter);
}

// Damaged files end with a code, never a crash or a hang: cut short, a b-tree child that
// points back at its parent, an overflow chain that loops, a schema page of garbage.
TEST(SchemaCarverTest, DamagedFilesGiveCodes) {
  ScratchDir dir;
  const auto path = dir.File("d.db");
  {
    ModelDb model(path, 1024);
    for (int64_t id = 1; id <= 150; ++id) model.Insert(id);
    model.db().Run("INSERT INTO t (id, body) VALUES (?, ?)",
                   {int64_t{500}, std::string(5000, 'o')});
    model.Delete(20, 40);
  }
  const std::vector<uint8_t> good = testing::ReadFileBytes(path);
  TestDb probe(path);
  const int64_t root = probe.RootPage("t");
  probe.Close();
  struct Damage {
    const char* what;
    void (*patch)(std::vector<uint8_t>&, int64_t root);
    int open;  // what Open returns; Carve then returns kOk or kDatabaseDamaged
  };
  const Damage kDamages[] = {
      {"cut in the middle", [](std::vector<uint8_t>& b, int64_t) { b.resize(b.size() / 2 + 100); },
       kOk},
      {"cut inside page 1", [](std::vector<uint8_t>& b, int64_t) { b.resize(300); }, kOk},
      {"child loops to its parent",
       [](std::vector<uint8_t>& b, int64_t r) {
         testing::Put32(b, static_cast<size_t>((r - 1) * 1024 + 8), static_cast<uint32_t>(r));
       },
       kOk},
      {"every overflow page points at itself",
       [](std::vector<uint8_t>& b, int64_t) {
         for (size_t p = 1; p < b.size() / 1024; ++p) {
           if (b[p * 1024] == 0 && b[p * 1024 + 1] == 0) {
             testing::Put32(b, p * 1024, static_cast<uint32_t>(p + 1));
           }
         }
       },
       kOk},
      {"schema page of garbage",
       [](std::vector<uint8_t>& b, int64_t) {
         for (size_t i = 100; i < 1024; ++i) b[i] = static_cast<uint8_t>(i * 131);
       },
       kDatabaseDamaged},
      {"no database", [](std::vector<uint8_t>& b, int64_t) { b[0] = 'X'; }, kInvalidParameter},
  };
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> bytes = good;
    d.patch(bytes, root);
    const auto damaged = dir.File("damaged.db");
    testing::WriteFileBytes(damaged, bytes);
    SchemaCarver carver;
    const int rc = carver.Open(damaged, dir.File("damaged.db-wal"));
    if (d.open != kOk) {
      EXPECT_NE(rc, kOk);
      continue;
    }
    if (rc != kOk) continue;  // a cut that took the schema with it
    std::vector<CarvedRow> rows;
    const int carve = carver.Carve("t", rows);
    EXPECT_TRUE(carve == kOk || carve == kDatabaseDamaged || carve == kInvalidParameter) << carve;
    FreeSpaceReport report;
    (void)carver.MeasureFreeSpace(report);
  }
}

}  // namespace
}  // namespace salvora
