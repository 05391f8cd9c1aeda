// The calls deleted from a call-history database, read back from the file's free space.
//
// CallHistory.storedata: carved ZCALLRECORD rows (not copies of a live call, by Z_PK or
// ZUNIQUE_ID: records/internal/carved_rows.h), mapped as the live query maps its columns:
// ZANSWERED and ZDURATION by the integer rule, ZADDRESS by the text rule (a BLOB's bytes are
// the number's text), ZDATE (seconds since 2001) as UTC date text. The older call_history.db
// keeps its calls in `call`: address, answered and duration the same way, `date` in seconds
// since 1970; where `call` has no `answered` column (iOS 4), bit 0 of `flags` (set for an
// outgoing call) gives the direction the list shows: incoming non-zero, outgoing zero. A row
// without an address is no call, as in the live list.
#pragma once

#include "core/category_status.h"
#include "core/records.h"
#include "records/carve_source.h"

namespace salvora {

// Appends the deleted calls of `source` to `calls` with isDeleted 1 and no contact name (the
// caller names them as it names live calls), in the order they were found. Fills `report`
// (examined and the free space, and adds the calls appended to `recovered`). Returns 0; the
// carver's open code (nothing appended, `report` untouched); kDatabaseDamaged or a read error
// when the table could be read only in part (what was found is appended); kInvalidParameter
// when the database has neither table.
[[nodiscard]] int RecoverDeletedCalls(const CarveSource& source, CallList& calls,
                                      DeletionReport& report);

}  // namespace salvora
