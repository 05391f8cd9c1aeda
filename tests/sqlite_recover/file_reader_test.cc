// The file reader: opening and validating, page reads, and the free-list walk, on databases
// made with the SQLite library and then patched the way damaged files look.
#include "sqlite_recover/sqlite_file_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat_store_fixtures.h"
#include "core/result_codes.h"

namespace salvora {
namespace {

using testing::Put16;
using testing::Put32;
using testing::ScratchDir;
using testing::TestDb;

// Page size for every database built here; file offsets come from it, as (page number - 1) * kPage
// for the 1-based numbers stored in the file, or index * kPage for the 0-based indexes the reader
// uses.
constexpr int kPage = 1024;

// A database of 1024-byte pages whose table "t" took about 16 pages and then lost every row,
// so the free list holds a trunk page and its leaves.
std::vector<uint8_t> StoreWithFreePages(const std::filesystem::path& path) {
  {
    // The inner braces destroy db before ReadFileBytes runs, so the bytes returned are the file as
    // it stands after the database is closed.
    TestDb db(path, kPage);
    db.Exec("CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT)");
    // 32 rows of a 400-byte text, at about two rows per 1024-byte page, spread the table over many
    // leaf pages; the DELETE below then leaves them free.
    for (int i = 1; i <= 32; ++i) {
      db.Run("INSERT INTO t VALUES (?, ?)", {int64_t{i}, std::string(400, 'x')});
    }
    db.Exec("DELETE FROM t");
  }
  return testing::ReadFileBytes(path);
}

TEST(SqliteFileReaderTest, OpensAndCollectsTheFreeListLeaves) {
  ScratchDir dir;
  const auto path = dir.File("a.db");
  const std::vector<uint8_t> bytes = StoreWithFreePages(path);
  SqliteFileReader reader;
  // A fresh reader opens the unpatched file, so the header and free list are exactly as the
  // library wrote them.
  ASSERT_EQ(reader.OpenDatabase(path), kOk);
  EXPECT_EQ(reader.page_size(), 1024u);
  // The page count is the file size divided by the page size, e.g. 18432 bytes give 18 pages.
  EXPECT_EQ(reader.page_count(), static_cast<int64_t>(bytes.size() / kPage));
  // Header bytes 36-39: the free pages, trunks included; one trunk here.
  EXPECT_EQ(reader.free_pages().size(), testing::Read32(bytes, 36) - 1);
  EXPECT_EQ(reader.free_list_result(), kOk);
  // free_pages holds 0-based page indexes, so each must be above 0, where page 0 carries the file
  // header, and below page_count.
  for (int32_t index : reader.free_pages()) {
    EXPECT_GT(index, 0);
    EXPECT_LT(index, reader.page_count());
  }

  // A database without free pages.
  const auto empty = dir.File("b.db");
  {
    TestDb db(empty, kPage);
    db.Exec("CREATE TABLE t (a)");
  }
  ASSERT_EQ(reader.OpenDatabase(empty), kOk);  // closes the first file
  // Reopening replaces the old free list instead of adding to it, so a file with no free pages
  // leaves the list empty.
  EXPECT_TRUE(reader.free_pages().empty());
}

TEST(SqliteFileReaderTest, DamagedTrunkChainsEndTheWalk) {
  ScratchDir dir;
  const auto path = dir.File("a.db");
  const std::vector<uint8_t> original = StoreWithFreePages(path);
  // Header bytes 32-35 hold the 1-based number of the first trunk page, and zero would mean no
  // free list.
  const uint32_t trunk = testing::Read32(original, 32);  // the first trunk page number
  ASSERT_NE(trunk, 0u);
  // The cases write leaf numbers 5 to 7 into the trunk, so the trunk must not be one of those
  // pages.
  ASSERT_TRUE(trunk < 5 || trunk > 7) << "the leaves below must not be the trunk";
  // A 1-based trunk number becomes a byte offset: trunk 3 starts at 2 * 1024 = 2048.
  const size_t at = (trunk - 1) * kPage;
  const uint32_t pages = static_cast<uint32_t>(original.size() / kPage);
  // expected lists 0-based indexes, each leaf number minus one, so leaves 5, 6 and 7 give 4, 5 and
  // 6.
  struct Case {
    const char* what;
    uint32_t next;
    uint32_t count;
    std::vector<uint32_t> leaves;
    std::vector<int32_t> expected;
    int result;
  } cases[] = {
      {"a trunk that lists 3 leaves", 0, 3, {5, 6, 7}, {4, 5, 6}, kOk},
      {"a trunk with no leaves", 0, 0, {5}, {}, kOk},
      {"a trunk that names itself next", trunk, 2, {5, 6}, {4, 5}, kDatabaseDamaged},
      {"a next trunk past the end", pages + 1, 1, {5}, {4}, kDatabaseDamaged},
      {"leaves of 0, past the end, twice", 0, 5, {5, 0, pages + 1, 5, 6}, {4, 5}, kOk},
      {"a count past the page end", 0, 0xFFFFFFFF, {5, 6}, {4, 5}, kDatabaseDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case patches a fresh copy of the original image, so no case sees another's changes.
    std::vector<uint8_t> bytes = original;
    // Trunk page: bytes 0-3 the next trunk, 4-7 the leaf count, then the leaf numbers.
    std::memset(bytes.data() + at, 0, kPage);
    Put32(bytes, at, c.next);
    Put32(bytes, at + 4, c.count);
    for (size_t i = 0; i < c.leaves.size(); ++i) Put32(bytes, at + 8 + 4 * i, c.leaves[i]);
    testing::WriteFileBytes(path, bytes);
    SqliteFileReader reader;
    // A damaged free list does not stop the open; the damage shows only in free_list_result.
    ASSERT_EQ(reader.OpenDatabase(path), kOk);
    EXPECT_EQ(reader.free_pages(), c.expected);
    EXPECT_EQ(reader.free_list_result(), c.result);
  }
}

TEST(SqliteFileReaderTest, HeaderChecks) {
  ScratchDir dir;
  const auto path = dir.File("a.db");
  {
    TestDb db(path, kPage);
    db.Exec("CREATE TABLE t (a)");
  }
  const std::vector<uint8_t> original = testing::ReadFileBytes(path);
  struct Case {
    const char* what;
    const char* text;  // bytes 0-15, or null to keep them
    int page_size;     // bytes 16-17, or -1 to keep them
    int reserved;      // byte 20, or -1
    int result;
  } cases[] = {
      {"as written", nullptr, -1, -1, kOk},
      {"the header text in lower case", "sqlite format 3", -1, -1, kOk},
      {"the header text in upper case", "SQLITE FORMAT 3", -1, -1, kOk},
      {"another format", "SQLite format 4", -1, -1, kInvalidParameter},
      {"not a database", "PK\x03\x04 archives!!", -1, -1, kInvalidParameter},  // 15 + NUL
      {"page size 512", nullptr, 512, -1, kOk},
      {"page size 32768", nullptr, 32768, -1, kOk},
      {"page size 1 (65536)", nullptr, 1, -1, kOk},
      {"page size 0", nullptr, 0, -1, kInvalidParameter},
      {"page size 256", nullptr, 256, -1, kInvalidParameter},
      {"page size 1000", nullptr, 1000, -1, kInvalidParameter},
      {"page size 65535", nullptr, 65535, -1, kInvalidParameter},
      {"255 reserved bytes leave 769 of 1024", nullptr, -1, 255, kOk},
      {"fewer than 480 usable bytes", nullptr, 512, 40, kInvalidParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = original;
    if (c.text != nullptr) std::memcpy(bytes.data(), c.text, 16);  // with its zero byte
    if (c.page_size >= 0) Put16(bytes, 16, static_cast<uint32_t>(c.page_size));
    if (c.reserved >= 0) bytes[20] = static_cast<uint8_t>(c.reserved);
    testing::WriteFileBytes(path, bytes);
    SqliteFileReader reader;
    EXPECT_EQ(reader.OpenDatabase(path), c.result);
    // The reader counts as open only after a successful open, so every rejected header leaves it
    // closed.
    EXPECT_EQ(reader.is_open(), c.result == kOk);
  }
}

TEST(SqliteFileReaderTest, FilesThatCannotBeDatabases) {
  ScratchDir dir;
  SqliteFileReader reader;
  // A file that cannot be opened returns the errno value itself, ENOENT here, and not one of the
  // reader's own codes.
  EXPECT_EQ(reader.OpenDatabase(dir.File("missing.db")), ENOENT);
  testing::WriteFileBytes(dir.File("empty.db"), {});
  EXPECT_EQ(reader.OpenDatabase(dir.File("empty.db")), kInvalidParameter);
  testing::WriteFileBytes(dir.File("short.db"), std::vector<uint8_t>(16, 'S'));
  // 16 bytes are too few for a header, so this file is rejected just as the empty one is.
  EXPECT_EQ(reader.OpenDatabase(dir.File("short.db")), kInvalidParameter);
  std::filesystem::create_directory(dir.File("folder.db"));
  EXPECT_EQ(reader.OpenDatabase(dir.File("folder.db")), kInvalidParameter);
  ASSERT_EQ(::mkfifo(dir.File("pipe.db").c_str(), 0600), 0);
  EXPECT_EQ(reader.OpenDatabase(dir.File("pipe.db")), kInvalidParameter);  // never waits
  EXPECT_FALSE(reader.is_open());
}

TEST(SqliteFileReaderTest, PageReadsAreBounded) {
  ScratchDir dir;
  const auto path = dir.File("a.db");
  const std::vector<uint8_t> bytes = StoreWithFreePages(path);
  std::vector<uint8_t> page(kPage);
  SqliteFileReader reader;
  // Reads fail with kInvalidParameter while no file is open, both before OpenDatabase and after
  // Close.
  EXPECT_EQ(reader.ReadPage(0, page), kInvalidParameter);  // no file open
  ASSERT_EQ(reader.OpenDatabase(path), kOk);
  ASSERT_EQ(reader.ReadPage(1, page), kOk);
  // Index 1 is the second page, so it must match the file bytes from offset 1024 on.
  EXPECT_TRUE(std::equal(page.begin(), page.end(), bytes.begin() + kPage));
  EXPECT_EQ(reader.ReadPage(-1, page), kInvalidParameter);
  std::vector<uint8_t> small(kPage - 1);
  EXPECT_EQ(reader.ReadPage(0, small), kInvalidParameter);
  // An index at or past page_count, even one whose offset is 2^40 * 1024 bytes, returns
  // kShortRead, while a negative index or a buffer smaller than a page returns kInvalidParameter.
  EXPECT_EQ(reader.ReadPage(reader.page_count(), page), kShortRead);
  EXPECT_EQ(reader.ReadPage(int64_t{1} << 40, page), kShortRead);
  reader.Close();
  EXPECT_EQ(reader.ReadPage(0, page), kInvalidParameter);
}

// Page offsets are 64-bit: a page past 4 GB of a sparse file is read where it is.
TEST(SqliteFileReaderTest, ReadsPagesPastFourGigabytes) {
  ScratchDir dir;
  const auto path = dir.File("big.db");
  {
    TestDb db(path, kPage);
    db.Exec("CREATE TABLE t (a)");
  }
  // (5 << 30) / 1024 = 5242880, the index of the page that starts at the 5 GB offset.
  const int64_t far_page = (int64_t{5} << 30) / kPage;  // starts at 5 GB
  {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const char mark[] = "far page";
    // The write covers 9 bytes, the mark and its zero byte, at 5 GB, leaving a hole of zero bytes
    // before it, so the file ends 9 bytes into page far_page.
    const bool written = ::pwrite(fd, mark, sizeof mark, static_cast<off_t>(far_page) * kPage) ==
                         static_cast<ssize_t>(sizeof mark);
    ::close(fd);
    if (!written) GTEST_SKIP() << "the file system holds no sparse 5 GB file";
  }
  SqliteFileReader reader;
  ASSERT_EQ(reader.OpenDatabase(path), kOk);
  std::vector<uint8_t> page(kPage);
  // Page count is rounded down to whole pages and comes to far_page, so the part page at the end
  // is a short read and the page before it, a hole, reads as zeros.
  EXPECT_EQ(reader.ReadPage(far_page, page), kShortRead);  // the last page is not whole
  ASSERT_EQ(reader.ReadPage(far_page - 1, page), kOk);
  EXPECT_EQ(page[0], 0);
  // Padding the file to whole pages and reopening recounts the pages, so far_page becomes readable
  // at its 64-bit offset and starts with the mark.
  std::filesystem::resize_file(path, static_cast<uintmax_t>(far_page + 1) * kPage);
  ASSERT_EQ(reader.OpenDatabase(path), kOk);
  ASSERT_EQ(reader.ReadPage(far_page, page), kOk);
  EXPECT_STREQ(reinterpret_cast<const char*>(page.data()), "far page");
}

}  // namespace
}  // namespace salvora
