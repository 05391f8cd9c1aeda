// The SQLite database file, read without the SQLite library.
//
// The file is a sequence of pages of one size. Page numbers in the file count from 1; this
// code works with page indexes counted from 0 (index = number - 1), and page index i starts
// at byte i * page size (a 64-bit offset: files may exceed 2 GB). All multi-byte integers are
// big-endian.
//
// File header, the first 100 bytes of page 1:
//
//   Offset  Size  Meaning
//        0    16  "SQLite format 3" and a zero byte (compared in any letter case here)
//       16     2  page size: a power of two from 512 to 32768, or 1 for 65536
//       18     1  file format write version       19  1  read version
//       20     1  bytes reserved at the end of each page (usable size = page size - this)
//       21     3  payload fractions 64, 32, 32
//       24     4  file change counter
//       28     4  database size in pages (not trusted here: the file's size decides)
//       32     4  first free-list trunk page number (0: no free pages)
//       36     4  total number of free-list pages
//       40    60  schema cookie, schema format, cache size, ... (not used)
//
// B-tree page header, at byte 100 of page 1 and at byte 0 of every other b-tree page:
//
//   Offset  Size  Meaning
//        0     1  page type: 13 table leaf, 5 table interior, 10 index leaf, 2 index interior
//        1     2  first freeblock on the page (0: none)
//        3     2  number of cells
//        5     2  start of the cell content area (0 stands for 65536)
//        7     1  fragmented free bytes in the content area
//        8     4  interior pages only: right-most child page number
//
// The header is 8 bytes on a leaf page and 12 on an interior one. The cell pointer array
// follows it: one 2-byte offset (from the page start) per cell, in key order. Then comes the
// unallocated gap, then the cell content area, which grows down from the page end. Cells
// are:
//
//   table leaf (13)      payload-length varint, rowid varint, payload, [4-byte first
//                        overflow page number when the payload does not fit on the page]
//   table interior (5)   4-byte left child page number, integer key varint (the largest rowid
//                        below that child)
//   index leaf (10)      payload-length varint, payload, [4-byte first overflow page]
//   index interior (2)   4-byte left child page number, payload-length varint, payload,
//                        [4-byte first overflow page]
//
// A payload of P bytes on a table leaf page of usable size U stays whole on the page when
// P <= U - 35. Otherwise, with M = (U - 12) * 32 / 255 - 23 and K = M + (P - M) % (U - 4), the
// first K bytes stay (M when K > U - 35) and the rest continue on overflow pages: bytes 0-3
// the next overflow page number (0 at the end), then U - 4 bytes of payload.
//
// A freeblock is a free run inside the cell content area, chained in ascending order from the
// page header: bytes 0-1 the next freeblock's offset (0 at the end), bytes 2-3 its size,
// this header included. Deleting a cell writes these 4 bytes over the cell's first bytes and
// leaves the rest as it was (unless secure_delete is on), unless the cell lay at the start
// of the content area, which then just moves up. Free runs of 1 to 3 bytes are fragments,
// counted in the header and chained nowhere.
//
// The payload of a table row is a record:
//
//   header-length varint   bytes of the header, this varint included
//   serial types           one varint per column
//   body                   the values in column order: type 0 NULL; 1-4 a signed integer of
//                          that many bytes, 5 of 6 bytes, 6 of 8 bytes; 7 a float of 8 bytes;
//                          8 and 9 the constants 0 and 1 (no bytes); 10 and 11 reserved;
//                          N >= 12 even a blob of (N - 12) / 2 bytes, odd a text of
//                          (N - 13) / 2 bytes
//
// An integer primary key column is stored as NULL: its value is the rowid.
//
// Free-list trunk page:
//
//   Offset  Size  Meaning
//        0     4  next trunk page number (0: last trunk)
//        4     4  number of leaf page numbers that follow (L)
//        8  4 * L leaf page numbers: free pages whose content is not used by SQLite, so
//                 they keep whatever they held when they were freed
//
// The schema is the table sqlite_master, rooted at page 1: columns type, name, tbl_name,
// rootpage, sql.
#include "sqlite_recover/sqlite_file_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/result_codes.h"
#include "platform/regular_file.h"
#include "sqlite_recover/internal/record_format.h"

