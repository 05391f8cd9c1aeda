// The category status (core/category_status.h) of a database that SQLite could not read, and
// of a database category as a whole: the extractors record the first, the engines add the
// absent database.
#pragma once

#include <string>
#include <string_view>

#include "core/category_id.h"
#include "core/category_status.h"

namespace salvora {

// The status of a failed open or statement, from SQLite's result code and its message:
//   SQLITE_OK, SQLITE_INTERRUPT (a stop)   ok
//   SQLITE_ERROR                           unsupported: the SQL text names a table or column
//                                          the database lacks ("no such table: handle")
//   any other code                         unreadable: SQLITE_NOTADB, SQLITE_CORRUPT,
//                                          SQLITE_CANTOPEN (not a regular file), I/O errors
// Extended codes count by their primary code. `message` is SQLite's text (sqlite3_exec's
// message); empty, the code's own text (sqlite3_errstr) stands in for it. The detail is made
// one line of valid UTF-8 (control characters become blanks), cut after 300 UTF-16 code units
// with "…".
[[nodiscard]] CategoryStatus SqlFailureStatus(int code, std::string_view message = {});

// The status of a database category read from the file at `path` (UTF-8): absent when no file
// is there (an empty path and a dangling link included); unreadable, "not a regular file", for
// a named pipe, socket, device or folder; else `read`, what the extractor recorded.
[[nodiscard]] CategoryStatus DatabaseStatus(CategoryId category, const std::string& path,
                                            const CategoryStatus& read);

// Stores DatabaseStatus(category, path, read) in `statuses`. With `keepWhenAbsent` a missing
// database leaves the earlier status: for a second store that a backup need not have (the
// newer notes store after the older one). A value that is no category changes nothing.
void RecordDatabaseStatus(CategoryStatuses& statuses, CategoryId category, const std::string& path,
                          const CategoryStatus& read, bool keepWhenAbsent = false);

}  // namespace salvora
