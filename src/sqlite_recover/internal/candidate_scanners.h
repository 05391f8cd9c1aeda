// The four scanners that find candidate records in the free parts of a table leaf page, and
// the walk that runs them over a table's pages. A candidate is the offset where a
// record's serial types are taken to begin; records are decoded later, by the table's row
// decoder. Scanners never fail: a test that does not hold, or bytes it would need from outside
// the page, only mean no candidate.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "sqlite_recover/internal/record_format.h"
#include "sqlite_recover/sqlite_file_reader.h"

namespace salvora::sqlite_recover {

// Where a candidate record's serial types begin on its page, and which column they begin
// with: known to be column 0 when the scanner found the record's header-length varint in
// front of them, else guessed (FirstColumn::kByFirstByte).
struct Candidate {
  uint16_t offset = 0;
  FirstColumn first = FirstColumn::kByFirstByte;

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Candidate map: page index to the candidates of that page, in the order the scanners found
// them (the same offset may come twice), ascending by index.
using CandidateMap = std::map<int32_t, std::vector<Candidate>>;

// The scanners, each appending to `out`. `page` is one whole table leaf page (its header at
// byte 0), `signature` the table's column count (0: unknown).
//
// 1. The freeblock chain: the record that follows each freeblock's 4-byte header. The header
//    overwrote the deleted cell's first 4 bytes: the payload-length and rowid varints and, when
//    they are shorter, the header-length varint and the first serial type. So the record's
//    header-length varint is looked for right after the 4 bytes and after the rest of a longer
//    rowid; without it, the serial types right after the 4 bytes are column 0's or column 1's.
//    A freeblock merged from neighbouring freed cells holds their records too: they are
//    followed cell after cell behind the first, and found by the freeblock headers those
//    cells got when they were freed (a header's size reached exactly to what followed it
//    then) and by their record headers.
void ScanFreeblocks(std::span<const uint8_t> page, int32_t signature, std::vector<Candidate>& out);
// 2. After the last cell (the cell with the highest offset): record headers, then records
//    chained one after the other behind 4 overwritten bytes each.
void ScanAfterLastCell(std::span<const uint8_t> page, int32_t signature,
                       std::vector<Candidate>& out);
// 3. The unallocated gap between the cell pointer array and the cell content: whole cells left
//    behind when the content area moved up over them (found by their record headers, from
//    the content start down), and cells that were freeblocks before it did (behind 4-byte
//    freeblock headers: the first after the zero bytes that end the pointer array, the others
//    followed cell after cell and found as in scanner 1, anywhere past the live pointers).
//    Also run on interior pages, whose gap keeps the cells of the leaf the page was before
//    the tree grew.
void ScanGap(std::span<const uint8_t> page, int32_t signature, std::vector<Candidate>& out);
// 4. Stale cell pointers past the cell count, each tested as a freeblock and then as a cell.
//    A candidate within 6 bytes of one already in `out` is left out, and the scan goes on.
void ScanStalePointers(std::span<const uint8_t> page, int32_t signature,
                       std::vector<Candidate>& out);

// The four scanners in that order on a table leaf page; the gap scanner alone on a table
// interior page; nothing on any other page.
[[nodiscard]] std::vector<Candidate> ScanPage(std::span<const uint8_t> page, int32_t signature);

// The candidates of a free-list trunk page: past its leaf numbers it keeps the end of the page
// it was before it was freed, and so old cells (whole, or behind stale freeblock headers).
[[nodiscard]] std::vector<Candidate> ScanTrunkPage(std::span<const uint8_t> page,
                                                   int32_t signature);

// The candidates of every table page below and including the page in `page` (index
// `index`), with the reader's current signature, appended to `candidates` (pages without
// candidates get no entry). Returns 0 or the walk's error (TreeWalk in btree_walk.h).
[[nodiscard]] int CollectCandidates(const SqliteFileReader& reader, std::span<const uint8_t> page,
                                    int32_t index, CandidateMap& candidates);

}  // namespace salvora::sqlite_recover
