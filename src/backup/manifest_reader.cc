#include "backup/manifest_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "backup/file_id_hasher.h"
#include "backup/mbdb_parser.h"
#include "core/result_codes.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"
#include "records/sqlite_db.h"

namespace salvora {
namespace {

// Loads the whole of a regular file into `bytes` (left uninitialised before the read: the
// manifest can be tens of megabytes). 0, kMbdbUnopenable, or kInvalidParameter when the memory
// cannot be had.
int LoadWholeFile(const std::filesystem::path& path, std::unique_ptr<char[]>& bytes, size_t& size) {
  size = 0;
  // A FIFO planted under the manifest's name cannot hang the open, and a manifest that is a
  // symbolic link is refused like any other file that is not a regular one.
  platform::UniqueFd fd =
      platform::OpenRegularFileForReading(path, nullptr, platform::Links::kRefuse);
  if (!fd.ok()) return kMbdbUnopenable;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || st.st_size < 0) return kMbdbUnopenable;
  size_t capacity = static_cast<size_t>(st.st_size);
  bytes.reset(new (std::nothrow) char[capacity == 0 ? 1 : capacity]);
  if (!bytes) return kInvalidParameter;
  while (size < capacity) {
    ssize_t n = ::read(fd.get(), bytes.get() + size, capacity - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kMbdbUnopenable;
    if (n == 0) break;  // the file shrank while we read it: parse what is there
    size += static_cast<size_t>(n);
  }
  return kOk;
}

}  // namespace

int ParseMbdb(std::string_view bytes, ManifestIndex& index, const ProgressState* progress) {
  index.clear();
  MbdbParser parser(bytes);
  if (!parser.header_ok()) return kInvalidParameter;
  FileIdHasher hasher;
  if (!hasher.ok()) return kInvalidParameter;
  StopCheck stop(progress);
  try {
    MbdbRecord record;
    while (parser.Next(record) == MbdbParser::Step::kRecord) {
      if (int answer = stop.Poll(); answer != 0) {
        index.clear();
        return answer;
      }
      // Only named non-directory records are files of the phone; symbolic links count.
      if (!record.domain || record.domain->empty() || !record.path || record.path->empty() ||
          record.IsDirectory()) {
        continue;
      }
      ManifestEntry& entry = index.emplace_back();
      entry.key.reserve(record.domain->size() + 1 + record.path->size());
      entry.key.append(*record.domain).append("-").append(*record.path);
      if (!hasher.IdOf(*record.domain, *record.path, entry.fileId)) {
        index.clear();
        return kInvalidParameter;
      }
    }
  } catch (const std::bad_alloc&) {
    index.clear();
    return kInvalidParameter;
  }
  return kOk;
}

int ReadMbdb(const std::filesystem::path& path, ManifestIndex& index,
             const ProgressState* progress) {
  index.clear();
  if (path.empty()) return kInvalidParameter;
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  int rc = LoadWholeFile(path, bytes, size);
  if (rc != kOk) return rc;
  return ParseMbdb(std::string_view(bytes.get(), size), index, progress);
}

int ReadManifestDb(const std::filesystem::path& path, ManifestIndex& index,
                   const ProgressState* progress) {
  index.clear();
  // The manifest itself must be a regular file, not a link to one (as for Manifest.mbdb).
  if (!platform::IsRegularFile(path, platform::Links::kRefuse)) return SQLITE_CANTOPEN;
  SqliteDb db;
  db.WatchStop(progress);
  int rc = db.OpenReadOnly(path.string());
  if (rc != SQLITE_OK) return rc;

  struct Rows {
    ManifestIndex* index;
    bool out_of_memory = false;
  } rows{&index};
  auto on_row = [](void* arg, int columns, char** values, char**) -> int {
    auto* state = static_cast<Rows*>(arg);
    if (columns < 3) return 0;
    try {
      ManifestEntry entry;
      // Column 0: the id; 1: the domain; 2: the relative path (NULL for some domain rows).
      if (values[0] != nullptr) entry.fileId = values[0];
      if (values[1] != nullptr) entry.key = values[1];
      if (values[2] != nullptr) entry.key.append("-").append(values[2]);
      state->index->push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
      state->out_of_memory = true;
      return 1;  // no exception may travel through SQLite's C frames
    }
    return 0;
  };
  rc = db.Exec("select fileID,domain, relativePath from Files;", on_row, &rows);
  if (rc == SQLITE_OK) return kOk;
  if (db.StopAnswer() != 0) {
    index.clear();
    return db.StopAnswer();
  }
  // With an immutable connection SQLite opens the file lazily, so a file that is not a
  // database, or cannot be read at all, first shows up here: report it as the open would.
  int primary = rc & 0xFF;
  if (!rows.out_of_memory && (primary == SQLITE_NOTADB || primary == SQLITE_CANTOPEN) &&
      index.empty()) {
    return primary;
  }
  return kSqlFailed;
}

int ChooseManifest(const std::filesystem::path& folder, ManifestChoice& choice) {
  // A name counts when anything stands under it, a dangling link included, so that the reader
  // (which refuses it) rather than "no manifest" decides what is said about it.
  auto present = [](const std::filesystem::path& p) {
    return platform::KindOf(p, platform::Links::kRefuse) != platform::FileKind::kMissing;
  };
  choice = ManifestChoice{};
  if (present(folder / "Manifest.db")) {
    choice.isManifestDb = true;
    choice.twoLevel = true;
    std::filesystem::path decrypted = folder / "Manifest.db-decypted";
    choice.file = present(decrypted) ? decrypted : folder / "Manifest.db";
    return kOk;
  }
  choice.file = folder / "Manifest.mbdb";
  return present(choice.file) ? kOk : kInvalidParameter;
}

int ReadManifest(const ManifestChoice& choice, ManifestIndex& index,
                 const ProgressState* progress) {
  return choice.isManifestDb ? ReadManifestDb(choice.file, index, progress)
                             : ReadMbdb(choice.file, index, progress);
}

ManifestFileCheck CheckManifestFile(const std::filesystem::path& path, bool isManifestDb,
                                    bool checkHeader) {
  using Fault = ManifestFileCheck::Fault;
  ManifestFileCheck check;
  check.kind = platform::KindOf(path, platform::Links::kRefuse);
  switch (check.kind) {
    case platform::FileKind::kMissing:
      check.fault = Fault::kMissing;
      return check;
    case platform::FileKind::kRegular:
      break;
    case platform::FileKind::kUnknown:
      check.fault = Fault::kUnreadable;
      return check;
    default:
      check.fault = Fault::kNotRegular;
      return check;
  }
  platform::OpenFailure why = platform::OpenFailure::kNone;
  platform::UniqueFd fd = platform::OpenRegularFileForReading(path, &why, platform::Links::kRefuse);
  if (!fd.ok()) {
    // Replaced between the look and the open: say what the open found.
    check.fault = why == platform::OpenFailure::kMissing      ? Fault::kMissing
                  : why == platform::OpenFailure::kNotRegular ? Fault::kNotRegular
                                                              : Fault::kUnreadable;
    return check;
  }
  static constexpr std::string_view kSqliteHeader("SQLite format 3\0", 16);
  const std::string_view expected = isManifestDb ? kSqliteHeader : kMbdbSignature;
  char head[16] = {};
  ssize_t n = platform::ReadFully(fd.get(), head, sizeof head);
  if (n < 0) {
    check.fault = Fault::kUnreadable;
  } else if (n == 0) {
    check.fault = Fault::kEmpty;
  } else if (checkHeader &&
             std::string_view(head, static_cast<size_t>(n)).substr(0, expected.size()) !=
                 expected) {
    check.fault = Fault::kWrongHeader;
  }
  return check;
}

}  // namespace salvora
