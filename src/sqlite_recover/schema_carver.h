// Any table of any SQLite file, read with its own schema: the live rows of its b-tree and the
// rows that deletion left behind, each decoded column by column as the table's CREATE TABLE
// text declares it. The phone databases of every category go through it (records/), and so
// does `salvora-cli carve`, which examiners use on files from anywhere.
//
// Where a row can be found, and the origin it is reported with:
//   live          a cell of the table's b-tree (after the log's committed frames, when a log
//                 is given): the row as SQLite itself reads it
//   freeblock     a freed cell on one of the table's pages, behind the freeblock header that
//                 overwrote its first four bytes, or a freed cell merged into such a stretch
//   unallocated   the gap between a page's cell pointer array and its content area, the space
//                 after a page's last cell, stale cell pointers, and an interior page's gap
//   freelist      a free-list leaf page (its old cells and their free parts), or the part of a
//                 free-list trunk page after its list of leaf numbers
//   unreached     a table leaf page that no b-tree, free list or overflow chain reaches, and
//                 the database file's own image of a page whose committed image is in the log
//                 (the older of the two, which the live state no longer reads)
//   wal           a page image in the write-ahead log: an older image of a page, or a newer one
//                 than the committed state (a frame of an unfinished transaction)
//
// A record found outside the live b-tree is taken only when it decodes completely inside its
// page (or, for a record too long for its page, inside its overflow chain while the chain's
// pages are free) with the table's column count (or the smaller count of rows written before
// a column was added), every value fits its column's declared affinity (an INTEGER column
// holds no text, a TEXT column no number, ...) or is of a kind the table's live rows hold in
// that column, and every text is well-formed UTF-8. A carved row equal to a live row of the
// table (same rowid where it survived, same values) or to a row carved before it is dropped:
// page splits, moved cells and log images leave copies of live rows behind, and those are not
// deleted data. So is an older version of a live row that an edit left behind: one with a
// live row's rowid, or, its rowid lost, with a live row's identifier in a column where every
// live row holds a different one (a guid). A later reading that kept more of a row carved
// before (its rowid, its column 0, its whole end) completes that row instead of adding one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite_recover/sqlite_file_reader.h"

namespace salvora {

// The five affinities, from a column's declared type by SQLite's rules (INT -> integer;
// CHAR, CLOB, TEXT -> text; BLOB or no type -> blob; REAL, FLOA, DOUB -> real; else numeric).
enum class ColumnAffinity : uint8_t { kInteger, kText, kBlob, kReal, kNumeric };

struct SchemaColumn {
  std::string name;          // as declared, quotes removed
  std::string declaredType;  // as declared ("INTEGER", "VARCHAR(255)"); may be empty
  ColumnAffinity affinity = ColumnAffinity::kBlob;
};

// One table as its CREATE TABLE text defines it.
struct TableSchema {
  std::string name;
  std::vector<SchemaColumn> columns;  // in declaration order: the record's column order
  // The column declared INTEGER PRIMARY KEY: an alias of the rowid, stored in the record as
  // NULL. -1 when the table has none.
  int rowidAlias = -1;
  bool withoutRowid = false;  // a WITHOUT ROWID table is an index b-tree; it is not carved
  int32_t rootPage = 0;       // the schema's root page number (SQLite numbers pages from 1)

  // The index of the column named `column` (ASCII letters compared without case), or -1.
  [[nodiscard]] int ColumnIndex(std::string_view column) const;
};

// Reads a CREATE TABLE statement: quoted and bracketed names, type names with arguments,
// column and table constraints (which are not columns), comments. Returns 0, or
// kInvalidParameter for a text that is not a CREATE TABLE statement it can read.
[[nodiscard]] int ParseCreateTable(std::string_view sql, TableSchema& table);

// One column value, as its serial type stored it.
struct SqlValue {
  enum class Kind : uint8_t { kNull, kInteger, kReal, kText, kBlob };
  Kind kind = Kind::kNull;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;  // kText: the UTF-8 text; kBlob: the bytes

