// The SQLite database file read directly, page by page, without the SQLite library: the
// reader opens and validates the file, reads pages into caller buffers and collects the
// free-list leaf pages. The carver (table_carver.h) walks a table's b-tree through it and
// decodes live rows and rows left behind in free space.
//
// (The file format itself is described where it is read; see the header comment of
// sqlite_file_reader.cc.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/unique_fd.h"

namespace salvora {

// One frame of a write-ahead log: a 24-byte header, then an image of one page.
struct LogFrame {
  int64_t number = 0;       // in the log, from 1
  uint32_t page = 0;        // the page number it is an image of (from 1; may be anything in a
                            // damaged log)
  uint32_t commitSize = 0;  // a commit frame's database size in pages after the commit; else 0
  uint64_t offset = 0;      // where its page image starts in the log file
  bool committed = false;   // part of the committed state (ReadPage reads it)
};

class SqliteFileReader {
 public:
  SqliteFileReader();
  ~SqliteFileReader();  // closes the file
  SqliteFileReader(const SqliteFileReader&) = delete;
  SqliteFileReader& operator=(const SqliteFileReader&) = delete;

  // Opens `path` read-only (closing a file opened before), checks the 16-byte header text
  // (any letter case) and the page size, and walks the free-list trunk chain. Returns 0; the
  // system's error code when the file cannot be opened; kInvalidParameter (87) for a file
  // that is not an SQLite database or whose page size is not a power of two from 512 to
  // 65536 (or leaves fewer than 480 usable bytes per page). A damaged trunk chain (a loop, a
  // page outside the file, a leaf count past the page end) ends the walk; the free pages
  // found until then are kept and free_list_result() says what ended it. A leaf page listed
  // twice, or numbered 0 or past the end of the file, is not taken.
  [[nodiscard]] int OpenDatabase(const std::filesystem::path& path);
  void Close();

  // Reads the write-ahead log at `path` beside the open database. The 32-byte log header:
  // magic 0x377f0682 or 0x377f0683 (checksums over little- or big-endian words), format
  // 3007000, page size (which must equal the database's), checkpoint sequence, two salts, a
  // checksum of the first 24 bytes. Each frame: page number, database size after a commit
  // (0 in other frames), the two salts again, a checksum of the frame header's first 8 bytes
  // and the page image, cumulative from the log header's checksum. The valid frames run from
  // the first up to the first whose salts or checksum do not hold; of them, those up to the
  // last commit frame make the committed state. From then on ReadPage reads the newest
  // committed image of a page instead of the file's, page_count() is the last commit's size
  // (bounded by the pages the file and the log really hold) and the free list is read again
  // from the committed image of page 1.
  //
  // Every whole frame of the log (committed, valid but uncommitted, or left from an older
  // generation of the log behind the valid ones) is listed in log_frames(). Returns 0 also
  // for a log that is missing, empty or whose header does not check (nothing is then
  // listed); the system's error code when it exists but cannot be read.
  [[nodiscard]] int OpenLog(const std::filesystem::path& path);
  [[nodiscard]] const std::vector<LogFrame>& log_frames() const { return log_frames_; }
  // Reads the page image of log frame `frame` (an index into log_frames()) into `buffer`,
  // which must hold page_size() bytes. Returns 0, kInvalidParameter, or a read error.
  [[nodiscard]] int ReadLogFrame(size_t frame, std::span<uint8_t> buffer) const;

  // Reads page `index` (counted from 0) into `buffer`, which must hold page_size() bytes:
  // the log's newest committed image of it when a log is open and holds one, else the file's.
  // Returns 0; kInvalidParameter when no file is open, the index is negative or the buffer
  // is too small; the system's error code; kShortRead (30) past the end of the file. Reads
  // go straight to the file (pread at a 64-bit offset); nothing is cached.
  [[nodiscard]] int ReadPage(int64_t index, std::span<uint8_t> buffer) const;
  // Reads page `index` as the database file holds it, whatever the log holds: the older image
  // of a page the log replaces. Same results as ReadPage.
  [[nodiscard]] int ReadFilePage(int64_t index, std::span<uint8_t> buffer) const;
  // The pages (indexes, ascending) whose committed image is in the log.
  [[nodiscard]] std::vector<int64_t> LoggedPages() const;

  [[nodiscard]] bool is_open() const { return fd_.ok(); }
  [[nodiscard]] uint32_t page_size() const { return page_size_; }
  // The page size less the bytes reserved at the end of every page (file header byte 20);
  // overflow pages and the payload split are reckoned with it.
  [[nodiscard]] uint32_t usable_size() const { return page_size_ - reserved_bytes_; }
  [[nodiscard]] uint64_t file_size() const { return file_size_; }
  // Number of whole pages in the file (with a log: in the committed state).
  [[nodiscard]] int64_t page_count() const;
  // The free-list leaf pages (indexes), in the order the trunk walk found them.
  [[nodiscard]] const std::vector<int32_t>& free_pages() const { return free_pages_; }
  // The free-list trunk pages (indexes), in chain order. Past their list of leaf numbers they
  // keep what they held before they were freed.
  [[nodiscard]] const std::vector<int32_t>& free_trunks() const { return free_trunks_; }
  // How the free-list walk of OpenDatabase ended: 0, kDatabaseDamaged for a damaged trunk
  // chain, or the read error of a trunk page.
  [[nodiscard]] int free_list_result() const { return free_list_result_; }

  // The table being read and its column signature; set by the carver.
  [[nodiscard]] const std::string& current_table() const { return current_table_; }
  void set_current_table(std::string name) { current_table_ = std::move(name); }
  [[nodiscard]] int32_t current_signature() const { return current_signature_; }
  void set_current_signature(int32_t columns) { current_signature_ = columns; }
  // The peer that rows of a QQ message table must name; empty when no check applies.
  [[nodiscard]] const std::u16string& expected_peer() const { return expected_peer_; }
  void set_expected_peer(std::u16string peer) { expected_peer_ = std::move(peer); }

  // The carver's memory of the open file: for each message table carved with this reader, a
  // 64-bit digest of each of its live rows, so that the free-page pseudo-table tells stale
  // copies of them from deleted messages without reading every table again. Cleared by
  // OpenDatabase and Close.
  [[nodiscard]] std::map<std::string, std::vector<uint64_t>>& live_row_digests() {
    return live_row_digests_;
  }

 private:
  // Walks the trunk chain from `first_trunk` into free_pages_.
  int CollectFreePages(uint32_t first_trunk);
  int PreadAll(int fd, uint64_t offset, std::span<uint8_t> buffer) const;

  platform::UniqueFd fd_;
  uint32_t page_size_ = 0;
  uint32_t reserved_bytes_ = 0;
  uint64_t file_size_ = 0;
  std::vector<int32_t> free_pages_;
  std::vector<int32_t> free_trunks_;
  int free_list_result_ = 0;
  std::string current_table_;
  int32_t current_signature_ = 0;
  std::u16string expected_peer_;
  std::map<std::string, std::vector<uint64_t>> live_row_digests_;
  platform::UniqueFd log_fd_;
  std::vector<LogFrame> log_frames_;
  // Page index to the log offset of its newest committed image.
  std::unordered_map<int64_t, uint64_t> log_pages_;
  int64_t log_page_count_ = -1;  // the committed state's page count; -1 without a log
};

}  // namespace salvora
