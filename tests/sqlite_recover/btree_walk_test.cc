// The schema lookup and the b-tree walk: cell offsets, a schema that spans pages, index roots,
// and damaged child chains (hand-patched bytes of generated databases), which end the walk
// with a code instead of looping.
#include "sqlite_recover/internal/btree_walk.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat_store_fixtures.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "sqlite_recover/internal/row_decoders.h"
#include "sqlite_recover/table_carver.h"

namespace salvora::sqlite_recover {
namespace {

using testing::Put16;
using testing::Put32;
using testing::Read16;
using testing::ScratchDir;
using testing::TestDb;

constexpr int kPage = 1024;

// A WeChat Friend table of `count` friends ("wxid_1", ...), with `extra` SQL run after it.
std::vector<uint8_t> FriendStore(const std::filesystem::path& path, int count,
                                 const std::string& extra = "") {
  {
    TestDb db(path, kPage);
    db.Exec(testing::kFriendSql);
    for (int i = 1; i <= count; ++i) testing::AddFriend(db, i, "wxid_" + std::to_string(i));
    if (!extra.empty()) db.Exec(extra);
  }
  return testing::ReadFileBytes(path);
}

std::vector<std::string> Friends(const std::filesystem::path& path, int* result = nullptr) {
  SqliteFileReader reader;
  EXPECT_EQ(reader.OpenDatabase(path), kOk);
  std::vector<WeChatFriend> rows;
  const int rc = CarveTable(reader, rows);
  if (result != nullptr) *result = rc;
  std::vector<std::string> names;
  for (const WeChatFriend& f : rows) names.push_back(Utf16ToUtf8(f.userName));
  return names;
}

std::vector<std::string> Expected(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back("wxid_" + std::to_string(i));
  return names;
}

// With one cell, the cell is where its pointer says, not where the content area starts: a
// freeblock below the cell moves the content start away from it.
TEST(BtreeWalkTest, OneCellIsReadAtItsPointer) {
  ScratchDir dir;
  const auto path = dir.File("MM.sqlite");
  std::vector<uint8_t> bytes = FriendStore(path, 1);
  const int64_t root = TestDb(path).RootPage("Friend");
  const size_t at = static_cast<size_t>(root - 1) * kPage;
  const uint32_t cell = Read16(bytes, at + 8);  // the one cell pointer
  ASSERT_EQ(Read16(bytes, at + 3), 1u);
  ASSERT_EQ(Read16(bytes, at + 5), cell);
  // A 20-byte freeblock right below the cell (next 0, size 20), and the content area starting
  // at it; the bytes inside are left as noise.
  const uint32_t block = cell - 20;
  Put16(bytes, at + 1, block);
  Put16(bytes, at + 5, block);
  Put16(bytes, at + block, 0);
  Put16(bytes, at + block + 2, 20);
  for (uint32_t i = 4; i < 20; ++i) bytes[at + block + i] = 0xFF;
  testing::WriteFileBytes(path, bytes);

  const std::span<const uint8_t> page(bytes.data() + at, kPage);
  EXPECT_EQ(CellOffsets(page, 0), std::vector<uint16_t>{static_cast<uint16_t>(cell)});
  const std::vector<std::string> names = Friends(path);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "wxid_1");
  // Read at the content start instead, the row is not there.
  std::vector<WeChatFriend> rows;
  RecordInput in;
  in.bytes = page.subspan(block);
  in.limit = in.bytes.size();
  in.mode = DecodeMode::kLive;
  (void)DecodeFriend(in, rows);
  EXPECT_TRUE(rows.empty() || rows[0].userName != u"wxid_1");
}

TEST(BtreeWalkTest, ASchemaThatSpansPagesIsWalkedFromItsInteriorFirstPage) {
  ScratchDir dir;
  const auto path = dir.File("many.sqlite");
  std::string tables;
  for (int i = 0; i < 80; ++i) {
    tables += "CREATE TABLE table_with_a_long_name_" + std::to_string(i) +
              " (first_column TEXT, second_column INTEGER, third_column BLOB);";
  }
  const std::vector<uint8_t> bytes = FriendStore(path, 20, tables + testing::kQQTablesSql);
  ASSERT_EQ(bytes[100], kTableInteriorPage) << "the schema must span pages for this test";
  EXPECT_EQ(Friends(path), Expected(20));

  SqliteFileReader reader;
  ASSERT_EQ(reader.OpenDatabase(path), kOk);
  std::vector<uint8_t> page0(kPage);
  ASSERT_EQ(reader.ReadPage(0, page0), kOk);
  RootSet roots;
  ASSERT_EQ(FindRootPages(reader, page0, "tb_c2cTables", roots), kOk);
  EXPECT_EQ(roots, RootSet{static_cast<int32_t>(TestDb(path).RootPage("tb_c2cTables") - 1)});
  EXPECT_EQ(reader.current_table(), "tb_c2cTables");
}

TEST(BtreeWalkTest, IndexRootsAreFoundButOnlyTheTableIsRead) {
  ScratchDir dir;
  const auto path = dir.File("MM.sqlite");
  FriendStore(path, 120,
              "CREATE INDEX friend_user ON Friend (UsrName);"
              "CREATE INDEX friend_nick ON Friend (NickName);");
  SqliteFileReader reader;
  ASSERT_EQ(reader.OpenDatabase(path), kOk);
  std::vector<uint8_t> page0(kPage);
  ASSERT_EQ(reader.ReadPage(0, page0), kOk);
  RootSet roots;
  ASSERT_EQ(FindRootPages(reader, page0, "Friend", roots), kOk);
  {
    TestDb db(path);
    EXPECT_EQ(roots, (RootSet{static_cast<int32_t>(db.RootPage("Friend") - 1),
                              static_cast<int32_t>(db.RootPage("friend_user") - 1),
                              static_cast<int32_t>(db.RootPage("friend_nick") - 1)}));
  }
  EXPECT_EQ(Friends(path), Expected(120));  // once each, in rowid order
}

// Writes an interior table page with no cells and `child` as its right-most child.
void MakeInterior(std::vector<uint8_t>& bytes, int64_t page, uint32_t child) {
  const size_t at = static_cast<size_t>(page - 1) * kPage;
  std::memset(bytes.data() + at, 0, 12);
  bytes[at] = kTableInteriorPage;
  Put16(bytes, at + 5, kPage);  // content area: empty
  Put32(bytes, at + 8, child);
}

TEST(BtreeWalkTest, DamagedChildChainsEndTheWalk) {
  ScratchDir dir;
  const auto path = dir.File("MM.sqlite");
  const std::vector<uint8_t> original = FriendStore(path, 1000);
  int64_t root = 0;
  std::vector<int64_t> leaves;
  {
    TestDb db(path);
    root = db.RootPage("Friend");
    leaves = db.Pages("Friend", "leaf");
  }
  ASSERT_EQ(original[static_cast<size_t>(root - 1) * kPage], kTableInteriorPage);
  ASSERT_GE(leaves.size(), 25u);
  const uint32_t pages = static_cast<uint32_t>(original.size() / kPage);
  const size_t at = static_cast<size_t>(root - 1) * kPage;
  const uint32_t first_cell = Read16(original, at + 12);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> patch;
  } cases[] = {
      {"the right-most child is the root itself",
       [&](std::vector<uint8_t>& b) { Put32(b, at + 8, static_cast<uint32_t>(root)); }},
      {"a left child is the root itself",
       [&](std::vector<uint8_t>& b) { Put32(b, at + first_cell, static_cast<uint32_t>(root)); }},
      {"two cells name the same child",
       [&](std::vector<uint8_t>& b) {
         Put32(b, at + 8, static_cast<uint32_t>(leaves[0]));
         MakeInterior(b, leaves[1], static_cast<uint32_t>(leaves[0]));
       }},
      {"a child numbered 0", [&](std::vector<uint8_t>& b) { Put32(b, at + 8, 0); }},
      {"a child past the end", [&](std::vector<uint8_t>& b) { Put32(b, at + 8, pages + 1); }},
      {"interior pages 22 deep",
       [&](std::vector<uint8_t>& b) {
         MakeInterior(b, root, static_cast<uint32_t>(leaves[0]));
         for (size_t i = 0; i < 21; ++i) {
           MakeInterior(b, leaves[i], static_cast<uint32_t>(leaves[i + 1]));
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = original;
    c.patch(bytes);
    testing::WriteFileBytes(path, bytes);
    int rc = kOk;
    (void)Friends(path, &rc);
    EXPECT_EQ(rc, kDatabaseDamaged);
  }
  // 20 interior pages above a leaf are still read; the file as written reads whole.
  std::vector<uint8_t> bytes = original;
  MakeInterior(bytes, root, static_cast<uint32_t>(leaves[0]));
  for (size_t i = 0; i < 19; ++i) {
    MakeInterior(bytes, leaves[i], static_cast<uint32_t>(leaves[i + 1]));
  }
  testing::WriteFileBytes(path, bytes);
  int rc = kDatabaseDamaged;
  const std::vector<std::string> names = Friends(path, &rc);
  EXPECT_EQ(rc, kOk);
  EXPECT_FALSE(names.empty());
  testing::WriteFileBytes(path, original);
  EXPECT_EQ(Friends(path, &rc), Expected(1000));
  EXPECT_EQ(rc, kOk);
}

// A free-list page that was an interior page holds no rows; its children are free pages of
// their own or pages that live on, and are not read again as deleted rows.
TEST(BtreeWalkTest, AFreeInteriorPageContributesNothing) {
  ScratchDir dir;
  const auto path = dir.File("MM.sqlite");
  std::vector<uint8_t> bytes =
      FriendStore(path, 10,
                  "CREATE TABLE filler (a TEXT);"
                  "INSERT INTO filler WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                  "FROM n WHERE i < 20) SELECT hex(randomblob(300)) FROM n;"
                  "DELETE FROM filler;");
  const int64_t friend_leaf = TestDb(path).RootPage("Friend");
  SqliteFileReader reader;
  ASSERT_EQ(reader.OpenDatabase(path), kOk);
  ASSERT_FALSE(reader.free_pages().empty());
  MakeInterior(bytes, reader.free_pages().front() + 1, static_cast<uint32_t>(friend_leaf));
  testing::WriteFileBytes(path, bytes);
  EXPECT_EQ(Friends(path), Expected(10));
}

}  // namespace
}  // namespace salvora::sqlite_recover