  friend bool operator==(const SqlValue&, const SqlValue&) = default;
};

enum class RowOrigin : uint8_t {
  kLiveCell,
  kFreeblock,
  kUnallocated,
  kFreeListPage,
  kUnreachedPage,
  kWalFrame,
};

// "live", "freeblock", "unallocated", "freelist", "unreached", "wal": the names the command
// line prints and writes in its JSON (kept stable for the tools that read it).
[[nodiscard]] std::string_view RowOriginName(RowOrigin origin);

struct CarvedRow {
  bool deleted = false;  // every origin but kLiveCell
  RowOrigin origin = RowOrigin::kLiveCell;
  int64_t page = 0;      // page number, from 1; for kWalFrame the page the frame is an image of
  int64_t walFrame = 0;  // kWalFrame: the frame's number in the log, from 1; else 0
  uint32_t offset = 0;   // where the cell (live, or a whole cell of a free page or log image)
                         // or the carved record's serial types begin in the page (for a log
                         // frame: in the frame's page image)
  std::optional<int64_t> rowid;  // absent where it did not survive
  // One value per column of the table, in schema order. A column that did not survive is
  // kNull; the rowid alias holds the rowid when it is known (NULL otherwise).
  std::vector<SqlValue> values;
};

// What one database's free space holds, for telling a user honestly whether deleted rows
// can be in it at all.
struct FreeSpaceReport {
  int64_t freeListPages = 0;    // free-list leaf and trunk pages
  int64_t freeBytes = 0;        // bytes examined: freeblocks, gaps, free pages' content
  int64_t nonZeroFreeBytes = 0;  // of those, the bytes that are not zero
  // True when the free space holds no byte but zeros (secure delete, or a vacuumed file):
  // nothing deleted survives in the file itself.
  [[nodiscard]] bool zeroed() const { return nonZeroFreeBytes == 0; }
};

// One database file (and its log, when it has one) opened for carving. Tables are carved one
// by one; what every table needs (the schema, the pages the b-trees reach, the log's frames)
// is read once.
class SchemaCarver {
 public:
  SchemaCarver();
  ~SchemaCarver();
  SchemaCarver(const SchemaCarver&) = delete;
  SchemaCarver& operator=(const SchemaCarver&) = delete;

  // Opens `database` read-only and, when `wal` is not empty and holds a log whose header
  // checks, its frames: the committed frames (up to the last commit frame whose checksums
  // hold, newest image of each page winning) make the live state; every frame is also a page
  // image to carve. Nothing is ever written. Returns 0; the reader's open errors (system error,
  // kInvalidParameter for a file that is no database); kDatabaseDamaged when the schema
  // cannot be read. A log that is missing, empty or damaged is not an error: it is read as far
  // as it checks, and not at all when its header does not.
  [[nodiscard]] int Open(const std::filesystem::path& database,
                         const std::filesystem::path& wal = {});

  // The tables of the schema (rowid tables and WITHOUT ROWID ones), in schema order.
  [[nodiscard]] const std::vector<TableSchema>& tables() const;
  // The table named `name` (ASCII letters compared without case), or nullptr.
  [[nodiscard]] const TableSchema* Find(std::string_view name) const;

  // Appends the rows of `table`: with `live`, its live rows first (b-tree order), then every
  // carved row (deleted: true), page by page. Returns 0; kInvalidParameter for an unknown or
  // WITHOUT ROWID table or a carver that is not open; a read error; kDatabaseDamaged when the
  // table's b-tree is damaged (the rows found until then stay, and the carving of free space
  // goes on).
  [[nodiscard]] int Carve(std::string_view table, std::vector<CarvedRow>& out, bool live = true);

  // The free space of the whole file (and of the log's page images). Returns 0 or a read error.
  [[nodiscard]] int MeasureFreeSpace(FreeSpaceReport& report);

  // The value `sqlite_sequence` keeps for `table` (the largest rowid it ever handed out), or
  // nullopt when the table has no row there.
  [[nodiscard]] std::optional<int64_t> Sequence(std::string_view table);

 private:
  struct State;
  // What each page is (in use, free, reached by nothing), and the table leaves among the
  // pages nothing reaches: found once per Open, by the first Carve.
  void FindLoosePages();

  std::unique_ptr<State> state_;
};

}  // namespace salvora