namespace salvora {

using sqlite_recover::Get16;
using sqlite_recover::Get32;

namespace {

constexpr size_t kFileHeaderSize = 100;
constexpr char kHeaderText[] = "sqlite format 3";  // and its terminating zero byte

// Bytes 0-15: the header text in any letter case, then a zero byte.
bool IsSqliteHeader(std::span<const uint8_t> head) {
  if (head.size() < sizeof kHeaderText) return false;
  for (size_t i = 0; i + 1 < sizeof kHeaderText; ++i) {
    uint8_t c = head[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
    if (c != static_cast<uint8_t>(kHeaderText[i])) return false;
  }
  return head[sizeof kHeaderText - 1] == 0;
}

// Bytes 16-17: the page size, 1 standing for 65536. 0 when it is not a power of two from 512
// to 65536.
uint32_t PageSizeOf(std::span<const uint8_t> head) {
  uint32_t size = Get16(head, 16);
  if (size == 1) size = 65536;
  if (size < 512 || size > 65536 || (size & (size - 1)) != 0) return 0;
  return size;
}

}  // namespace

SqliteFileReader::SqliteFileReader() = default;

SqliteFileReader::~SqliteFileReader() { Close(); }

void SqliteFileReader::Close() {
  (void)fd_.Close();  // read-only: nothing to lose
  page_size_ = 0;
  reserved_bytes_ = 0;
  file_size_ = 0;
  free_pages_.clear();
  free_trunks_.clear();
  free_list_result_ = 0;
  live_row_digests_.clear();
  (void)log_fd_.Close();
  log_frames_.clear();
  log_pages_.clear();
  log_page_count_ = -1;
}

int64_t SqliteFileReader::page_count() const {
  if (log_page_count_ >= 0) return log_page_count_;
  return page_size_ == 0 ? 0 : static_cast<int64_t>(file_size_ / page_size_);
}

int SqliteFileReader::OpenDatabase(const std::filesystem::path& path) {
  Close();
  // A FIFO or device standing in a backup is refused by the open itself, never waited on.
  platform::OpenFailure why = platform::OpenFailure::kNone;
  platform::UniqueFd fd = platform::OpenRegularFileForReading(path, &why);
  if (!fd.ok()) {
    const int error = errno;
    switch (why) {
      case platform::OpenFailure::kMissing:
        return error != 0 ? error : ENOENT;
      case platform::OpenFailure::kNotRegular:
        return kInvalidParameter;  // not a file, so not a database
      default:
        return error != 0 ? error : EIO;
    }
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  const uint64_t size = static_cast<uint64_t>(st.st_size);

  uint8_t head[512] = {};
  ssize_t got = 0;
  do {
    got = ::pread(fd.get(), head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return errno;
  std::span<const uint8_t> header(head, static_cast<size_t>(got));
  if (header.size() < kFileHeaderSize || !IsSqliteHeader(header)) return kInvalidParameter;
  const uint32_t page_size = PageSizeOf(header);
  if (page_size == 0) return kInvalidParameter;
  // Byte 20: reserved bytes at the end of every page; a page must keep at least 480 usable
  // bytes, as the file format requires.
  const uint32_t reserved = head[20];
  if (page_size - reserved < 480) return kInvalidParameter;

  fd_ = std::move(fd);
  page_size_ = page_size;
  reserved_bytes_ = reserved;
  file_size_ = size;
  // Bytes 32-35: the first free-list trunk page. A damaged chain keeps what it found.
  free_list_result_ = CollectFreePages(Get32(header, 32));
  return kOk;
}

int SqliteFileReader::CollectFreePages(uint32_t first_trunk) {
  const int64_t pages = page_count();
  // One mark per page: a trunk or leaf met twice means a loop (or a page listed twice), so
  // every page is taken at most once and the walk always ends.
  std::vector<bool> seen(static_cast<size_t>(pages) + 1, false);
  std::vector<uint8_t> page(page_size_);
  const uint32_t usable = page_size_ - reserved_bytes_;
  uint32_t trunk = first_trunk;
  while (trunk != 0) {
    // A trunk number outside the file, or one already met, is damage.
    if (trunk > pages || seen[trunk]) return kDatabaseDamaged;
    seen[trunk] = true;
    free_trunks_.push_back(static_cast<int32_t>(trunk - 1));
    const int rc = ReadPage(static_cast<int64_t>(trunk) - 1, page);
    if (rc != kOk) return rc;
    // Bytes 0-3: the next trunk; 4-7: the number of leaf numbers from byte 8 on.
    const uint32_t next = Get32(page, 0);
    const uint32_t count = Get32(page, 4);
    const uint32_t fits = (usable - 8) / 4;
    for (uint32_t i = 0; i < std::min(count, fits); ++i) {
      const uint32_t leaf = Get32(page, 8 + 4 * static_cast<size_t>(i));
      // A leaf outside the file names no page; one met before is not taken again.
      if (leaf == 0 || leaf > pages || seen[leaf]) continue;
      seen[leaf] = true;
      free_pages_.push_back(static_cast<int32_t>(leaf - 1));
    }
    // A count that runs past the page end: the leaves that fit are kept, the chain ends.
    if (count > fits) return kDatabaseDamaged;
    trunk = next;
  }
  return kOk;
}

int SqliteFileReader::ReadPage(int64_t index, std::span<uint8_t> buffer) const {
  if (!is_open() || index < 0 || buffer.size() < page_size_) return kInvalidParameter;
  if (!log_pages_.empty()) {
    const auto image = log_pages_.find(index);
    if (image != log_pages_.end()) return PreadAll(log_fd_.get(), image->second, buffer);
  }
  return ReadFilePage(index, buffer);
}

std::vector<int64_t> SqliteFileReader::LoggedPages() const {
  std::vector<int64_t> pages;
  pages.reserve(log_pages_.size());
  for (const auto& [index, offset] : log_pages_) pages.push_back(index);
  std::sort(pages.begin(), pages.end());
  return pages;
}

int SqliteFileReader::ReadFilePage(int64_t index, std::span<uint8_t> buffer) const {
  if (!is_open() || index < 0 || buffer.size() < page_size_) return kInvalidParameter;
  // Past the end: no byte of the page is there (pread would say so as a short read anyway,
  // but an index this large must not wrap the offset).
  if (index >= static_cast<int64_t>(file_size_ / page_size_) + 1) return kShortRead;
  const off_t start = static_cast<off_t>(index) * static_cast<off_t>(page_size_);
  size_t done = 0;
  while (done < page_size_) {
    const size_t chunk = std::min<size_t>(page_size_ - done, 65536);
    const ssize_t n =
        ::pread(fd_.get(), buffer.data() + done, chunk, start + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return kShortRead;
    done += static_cast<size_t>(n);
  }
  return kOk;
}

int SqliteFileReader::PreadAll(int fd, uint64_t offset, std::span<uint8_t> buffer) const {
  size_t done = 0;
  while (done < page_size_) {
    const ssize_t n =
        ::pread(fd, buffer.data() + done, page_size_ - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return kShortRead;
    done += static_cast<size_t>(n);
  }
  return kOk;
}

int SqliteFileReader::ReadLogFrame(size_t frame, std::span<uint8_t> buffer) const {
  if (frame >= log_frames_.size() || buffer.size() < page_size_) return kInvalidParameter;
  return PreadAll(log_fd_.get(), log_frames_[frame].offset, buffer);
}

namespace {

constexpr size_t kLogHeaderSize = 32;
constexpr size_t kFrameHeaderSize = 24;

// The log's checksum: two 32-bit sums over pairs of 32-bit words, read in the byte order the
// magic names, carried on from `s` (the previous checksum). `bytes` is a multiple of 8 long.
void LogChecksum(std::span<const uint8_t> bytes, bool big_endian, uint32_t s[2]) {
  auto word = [&](size_t at) -> uint32_t {
    const uint8_t* b = bytes.data() + at;
    return big_endian ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3])
                      : (uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]);
  };
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    s[0] += word(i) + s[1];
    s[1] += word(i + 4) + s[0];
  }
}

}  // namespace

int SqliteFileReader::OpenLog(const std::filesystem::path& path) {
  if (!is_open()) return kInvalidParameter;
  (void)log_fd_.Close();
  log_frames_.clear();
  log_pages_.clear();
  log_page_count_ = -1;
  platform::OpenFailure why = platform::OpenFailure::kNone;
  platform::UniqueFd fd = platform::OpenRegularFileForReading(path, &why);
  if (!fd.ok()) {
    // No log (or something that is no file) is a database without one.
    if (why == platform::OpenFailure::kMissing || why == platform::OpenFailure::kNotRegular) {
      return kOk;
    }
    return errno != 0 ? errno : EIO;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size < kLogHeaderSize) return kOk;

  // Log header: 0 magic, 4 format version, 8 page size, 12 checkpoint sequence, 16 and 20 the
  // salts, 24 and 28 the checksum of bytes 0-23.
  uint8_t head[kLogHeaderSize];
  ssize_t got = 0;
  do {
    got = ::pread(fd.get(), head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return errno;
  if (static_cast<size_t>(got) < sizeof head) return kOk;
  const std::span<const uint8_t> header(head, sizeof head);
  const uint32_t magic = Get32(header, 0);
  if (magic != 0x377f0682 && magic != 0x377f0683) return kOk;
  const bool big_endian = (magic & 1) != 0;
  if (Get32(header, 8) != page_size_) return kOk;
  uint32_t sum[2] = {0, 0};
  LogChecksum(header.subspan(0, 24), big_endian, sum);
  if (sum[0] != Get32(header, 24) || sum[1] != Get32(header, 28)) return kOk;
  const uint32_t salt1 = Get32(header, 16);
  const uint32_t salt2 = Get32(header, 20);

  // The frames, read one by one; a frame is taken while its salts match and the cumulative
  // checksum holds. Frames behind the valid run are still listed as page images.
  const uint64_t frame_size = kFrameHeaderSize + page_size_;
  const uint64_t frames = (size - kLogHeaderSize) / frame_size;
  std::vector<uint8_t> frame(frame_size);
  bool valid = true;
  size_t last_commit = 0;  // frames [0, last_commit) are committed
  uint32_t commit_size = 0;
  log_frames_.reserve(static_cast<size_t>(std::min<uint64_t>(frames, 1u << 20)));
  for (uint64_t i = 0; i < frames; ++i) {
    const uint64_t at = kLogHeaderSize + i * frame_size;
    size_t done = 0;
    while (done < frame.size()) {
      const ssize_t n = ::pread(fd.get(), frame.data() + done, frame.size() - done,
                                static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    if (done < frame.size()) break;  // the file shrank under us
    // Frame header: 0 page number, 4 database size after a commit, 8 and 12 the salts,
    // 16 and 20 the cumulative checksum.
    const std::span<const uint8_t> bytes(frame);
    LogFrame f;
    f.number = static_cast<int64_t>(i) + 1;
    f.page = Get32(bytes, 0);
    f.commitSize = Get32(bytes, 4);
    f.offset = at + kFrameHeaderSize;
    if (valid) {
      LogChecksum(bytes.subspan(0, 8), big_endian, sum);
      LogChecksum(bytes.subspan(kFrameHeaderSize), big_endian, sum);
      valid = f.page != 0 && Get32(bytes, 8) == salt1 && Get32(bytes, 12) == salt2 &&
              sum[0] == Get32(bytes, 16) && sum[1] == Get32(bytes, 20);
      if (valid && f.commitSize != 0) {
        last_commit = log_frames_.size() + 1;
        commit_size = f.commitSize;
      }
    }
    log_frames_.push_back(f);
  }
  log_fd_ = std::move(fd);
  if (last_commit == 0) return kOk;

  // The committed state: the newest image of each page, and the last commit's page count,
  // which cannot exceed the pages that exist in the file or the log.
  int64_t highest = static_cast<int64_t>(file_size_ / page_size_);
  for (size_t i = 0; i < last_commit; ++i) {
    LogFrame& f = log_frames_[i];
    f.committed = true;
    if (f.page > commit_size) continue;  // a page the commit truncated away
    log_pages_[static_cast<int64_t>(f.page) - 1] = f.offset;
    highest = std::max<int64_t>(highest, f.page);
  }
  log_page_count_ = std::min<int64_t>(commit_size, highest);
  // Bytes 32-35 of the committed page 1: the free list as it is now.
  std::vector<uint8_t> page1(page_size_);
  free_pages_.clear();
  free_trunks_.clear();
  free_list_result_ = ReadPage(0, page1);
  if (free_list_result_ == kOk) free_list_result_ = CollectFreePages(Get32(page1, 32));
  return kOk;
}

}  // namespace salvora
