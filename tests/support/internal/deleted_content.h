// The deleted rows of a sample backup (SampleOptions::deleted_rows): extra rows written into
// the five database categories and deleted again as a phone deletes them, and the phone's own
// "Recently Deleted" rows, which stay live.
#pragma once

#include <filesystem>
#include <vector>

#include "support/deleted_rows.h"
#include "support/internal/sample_content.h"

namespace salvora::sample {

// Whether `kind` is the database of its category that receives deleted rows: sms.db, the
// address book, the current call history store, and the notes store that holds the notes.
[[nodiscard]] bool TakesDeletedRows(DatabaseKind kind, const Content& content);

// Inserts, commits and deletes the category's extra rows in the database at `path` (already
// written by its writer; its live rows stay as they are) and appends their truth to `out`
// (`intact` is decided later, on the final bytes). Returns 0 or SQLite's code.
[[nodiscard]] int AddDeletedRows(DatabaseKind kind, const std::filesystem::path& path,
                                 const SampleOptions& options, const Content& content,
                                 std::vector<DeletedRowTruth>& out);

}  // namespace salvora::sample
