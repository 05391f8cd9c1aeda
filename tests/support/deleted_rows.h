// Deleting rows the way a phone does, and knowing afterwards which of them a carver can find.
//
// A `RowDeleter` works on one database file with `PRAGMA secure_delete=OFF` (Debian's SQLite
// turns it on by default, phones leave it off): it inserts rows, remembers a row as SQLite
// stores it just before the row goes, and deletes rows one by one (each freed cell becomes a
// freeblock whose 4-byte header overwrites the start of the cell) or over a rowid range (a
// long run empties whole pages, which go to the free list with their old content). Inserts
// after a deletion reuse the freed space and overwrite part of it.
//
// The ground truth: a deleted row is `intact` when its record still lies in the file (or its
// log) byte for byte. What is compared is the record from column 1's serial type to the end
// of its last value: every value as SQLite encodes it, but not the first 4 bytes of the cell
// (payload length, rowid, header length, column 0's serial type), which a freeblock header
// overwrites. The tables used here all start with their INTEGER PRIMARY KEY, stored as NULL,
// so those 4 bytes hold no value. A row whose payload spills to overflow pages never counts as
// intact (its bytes are not in one piece); the rows written here stay below that size.
// The count of intact rows is the ceiling of what any carver can recover.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace salvora::sample {

// One column value as SQLite holds it.
struct CellValue {
  enum class Kind : uint8_t { kNull, kInteger, kReal, kText, kBlob };
  Kind kind = Kind::kNull;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;  // kText (UTF-8) and kBlob

  static CellValue Null() { return {}; }
  static CellValue Int(int64_t v) { return {Kind::kInteger, v, 0, {}}; }
  static CellValue Real(double v) { return {Kind::kReal, 0, v, {}}; }
  static CellValue Text(std::string v) { return {Kind::kText, 0, 0, std::move(v)}; }
  static CellValue Blob(std::string v) { return {Kind::kBlob, 0, 0, std::move(v)}; }
  friend bool operator==(const CellValue&, const CellValue&) = default;
};

// How a row came to be deleted.
enum class DeletionFate : uint8_t {
  kAlone,            // its own DELETE: a freeblock (or the page's unallocated space)
  kInRange,          // one DELETE over a rowid range with its neighbours; whole pages freed
  kOverwritten,      // deleted alone, then new rows went into its page's free space (taking
                     // its bytes or a neighbour's: `intact` tells)
  kRecentlyDeleted,  // still a live row, in the phone's own "Recently Deleted" place
};

// "alone", "range", "overwritten", "recently_deleted".
[[nodiscard]] std::string_view DeletionFateName(DeletionFate fate);

struct DeletedRowTruth {
  std::string category;      // "messages", "contacts", "calls", "notes", "whatsapp"
  std::string database_key;  // manifest key of the database (empty outside a backup)
  std::filesystem::path database_file;
  std::string table;
  int64_t rowid = 0;
  // Every column in schema order as SQLite read it back; the INTEGER PRIMARY KEY column
  // holds the rowid.
  std::vector<std::string> columns;
  std::vector<CellValue> values;
  std::string label;  // the recognisable text of the row ("Deleted message 3", "Dana Deleted")
  DeletionFate fate = DeletionFate::kAlone;
  // The record bytes from column 1's serial type on (see above); empty for a recently
  // deleted row, which is live.
  std::string record_tail;
  bool intact = false;  // record_tail lies in the file or its log; always true for a live
                        // recently deleted row
};

// One database opened for deleting. Errors are sticky: the first failing call sets code() and
// later calls do nothing.
class RowDeleter {
 public:
  RowDeleter() = default;
  ~RowDeleter();
  RowDeleter(const RowDeleter&) = delete;
  RowDeleter& operator=(const RowDeleter&) = delete;

  // Opens an existing database, rollback journal off (the file is thrown away on a failure),
  // secure delete off.
  void Open(const std::filesystem::path& path);
  void Begin();
  void Commit();
  void Exec(const std::string& sql);

  // Inserts one row; `columns` the table does not have are left out with their values.
  // Returns the new row's rowid (0 after an error).
  int64_t Insert(std::string_view table, const std::vector<std::string>& columns,
                 const std::vector<CellValue>& values);
  // The largest rowid of `table`, 0 when it is empty.
  [[nodiscard]] int64_t MaxRowid(std::string_view table);
  [[nodiscard]] bool HasTable(std::string_view table);
  [[nodiscard]] bool HasColumn(std::string_view table, std::string_view column);

  // Reads the row as SQLite stores it and appends its truth to `out` (intact not decided
  // yet). A row that does not exist appends nothing.
  void Remember(std::string_view category, std::string_view table, int64_t rowid,
                DeletionFate fate, std::string_view label, std::vector<DeletedRowTruth>& out);
  void DeleteOne(std::string_view table, int64_t rowid);
  void DeleteRange(std::string_view table, int64_t first, int64_t last);
  void DeleteWhere(std::string_view table, const std::string& condition);

  // Closes the connection. Returns code(): 0 or SQLite's code of the first failure.
  [[nodiscard]] int Close();
  [[nodiscard]] int code() const { return code_; }
  [[nodiscard]] sqlite3* get() const { return db_; }

 private:
  void Fail(int code) {
    if (code_ == 0) code_ = code;
  }
  // The column names and declared types of a table, read once.
  struct TableInfo {
    std::vector<std::string> names;
    std::vector<std::string> types;
    int alias = -1;  // the INTEGER PRIMARY KEY column, or -1
  };
  const TableInfo& Info(std::string_view table);

  std::map<std::string, TableInfo, std::less<>> tables_;
  sqlite3* db_ = nullptr;
  int code_ = 0;
};

// The record bytes from column 1's serial type on, as SQLite writes `values` into a table
// whose columns have the given declared types (a REAL, INTEGER or NUMERIC column stores an
// integral real as an integer; file format 4, so 0 and 1 take no body bytes).
[[nodiscard]] std::string RecordTail(const std::vector<CellValue>& values,
                                     const std::vector<std::string>& declared_types);

// Sets `intact` of every row in `rows` whose record_tail lies in one of `files` (the bytes
// of a database and of its log); recently deleted rows are intact. Fast on large files: one
// pass per file whatever the number of rows.
void MarkIntact(std::vector<DeletedRowTruth>& rows, const std::vector<std::string_view>& files);

// The rows as a JSON array, one object per row: category, database, table, rowid, fate,
// label, intact and values (null, integer, real, text, or a blob as lowercase hex).
[[nodiscard]] std::string TruthJson(const std::vector<DeletedRowTruth>& rows);

}  // namespace salvora::sample
