// The rows of one phone table as the deleted-record recovery sees them: the live rows and the
// carved ones (SchemaCarver) that are really deleted, with columns addressed by name and their
// values converted by the rules the live path applies to the text SQLite hands it.
//
// Why carved rows are filtered again: the carver drops a carved row only when it equals a live
// row or an earlier carved one. A row that was changed in place (a note edited, a contact
// renamed) leaves its older image in free space, and that image differs from the live row; it
// is a copy of a live record, not a deleted one. A carved row is therefore left out when its
// rowid is a live rowid (the phone's tables never hand a rowid out twice: AUTOINCREMENT and
// Core Data's own primary keys), or when it names the same record as a live row by the
// table's identity columns (a GUID or unique id; a call's address and date).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/category_status.h"
#include "records/carve_source.h"
#include "sqlite_recover/schema_carver.h"

namespace salvora::internal {

// The text sqlite3_exec hands over for `value`: integers in decimal, reals as SQLite prints
// them ("%!.15g"), texts as stored, blobs up to their first zero byte; nullopt for NULL.
[[nodiscard]] std::optional<std::string> ColumnText(const SqlValue& value);

// The live path's text rule (UTF-8 to UTF-16, NULL gives empty text) over ColumnText.
[[nodiscard]] std::u16string TextOf(const SqlValue& value);

// The live path's integer rule (leading digits of the text; NULL gives 0) over ColumnText.
[[nodiscard]] int32_t IntOf(const SqlValue& value);

// What datetime(value + 978307200, 'unixepoch') gives, as text: the UTC date of seconds since
// 2001 (fractions dropped toward the earlier second); empty for NULL, for a value that is no
// number, and for one outside the calendar.
[[nodiscard]] std::u16string UtcDateOfAppleSeconds(const SqlValue& value);

// Opens `carver` on the source's database and log and fills the free-space part of `report`
// (freeListPages, freeSpaceZeroed; a failed measurement leaves them as they were). Returns the
// carver's open code; `report` is untouched when it fails. `examined` is the caller's to set,
// once it has read what it came for.
[[nodiscard]] int OpenAndMeasure(SchemaCarver& carver, const CarveSource& source,
                                 DeletionReport& report);
// The same, and the file counts as examined as soon as it opens.
[[nodiscard]] int OpenForRecovery(SchemaCarver& carver, const CarveSource& source,
                                  DeletionReport& report);

class CarvedTable {
 public:
  // The columns whose values together name one record (a GUID alone; or a call's address and
  // date, which an edit never changes).
  using Identity = std::vector<std::string_view>;

  // Reads `table` of the open carver: its live rows, and its carved rows less those that
  // copy a live record (above): a carved row is left out when, for any of `identities`, it
  // holds the same non-NULL values as a live row. A column the table lacks makes that
  // identity unused. Returns the carver's code (0; kInvalidParameter for a table the database
  // does not have; a read error; kDatabaseDamaged with the rows found until then).
  [[nodiscard]] int Read(SchemaCarver& carver, std::string_view table,
                         const std::vector<Identity>& identities = {});

  // The column's index in the table's rows, or -1 when the table lacks it.
  [[nodiscard]] int Column(std::string_view name) const;
  // The value of column `column` of `row`; NULL for -1 or a column past the row's end.
  [[nodiscard]] const SqlValue& Value(const CarvedRow& row, int column) const;

  [[nodiscard]] const std::vector<CarvedRow>& live() const { return live_; }
  [[nodiscard]] const std::vector<CarvedRow>& deleted() const { return deleted_; }

 private:
  const TableSchema* schema_ = nullptr;
  std::vector<CarvedRow> live_;
  std::vector<CarvedRow> deleted_;
};

}  // namespace salvora::internal
