#include "backup/wal_snapshot.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backup/file_copy.h"
#include "backup/file_id_hasher.h"
#include "core/result_codes.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"
#include "records/sqlite_db.h"

namespace salvora {
namespace {

namespace fs = std::filesystem;
using platform::Links;
using platform::UniqueFd;

constexpr std::string_view kWalSuffix = "-wal";
constexpr std::string_view kShmSuffix = "-shm";

fs::path WithSuffix(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  out += std::string(suffix);
  return out;
}

// Removes the copy and every file SQLite could take for its companion. A "-journal" must never
// survive: SQLite would take it for a hot journal and roll the copy back.
void RemoveCopy(const fs::path& copy) {
  std::error_code ec;
  for (std::string_view suffix :
       {std::string_view(), kWalSuffix, kShmSuffix, std::string_view("-journal")}) {
    fs::remove(WithSuffix(copy, suffix), ec);
  }
}

// Copies the regular file `source` (never through a symbolic link) to the new file
// `destination`, exactly as many bytes as fstat gives the source.
int CopyRegularFile(const fs::path& source, const fs::path& destination, StopCheck& stop) {
  UniqueFd in = platform::OpenRegularFileForReading(source, nullptr, Links::kRefuse);
  if (!in.ok()) return kInvalidParameter;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return kShortRead;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // O_EXCL and O_NOFOLLOW: the name was just cleared in a folder of ours, so anything found
  // there now was not made by this program and is not written through.
  UniqueFd out(
      ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.ok()) return kInvalidParameter;
  std::unique_ptr<char[]> buffer(new char[kCopyChunkBytes]);
  uint64_t copied = 0;
  while (copied < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyChunkBytes, size - copied));
    if (platform::ReadFully(in.get(), buffer.get(), want) != static_cast<ssize_t>(want)) {
      return kShortRead;
    }
    if (int rc = platform::WriteFully(out.get(), buffer.get(), want); rc != 0) return rc;
    copied += want;
    if (int answer = stop.Poll(); answer != 0) return answer;
  }
  return out.Close();
}

// Folds the log beside `copy` into it. The copy is ours, so SQLite may write: the checkpoint
// moves every committed frame into the database file and empties the log, and the rollback
// journal mode deletes the "-wal" and "-shm". Reading the schema afterwards proves that what
// the log left is a database at all.
int FoldLog(const fs::path& copy, const ProgressState* progress) {
  SqliteDb db;
  int rc = db.OpenCopyWithLog(copy.string());
  if (rc != SQLITE_OK) return rc;
  db.WatchStop(progress);  // a long log replays for a while; a stop interrupts it
  // wal_checkpoint gives one row: busy (1 when it could not finish), log frames, moved frames.
  int busy = 1;
  rc = db.ForEachRow("PRAGMA wal_checkpoint(TRUNCATE);", [&busy](int columns, char** values) {
    if (columns > 0 && values[0] != nullptr) busy = std::atoi(values[0]);
  });
  if (rc != SQLITE_OK) return rc;
  if (busy != 0) return SQLITE_BUSY;  // not with the only connection, but never half-folded
  rc = db.Exec("PRAGMA journal_mode=DELETE;", nullptr, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = db.Exec("SELECT count(*) FROM sqlite_master;", nullptr, nullptr);
  if (rc != SQLITE_OK) return rc;
  db.Close();
  std::error_code ec;
  if (fs::exists(WithSuffix(copy, kWalSuffix), ec)) return SQLITE_CANTOPEN;
  return kOk;
}

}  // namespace

DatabaseFiles ListedDatabaseFiles(const ManifestIndex& index, const BackupLayout& layout,
                                  std::string_view key, const fs::path& database) {
  DatabaseFiles files;
  files.database = database;
  if (key.empty()) return files;
  const std::string walKey = std::string(key) + std::string(kWalSuffix);
  const std::string shmKey = std::string(key) + std::string(kShmSuffix);
  bool walSeen = false;
  bool shmSeen = false;
  for (const ManifestEntry& entry : index) {
    if (!walSeen && entry.key == walKey) {
      walSeen = true;
      files.wal = FilePathOfId(layout, entry.fileId);
    } else if (!shmSeen && entry.key == shmKey) {
      shmSeen = true;
      files.shm = FilePathOfId(layout, entry.fileId);
    }
    if (walSeen && shmSeen) break;
  }
  return files;
}

DatabaseFiles StoredDatabaseFiles(const BackupLayout& layout, std::string_view key) {
  FileIdHasher hasher;
  const std::string name(key);
  DatabaseFiles files;
  files.database = FilePathOfId(layout, hasher.IdOfKey(name));
  files.wal = FilePathOfId(layout, hasher.IdOfKey(name + std::string(kWalSuffix)));
  files.shm = FilePathOfId(layout, hasher.IdOfKey(name + std::string(kShmSuffix)));
  return files;
}

bool HasLog(const DatabaseFiles& files) {
  if (files.wal.empty() || !platform::IsRegularFile(files.wal, Links::kRefuse)) return false;
  std::error_code ec;
  const auto size = fs::file_size(files.wal, ec);
  return !ec && size > 0;
}

int CopyDatabaseWithLog(const DatabaseFiles& files, const fs::path& copy,
                        const ProgressState* progress) {
  if (copy.empty() || files.database.empty() || files.wal.empty()) return kInvalidParameter;
  StopCheck stop(progress);
  RemoveCopy(copy);
  int rc = CopyRegularFile(files.database, copy, stop);
  if (rc == kOk) rc = CopyRegularFile(files.wal, WithSuffix(copy, kWalSuffix), stop);
  // The index goes with its log, but it is only a help: the first connection to a log
  // rebuilds it from the log's frames, so one that cannot be copied is simply left out.
  if (rc == kOk && !files.shm.empty() &&
      CopyRegularFile(files.shm, WithSuffix(copy, kShmSuffix), stop) != kOk) {
    std::error_code ec;
    fs::remove(WithSuffix(copy, kShmSuffix), ec);
  }
  if (rc == kOk) rc = FoldLog(copy, progress);
  if (rc != kOk) RemoveCopy(copy);
  return rc;
}

fs::path WalSnapshots::ReadablePath(const DatabaseFiles& files, const fs::path& scratchRoot,
                                    const ProgressState* progress) {
  if (auto it = copies_.find(files.database); it != copies_.end()) return it->second;
  if (scratchRoot.empty() || !HasLog(files)) return files.database;
  std::error_code ec;
  fs::create_directories(scratchRoot, ec);
  std::string pattern = (scratchRoot / "wal-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return files.database;  // made with mode 0700
  const fs::path folder = pattern;
  fs::path copy = folder / files.database.filename();
  if (files.database.filename().empty()) copy = folder / "database";
  const int rc = CopyDatabaseWithLog(files, copy, progress);
  if (rc != kOk) {
    // Nothing is remembered: a failure is rare and cheap to meet again, and a stop must not
    // keep the next reader of this database from its log.
    fs::remove_all(folder, ec);
    return files.database;
  }
  copies_.emplace(files.database, copy);
  return copy;
}

fs::path WalSnapshots::MadeFor(const fs::path& database) const {
  auto it = copies_.find(database);
  return it != copies_.end() ? it->second : database;
}

void WalSnapshots::Clear() {
  for (const auto& [database, copy] : copies_) {
    std::error_code ec;
    fs::remove_all(copy.parent_path(), ec);
  }
  copies_.clear();
}

}  // namespace salvora
