// The call-history category: ZCALLRECORD of CallHistory.storedata (the older call_history.db
// has no such table and yields no live calls), named from the address book.
//
// Deleted calls: with a carve source set (SetCarveSource), Run also lists the calls deleted
// from the database that the source's file and log still hold, from either store
// (records/deleted_calls.h), with isDeleted 1, named and sorted with the live calls; status()'s
// deletion report says what was examined and found. Without one, every call has isDeleted 0.
//
// Columns of the calls query, by position:
//   0 ZANSWERED   integer rule
//   1 ZDURATION   seconds, a real value; the integer rule drops the fraction
//   2 ZADDRESS    the other party's number or address; rows without one are dropped
//   3 DateString  UTC date text of ZDATE (seconds since 2001)
#pragma once

#include <string>
#include <utility>

#include "core/category_status.h"
#include "core/progress.h"
#include "core/records.h"
#include "records/carve_source.h"

namespace salvora {

class CallHistoryExtractor {
 public:
  static constexpr const char* kCallsSql =
      "SELECT ZANSWERED, ZDURATION, ZADDRESS, datetime(ZDATE + 978307200, 'unixepoch') AS "
      "DateString FROM ZCALLRECORD ORDER BY ZDATE DESC;";

  // `progress` is the engine's progress state; this job reports nothing itself, but while a
  // statement runs it asks the callback whether to stop (SqliteDb::WatchStop): a non-zero
  // answer interrupts the reading, keeps what was read (named from what was read) and is
  // returned as the result.
  explicit CallHistoryExtractor(const ProgressState& progress = {}) : progress_(progress) {}

  // Reads the call-history database and the address book (UTF-8 paths). When the call-history
  // database opens, `calls` is replaced with its calls (none when the query fails) and each
  // call whose address is longer than 4 characters takes the name of the first address-book
  // person whose phone text contains it (shorter ones, such as service numbers, take none).
  // With a carve source, the deleted calls are added before the naming (not after a stop;
  // a failure of their recovery changes neither the live calls nor the result). `calls` is
  // then sorted by date ascending, oldest first (equal dates keep query order, live calls
  // before deleted ones).
  //
  // Returns the first of: SQLite's open code of the call-history database (and then `calls`
  // keeps its records and names, only re-sorted); 1006 when that file is not a readable
  // database (a database without ZCALLRECORD is not a failure: it has no calls); SQLite's open
  // code of the address book, or 1006 when its first layout failed; else 0.
  [[nodiscard]] int Run(const std::string& callHistoryPath, const std::string& addressBookPath,
                        CallList& calls);

  // Why the last Run's calls are what they are (records/sql_status.h): the failure of the
  // call-history database's open or query (the older call_history.db, without ZCALLRECORD, is
  // unsupported); ok otherwise, also after a stop. The address book does not count.
  // `deletion` reports the recovery of deleted calls (examined stays false without a carve
  // source or when its file does not open).
  [[nodiscard]] const CategoryStatus& status() const { return status_; }

  [[nodiscard]] const ProgressState& progress() const { return progress_; }

  // Where the next Runs recover deleted records from (see above); a source that is not
  // enabled() switches the recovery off.
  void SetCarveSource(CarveSource source) { carveSource_ = std::move(source); }

 private:
  ProgressState progress_;
  CategoryStatus status_;
  CarveSource carveSource_;
};

}  // namespace salvora
