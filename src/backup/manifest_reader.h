// The two manifest readers, which fill the manifest index (core/manifest_entry.h), and the
// choice of which manifest a backup folder is read through.
//
// "Manifest.mbdb" (up to iOS 9) is a record file parsed by MbdbParser (mbdb_parser.h); the
// file ids are computed from the keys. "Manifest.db" (iOS 10 on) is an SQLite database whose
// table Files stores each file's id, domain and relative path. Both readers replace the
// index they are given and keep manifest order.
#pragma once

#include <filesystem>

#include "core/manifest_entry.h"
#include "core/progress.h"
#include "platform/regular_file.h"

namespace salvora {

// Reads "Manifest.mbdb" at `path` into `index` (replaced). A record becomes an entry when its
// domain and relative path are both present and non-empty and it is not a directory
// (symbolic links and other files are kept); the key is domain "-" path and the id its SHA-1.
// A record that would extend past the end of the file ends the reading; the entries read
// before it stay and the result is still 0. Returns:
//   0                          read (possibly no entries, when nothing follows the header)
//   kInvalidParameter (87)     empty path, allocation failure, file does not start "mbdb",
//                              or OpenSSL has no SHA-1; `index` is empty
//   kMbdbUnopenable (6009)     the file cannot be opened or read, or is not a regular file
//                              (a symbolic link, FIFO, device or folder); `index` is empty
//   a stop answer              see below; `index` is empty
//
// Stop: both readers make no reports, but with `progress` (a state with a callback) they ask
// it whether to stop while they read (StopCheck, every kStopCheckPeriod), and a non-zero
// answer ends the reading and is returned.
[[nodiscard]] int ReadMbdb(const std::filesystem::path& path, ManifestIndex& index,
                           const ProgressState* progress = nullptr);

// The same over bytes already in memory (the whole file). Never reads outside `bytes`.
[[nodiscard]] int ParseMbdb(std::string_view bytes, ManifestIndex& index,
                            const ProgressState* progress = nullptr);

// Reads the SQLite manifest at `path` (opened read-only and immutable; nothing is written
// beside it) into `index` (replaced) with "select fileID,domain, relativePath from Files;".
// Every row becomes an entry, folders included: fileId is column 0 (empty when NULL); the key
// is column 1 (empty when NULL), followed by "-" and column 2 when column 2 is not NULL.
// Returns:
//   0                          read
//   an SQLite code             the file cannot be opened (SQLITE_CANTOPEN for a missing one,
//                              and for one that is not a regular file: a symbolic link,
//                              FIFO, device or folder) or is not a database (SQLITE_NOTADB);
//                              `index` is empty
//   kSqlFailed (1006)          the query failed (no Files table, a damaged page); the rows
//                              delivered before the failure stay in `index`
//   a stop answer              the query was interrupted by a stop (see ReadMbdb); `index`
//                              is empty
[[nodiscard]] int ReadManifestDb(const std::filesystem::path& path, ManifestIndex& index,
                                 const ProgressState* progress = nullptr);

// Which manifest a backup folder is read through.
struct ManifestChoice {
  std::filesystem::path file;  // the manifest to read
  bool isManifestDb = false;   // true: the SQLite reader; false: the mbdb reader
  bool twoLevel = false;       // the folder uses the two-level layout (it holds "Manifest.db")
};

// A folder holding "Manifest.db" is read through its decrypted copy "Manifest.db-decypted"
// when that exists, else through "Manifest.db", and uses the two-level layout (even when it
// also holds "Manifest.mbdb"); any other folder is read through "Manifest.mbdb" with the flat
// layout. A name holds a manifest when anything stands under it (a symbolic link, even a
// dangling one, or a FIFO included: the reader then refuses it). Returns 0, or
// kInvalidParameter (87) when the folder holds neither manifest (`choice` then names
// "Manifest.mbdb" and twoLevel is false).
[[nodiscard]] int ChooseManifest(const std::filesystem::path& folder, ManifestChoice& choice);

// Reads the manifest `choice` names with its reader; the reader's result.
[[nodiscard]] int ReadManifest(const ManifestChoice& choice, ManifestIndex& index,
                               const ProgressState* progress = nullptr);

// What is wrong with a manifest file, for a front end that has to say it after a failed open
// (the readers' result codes do not tell an empty file from a wrong header or a named pipe).
struct ManifestFileCheck {
  enum class Fault {
    kNone,         // a regular file that starts as the manifest should
    kMissing,      // nothing under the name
    kNotRegular,   // a symbolic link, FIFO, socket, device or folder (see `kind`)
    kUnreadable,   // cannot be opened or read (permissions, I/O)
    kEmpty,        // a regular file of 0 bytes
    kWrongHeader,  // does not start with "mbdb", or with SQLite's header for Manifest.db
  };
  Fault fault = Fault::kNone;
  platform::FileKind kind = platform::FileKind::kMissing;  // what stands under the name
};

// Looks at the manifest at `path` the way its reader would (never following a final symbolic
// link, never blocking) and reads at most its first 16 bytes. `isManifestDb` selects the
// header: SQLite's "SQLite format 3" for "Manifest.db", "mbdb" for "Manifest.mbdb". The header
// is only judged when `checkHeader` is true: an encrypted backup's Manifest.db is not plain
// SQLite until the decryptor has run.
[[nodiscard]] ManifestFileCheck CheckManifestFile(const std::filesystem::path& path,
                                                  bool isManifestDb, bool checkHeader = true);

}  // namespace salvora
