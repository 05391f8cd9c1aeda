// Databases whose newest pages are still in their write-ahead log.
//
// A phone writes its databases in SQLite's WAL mode: a change is appended to "<db>-wal" and
// moves into the database file only at a checkpoint, and "<db>-shm" indexes the log. A backup
// takes the files as they stand, so the manifest lists "<key>-wal" and "<key>-shm" beside the
// database's key, and every row written since the last checkpoint exists only in the log (a
// database file of a few pages can have all its messages in a log of megabytes). The readers open
// every database immutable (records/sqlite_db.h), which never reads a log and never writes
// beside the user's files. To read those rows anyway, the database and its log are copied
// into a fresh folder of the scratch root and SQLite folds the log into the copy; the copy is
// then one self-contained database that every reader opens as usual. The backup's own files
// are only ever read.
//
// What SQLite does with a log decides what it adds: it replays whole transactions whose
// frames pass their checksums and stops at the first that does not, and ignores a log whose
// header is not a WAL header, so a damaged log never takes away what the database file holds.
// A log SQLite refuses outright (an unknown version) makes the copy fail; the caller then
// reads the database file as it is.
#pragma once

#include <filesystem>
#include <map>
#include <string_view>

#include "backup/backup_layout.h"
#include "core/manifest_entry.h"
#include "core/progress.h"

namespace salvora {

// Where one database of a backup and its log files lie.
struct DatabaseFiles {
  std::filesystem::path database;
  std::filesystem::path wal;  // "<key>-wal"; empty when the backup has none
  std::filesystem::path shm;  // "<key>-shm"; empty when the backup has none
};

// The files of the database with manifest key `key` lying at `database`, its log files as the
// manifest `index` lists them ("<key>-wal", "<key>-shm"; the first entry of each key) at their
// paths in `layout`. A log file that is not listed, or whose id gives no path, stays empty.
[[nodiscard]] DatabaseFiles ListedDatabaseFiles(const ManifestIndex& index,
                                                const BackupLayout& layout, std::string_view key,
                                                const std::filesystem::path& database);

// The same without a manifest: every path at the file id of its key ("<key>", "<key>-wal",
// "<key>-shm") in `layout`, whether or not a file lies there.
[[nodiscard]] DatabaseFiles StoredDatabaseFiles(const BackupLayout& layout, std::string_view key);

// True when `files.wal` is a regular file (not a symbolic link) holding at least one byte: a
// log worth replaying. An empty log, like none, leaves the database to be read as it is.
[[nodiscard]] bool HasLog(const DatabaseFiles& files);

// Copies `files.database` to `copy` and its log to "<copy>-wal" ("-shm" too when it is a
// regular file), then folds the log into `copy` (SQLite's checkpoint) and switches the copy
// to a rollback journal, so that afterwards `copy` holds every committed row and nothing lies
// beside it. `copy`'s folder must exist and be this program's; files at "<copy>", "-wal",
// "-shm" and "-journal" are replaced. Sources are opened without following symbolic links and
// without blocking, only regular files are read, and each copy must reach its source's size.
// `progress`, when it has a callback, is asked between chunks whether to stop (StopCheck).
// Returns 0; kInvalidParameter (87) when the database or the log is not a regular file or a
// copy cannot be created; kShortRead (30) when a source cannot be read to its size; the errno
// of a failed write; SQLite's code when the copy with its log cannot be opened, folded or
// read afterwards; the callback's non-zero answer. On failure no copy is left behind.
[[nodiscard]] int CopyDatabaseWithLog(const DatabaseFiles& files, const std::filesystem::path& copy,
                                      const ProgressState* progress = nullptr);

// The folded copies of one scan, each in its own folder "wal-XXXXXX" (mode 0700) of the
// scratch root, kept until Clear (and destruction).
class WalSnapshots {
 public:
  WalSnapshots() = default;
  ~WalSnapshots() { Clear(); }
  WalSnapshots(const WalSnapshots&) = delete;
  WalSnapshots& operator=(const WalSnapshots&) = delete;

  // The path a reader opens for `files.database`: when HasLog(files) and `scratchRoot` is
  // given, a folded copy (CopyDatabaseWithLog), made on the first call for that database and
  // returned again afterwards; otherwise, and whenever the copy fails, `files.database`
  // itself, read as it stands. A stop answered during the copy also gives `files.database`
  // (nothing is kept), and the caller's next report sees the stop.
  [[nodiscard]] std::filesystem::path ReadablePath(const DatabaseFiles& files,
                                                   const std::filesystem::path& scratchRoot,
                                                   const ProgressState* progress = nullptr);

  // The copy made for `database`, or `database` when none was made. Never copies.
  [[nodiscard]] std::filesystem::path MadeFor(const std::filesystem::path& database) const;

  // Deletes every copy with its folder.
  void Clear();

 private:
  // database in the backup -> its folded copy
  std::map<std::filesystem::path, std::filesystem::path> copies_;
};

}  // namespace salvora
