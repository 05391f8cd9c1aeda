// The candidate scanners on table leaf pages built byte by byte: freeblocks that run past the
// page or chain backwards, stale cell pointers, and the gap.
#include "sqlite_recover/internal/candidate_scanners.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "record_bytes.h"
#include "sqlite_recover/internal/row_decoders.h"

namespace salvora::sqlite_recover {
namespace {

using namespace salvora::testing::records;  // NOLINT: the byte builders

constexpr size_t kPage = 512;

// An empty table leaf page: type 13, no freeblock, no cell, the content area at the end.
Bytes EmptyLeaf() {
  Bytes page(kPage, 0);
  page[0] = 13;
  page[5] = static_cast<uint8_t>(kPage >> 8);
  page[6] = static_cast<uint8_t>(kPage & 0xFF);
  return page;
}

void Put16(Bytes& page, size_t at, uint32_t v) {
  page.at(at) = static_cast<uint8_t>(v >> 8);
  page.at(at + 1) = static_cast<uint8_t>(v);
}

void Place(Bytes& page, size_t at, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), page.begin() + static_cast<std::ptrdiff_t>(at));
}

// Adds a live cell at `at` as the page's cells' last (the pointer array and count grow).
void AddLiveCell(Bytes& page, size_t at, const Bytes& cell) {
  const uint32_t count = static_cast<uint32_t>(page[3] << 8 | page[4]);
  Put16(page, 8 + 2 * count, static_cast<uint32_t>(at));
  Put16(page, 3, count + 1);
  Put16(page, 5, static_cast<uint32_t>(at));
  Place(page, at, cell);
}

// The text of the message a candidate reads, from column 0 or 1 where that is guessed (the
// carver tries both).
std::u16string TextAt(const Bytes& page, const Candidate& c) {
  for (FirstColumn first : {FirstColumn::kZero, FirstColumn::kOne}) {
    if (c.first != FirstColumn::kByFirstByte && c.first != first) continue;
    RecordInput in;
    in.bytes = std::span<const uint8_t>(page).subspan(c.offset);
    in.limit = in.bytes.size();
    in.mode = DecodeMode::kCarved;
    in.signature = 9;
    in.first = first;
    ChatStoreList out;
    (void)DecodeWeChatMessage(in, out);
    if (!out.empty()) return out[0].text;
  }
  return u"";
}

TEST(ScannerTest, FreeblocksThatRunPastThePageOrGoBackGiveNothing) {
  const Bytes cell = LiveCell(WeChatRow(Int(4, 1600000000), Text("deleted text")), 500);
  struct Case {
    const char* what;
    uint32_t size;  // of the freeblock at 300
    uint32_t next;  // the freeblock its bytes 0-1 name
    size_t found;   // candidates
  } cases[] = {
      {"a freeblock that fits", static_cast<uint32_t>(cell.size()), 0, 1},
      {"a size past the page end", 400, 0, 0},
      {"a next freeblock before this one", static_cast<uint32_t>(cell.size()), 100, 1},
      {"a next freeblock that is itself", static_cast<uint32_t>(cell.size()), 300, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes page = EmptyLeaf();
    AddLiveCell(page, 450, LiveCell(WeChatRow(Int(4, 1), Text("live")), 600));
    Place(page, 300, cell);
    Put16(page, 1, 300);  // the first freeblock
    Put16(page, 300, c.next);
    Put16(page, 302, c.size);
    // A freeblock at 100 that would fit too, reached only by a chain that goes back.
    Place(page, 100, cell);
    Put16(page, 100, 0);
    Put16(page, 102, static_cast<uint32_t>(cell.size()));
    std::vector<Candidate> out;
    ScanFreeblocks(page, 9, out);
    ASSERT_EQ(out.size(), c.found);
    if (c.found != 0) {
      EXPECT_EQ(TextAt(page, out[0]), u"deleted text");
    }
  }
}

TEST(ScannerTest, StalePointersFourBytesApartGiveOneCandidate) {
  Bytes page = EmptyLeaf();
  AddLiveCell(page, 450, LiveCell(WeChatRow(Int(4, 1), Text("live")), 600));
  // An old whole cell at 300, which two stale pointer entries past the cell count name: the
  // cell itself and 4 bytes into it.
  Place(page, 300, LiveCell(WeChatRow(Int(4, 1600000000), Text("old cell")), 500));
  Put16(page, 10, 300);
  Put16(page, 12, 304);
  std::vector<Candidate> out;
  ScanStalePointers(page, 9, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(TextAt(page, out[0]), u"old cell");

  // A stale copy of the last live pointer (what removing a cell leaves) is not examined.
  Bytes copy = EmptyLeaf();
  AddLiveCell(copy, 450, LiveCell(WeChatRow(Int(4, 1), Text("live")), 600));
  Put16(copy, 10, 450);
  out.clear();
  ScanStalePointers(copy, 9, out);
  EXPECT_TRUE(out.empty());
}

TEST(ScannerTest, TheGapKeepsWholeCellsAndCellsThatWereFreeblocks) {
  Bytes page = EmptyLeaf();
  AddLiveCell(page, 450, LiveCell(WeChatRow(Int(4, 1), Text("live")), 600));
  // Below the content start: a whole old cell, and behind it an old cell whose first 4 bytes
  // a freeblock header took (next 0, its size reaching the whole cell).
  const Bytes whole = LiveCell(WeChatRow(Int(4, 1600000000), Text("whole one")), 5);
  Bytes freed = LiveCell(WeChatRow(Int(4, 1600000001), Text("freed one")), 6);
  Put16(freed, 0, 0);
  Put16(freed, 2, static_cast<uint32_t>(freed.size()));
  Place(page, 200, whole);
  Place(page, 200 + whole.size(), freed);
  std::vector<Candidate> out;
  ScanGap(page, 9, out);
  std::set<std::u16string> texts;
  for (const Candidate& c : out) texts.insert(TextAt(page, c));
  EXPECT_EQ(texts.count(u"whole one"), 1u);
  EXPECT_EQ(texts.count(u"freed one"), 1u);
}

}  // namespace
}  // namespace salvora::sqlite_recover
