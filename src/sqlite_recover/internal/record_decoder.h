// Records of any table decoded into SqlValues, column by column as their serial types say:
// the live cells of a b-tree (header-length varint first) and the records the candidate
// scanners find in free space (serial types first, column 0 or 1 first), with the checks
// that tell a carved record from damaged or misaligned bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sqlite_recover/internal/column_profile.h"
#include "sqlite_recover/schema_carver.h"

namespace salvora::sqlite_recover {

// The value of serial type `type` whose body starts at `body` (which holds at least
// SerialTypeBodySize(type) bytes).
[[nodiscard]] SqlValue ValueOf(uint64_t type, std::span<const uint8_t> body);
// The same, written into `v` (its text buffer reused).
void SetValueOf(SqlValue& v, uint64_t type, std::span<const uint8_t> body);

// Decodes the record at the start of `record` (header-length varint, serial types, body),
// which must lie wholly inside it, into `values`: one per column of a table of `columns`
// columns. A record of fewer columns (rows older than an added column) leaves the rest NULL;
// one of more has its extra columns ignored. Every serial type is taught to `profile` when
// given. False for a record that does not decode inside `record`.
[[nodiscard]] bool DecodeLiveRecord(std::span<const uint8_t> record, size_t columns,
                                    std::vector<SqlValue>& values, ColumnProfile* profile);

// What a carved record must fit: the table's column count and affinities, its rowid alias,
// and what its live rows hold. A value fits its column when the column's affinity admits it
// (INTEGER, REAL, NUMERIC: numbers; TEXT: texts) or the live rows hold a value of its kind
// there. A column without affinity (BLOB or no declared type) admits what the live rows hold
// there, and anything when the table has no live rows.
struct CarveRules {
  const TableSchema* table = nullptr;
  const ColumnProfile* profile = nullptr;
  // The number of columns the record has: 0 for the table's; fewer for the rows written
  // before columns were added to the table (ALTER TABLE ... ADD COLUMN leaves old records as
  // they are), whose missing columns read as NULL.
  size_t columns = 0;
};

// A record carved from free space whose serial types start at `at` in `page`, the first of
// them column `first` (0 or 1; with 1, column 0's type and value are gone and it is NULL).
// Taken only when every serial type and value lies inside the page, each value fits its
// column (CarveRules), every text is well-formed UTF-8 without control characters (tab, line
// feed and carriage return aside), every float is one a phone writes (zero or a magnitude
// from 1e-12 to 1e18: misread bytes give NaNs and wild exponents) and at least one column
// other than the rowid alias holds a value that says something (not NULL, 0, 1 or an empty
// text or blob). On success `values` has one value per column and `extent` where its parts end.
// When it returns false with `extent.bodyPastEnd`, the serial types were read and fit, and
// only the body (`extent.bodySize` bytes from `extent.typesEnd`) runs past the end of `page`:
// a record whose payload went on to overflow pages.
struct RecordExtent {
  size_t typesEnd = 0;    // the end of the serial types: the body's start
  size_t end = 0;         // the end of the body
  uint64_t bodySize = 0;  // the body's length
  bool bodyPastEnd = false;
};
[[nodiscard]] bool DecodeCarvedRecord(std::span<const uint8_t> page, size_t at, int first,
                                      const CarveRules& rules, std::vector<SqlValue>& values,
                                      RecordExtent& extent);

// The rowid of a carved record whose serial types start at `at` with column 0 (`extent` as
// DecodeCarvedRecord gives it): the header-length varint in front of them and the cell's
// payload-length and rowid varints in front of that, read backwards, when exactly one reading
// matches the record's header and payload lengths. nullopt when the cell front did not
// survive (a freeblock header overwrote it).
[[nodiscard]] std::optional<int64_t> RowidBefore(std::span<const uint8_t> page, size_t at,
                                                 const RecordExtent& extent);

// The serial type count of the record of the table-leaf cell at `offset` of `page` (read on
// the page only), or -1 when its header does not lie on the page.
[[nodiscard]] int64_t CellColumnCount(std::span<const uint8_t> page, size_t offset);

}  // namespace salvora::sqlite_recover
