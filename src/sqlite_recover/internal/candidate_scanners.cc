#include "sqlite_recover/internal/candidate_scanners.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "sqlite_recover/internal/btree_walk.h"
#include "sqlite_recover/internal/overflow.h"
#include "sqlite_recover/internal/record_format.h"

namespace salvora::sqlite_recover {
namespace {

using Page = std::span<const uint8_t>;

// The page from `pos` to its end (empty at or past the end).
Page From(Page page, int64_t pos) {
  return pos >= static_cast<int64_t>(page.size()) ? Page() : page.subspan(static_cast<size_t>(pos));
}

// Header length of `signature` serial types at `pos`, 0 when they run off the page.
int64_t SignatureHeaderAt(Page page, int64_t pos, int32_t signature) {
  return static_cast<int64_t>(HeaderLength(From(page, pos), signature));
}

// RecordSize as a signed value, with kNoRecord (and anything beyond a page) far above every
// bound the scanners compare it with.
int64_t RecordSizeAt(uint64_t header_length, Page page, int64_t pos, int64_t available,
                     int32_t signature, FirstColumn first = FirstColumn::kByFirstByte) {
  const uint64_t size = RecordSize(header_length, From(page, pos), available, signature, first);
  return size > (uint64_t{1} << 40) ? (int64_t{1} << 40) : static_cast<int64_t>(size);
}

// True when the varint at `pos` is a record's header length: it counts itself and the
// signature's serial types behind it.
bool IsHeaderLengthAt(Page page, int64_t pos, int32_t s) {
  const int64_t P = static_cast<int64_t>(page.size());
  if (s == 0 || pos >= P) return false;
  const Varint v = VarintAt(page, static_cast<size_t>(pos), P - pos);
  uint64_t types = 0;
  return v.complete && TryHeaderLength(From(page, pos + v.length), s, types) &&
         v.value == types + static_cast<uint64_t>(v.length);
}

enum class Freeblock {
  kEnd,    // no freeblock can be read here (scanner 1 ends its walk, scanner 4 rejects)
  kNoFit,  // read, but the record taken to follow the header does not fit its size
  kFit,    // the record fits: `found` is where its serial types begin
};

// A freeblock at f: bytes 0-1 the next freeblock, 2-3 its size (its header included), then
// what is left of the deleted cell, whose payload-length and rowid varints (at least 2 bytes)
// came first:
//  - when they took exactly 4 bytes, the record's header-length varint follows the 4 bytes
//    ("the header survived": it matches the length of the signature's serial types behind
//    it), and the serial types start behind it with column 0;
//  - when they took more, the rest of the rowid varint (bytes with the high bit set, then one
//    with it clear) comes first and the header-length varint after it;
//  - when they took 2 or 3 bytes, the header-length varint and perhaps column 0's serial type
//    are gone: the serial types right after the 4 bytes are column 0's or column 1's, guessed
//    by the first byte, and the record is taken to fit when it fits either way.
// `h` is the header length carried from the previous freeblock when there is no signature.
// `strict` (scanner 4) also refuses a size re-read as a varint that is larger than the bytes
// left after it. With kFit and kNoFit, `found` is the record taken to follow the header and
// `block_end` (when given) where the freeblock ends (f + its size).
Freeblock ExamineFreeblock(Page page, int64_t f, int32_t s, uint64_t& h, bool strict,
                           Candidate& found, int64_t* block_end = nullptr) {
  const int64_t P = static_cast<int64_t>(page.size());
  if (f + 4 > P) return Freeblock::kEnd;  // the 4-byte header itself is not on the page
  int64_t size = Get16(page, static_cast<size_t>(f) + 2);
  if (size == 0) return Freeblock::kEnd;
  if (f + size > P) {
    // A size that runs past the page end is read again as a varint from byte 3.
    const Varint again = VarintAt(page, static_cast<size_t>(f) + 3, P - f);
    if (again.value > static_cast<uint64_t>(P)) return Freeblock::kEnd;
    size = static_cast<int64_t>(again.value);
    if (strict && (size == 0 || size > P - (f + 3 + again.length))) return Freeblock::kEnd;
    if (f + size > P) return Freeblock::kEnd;
  }
  // Bytes 4...: a varint v, the header length if the record header survived.
  const Varint v = VarintAt(page, static_cast<size_t>(f) + 4, P - f - 4);
  const int64_t n = v.length;
  if (s != 0) h = HeaderLength(From(page, f + 4 + n), s);
  int64_t start = f + 4;
  FirstColumn first = FirstColumn::kByFirstByte;
  if (v.value >= static_cast<uint64_t>(n) && v.value - static_cast<uint64_t>(n) == h) {
    start = f + 4 + n;
    first = FirstColumn::kZero;
  } else if (s != 0) {
    // The end of a rowid longer than the 4 bytes left: the first byte with a clear high bit.
    int64_t tail = f + 4;
    while (tail < std::min(P, f + 12) && (page[static_cast<size_t>(tail)] & 0x80) != 0) ++tail;
    if (tail < P && (page[static_cast<size_t>(tail)] & 0x80) == 0 &&
        IsHeaderLengthAt(page, tail + 1, s)) {
      start = tail + 1 + VarintAt(page, static_cast<size_t>(tail) + 1, P - tail - 1).length;
      first = FirstColumn::kZero;
      h = HeaderLength(From(page, start), s);
    }
  }
  if (start >= P) return Freeblock::kNoFit;
  found = Candidate{static_cast<uint16_t>(start), first};
  if (block_end != nullptr) *block_end = f + size;
  bool fits = RecordSizeAt(h, page, start, P - f - 4, s, first) <= size;
  if (!fits && first == FirstColumn::kByFirstByte && s != 0) {
    const FirstColumn other =
        FirstColumnOf(From(page, start), first) == 0 ? FirstColumn::kOne : FirstColumn::kZero;
    fits = RecordSizeAt(h, page, start, P - f - 4, s, other) <= size;
  }
  return fits ? Freeblock::kFit : Freeblock::kNoFit;
}

// Appends `candidate` unless an offset already listed lies within 6 bytes of it. `taken` marks
// the offsets listed, one entry per byte of the page.
void AppendUnlessNear(std::vector<Candidate>& out, std::vector<bool>& taken,
                      const Candidate& candidate) {
  const int64_t at = candidate.offset;
  const int64_t last = static_cast<int64_t>(taken.size()) - 1;
  for (int64_t o = std::max<int64_t>(0, at - 6); o <= std::min(last, at + 6); ++o) {
    if (taken[static_cast<size_t>(o)]) return;
  }
  taken[static_cast<size_t>(at)] = true;
  out.push_back(candidate);
}

Candidate Known(int64_t offset) {
  return Candidate{static_cast<uint16_t>(offset), FirstColumn::kZero};
}
Candidate Guessed(int64_t offset) {
  return Candidate{static_cast<uint16_t>(offset), FirstColumn::kByFirstByte};
}

// Page header bytes 3-4: the number of cells.
uint32_t CellCount(Page page) { return Get16(page, 3); }

// Where the cell of the record `c` ends: one place when its first column is known, one for
// each of column 0 and 1 when it is guessed (the guess first). The payload length is gone
// with the overwritten cell start, so it is rebuilt from the record (header-length varint,
// serial types, body; a lost column 0 counted as one byte of serial type and no body, as an
// integer key or a small constant is stored); a payload too long for the page ends the cell
// with its local part and the 4-byte overflow page number, as the file format lays it out.
std::vector<int64_t> CellEnds(Page page, const Candidate& c, int32_t s) {
  const int64_t P = static_cast<int64_t>(page.size());
  const int guess = FirstColumnOf(From(page, c.offset), c.first);
  std::vector<int64_t> ends;
  for (int column : {guess, 1 - guess}) {
    const FirstColumn first = column == 0 ? FirstColumn::kZero : FirstColumn::kOne;
    const int64_t size = RecordSizeAt(0, page, c.offset, int64_t{1} << 32, s, first);
    if (size < (int64_t{1} << 32)) {
      const int64_t header_varint = size + column < 128 ? 1 : 2;
      const int64_t payload = size + column + header_varint;
      const int64_t local = static_cast<int64_t>(
          LocalPayloadSize(static_cast<uint64_t>(payload), static_cast<uint32_t>(P)));
      const int64_t end =
          local == payload ? c.offset + size : c.offset - column - header_varint + local + 4;
      if (end > c.offset && end <= P) ends.push_back(end);
    }
    if (c.first != FirstColumn::kByFirstByte) break;
  }
  return ends;
}

// A whole old cell at `pos` that ends by `end`: payload-length and rowid varints, then a
// record whose header-length varint matches the signature.
bool WholeCellAt(Page page, int64_t pos, int64_t end, int32_t s, Candidate& found) {
  const Varint payload = VarintAt(page, static_cast<size_t>(pos));
  if (!payload.complete) return false;
  const Varint rowid = VarintAt(page, static_cast<size_t>(pos + payload.length));
  if (!rowid.complete) return false;
  const int64_t record = pos + payload.length + rowid.length;
  const uint64_t local = LocalPayloadSize(payload.value, static_cast<uint32_t>(page.size()));
  const uint64_t extent = local + (local < payload.value ? 4 : 0);
  if (record >= end || extent > static_cast<uint64_t>(end - record) ||
      !IsHeaderLengthAt(page, record, s)) {
    return false;
  }
  found = Known(record + VarintAt(page, static_cast<size_t>(record)).length);
  return true;
}

// An old cell at `pos` that ends by `end`: whole, or overwritten at its start by the 4-byte
// header it got as a freeblock. Both readings may hold (a freeblock header can look like the
// start of a cell); each that does gives a candidate.
std::vector<Candidate> OldCellsAt(Page page, int64_t pos, int64_t end, int32_t s) {
  std::vector<Candidate> found;
  Candidate c;
  if (WholeCellAt(page, pos, end, s, c)) found.push_back(c);
  uint64_t h = 0;
  if (ExamineFreeblock(page, pos, s, h, true, c) == Freeblock::kFit && c.offset < end) {
    found.push_back(c);
  }
  return found;
}

// Old cells lie one after another where the content area once was: after a record found in a
// freeblock or in the gap the next cell follows, whole or overwritten at its start by its own
// 4-byte freeblock header (when cells next to each other are freed one by one, only the
// merged freeblock's first header is in the chain; the others stay where they were written).
// Follows them from the record `first` up to `end`, appending each record found, until no
// position holds either kind of cell or every one was walked before (`walked`).
void FollowOldCells(Page page, const Candidate& first, int64_t end, int32_t s,
                    std::set<int64_t>& walked, std::vector<Candidate>& out) {
  if (s == 0) return;
  std::vector<int64_t> ends = CellEnds(page, first, s);
  while (!ends.empty()) {
    std::vector<int64_t> next_ends;
    for (int64_t pos : ends) {
      if (pos + 4 > end || !walked.insert(pos).second) continue;
      for (const Candidate& next : OldCellsAt(page, pos, end, s)) {
        out.push_back(next);
        for (int64_t e : CellEnds(page, next, s)) next_ends.push_back(e);
      }
    }
    ends.swap(next_ends);
  }
}

// The freeblock headers left inside a stretch of freed space [begin, end): a header written
// when its cell was freed kept the size it had then, which reached exactly to what followed
// the freeblock at that time: the end of the stretch or of the page, a live cell (`cells`,
// ascending), or an old whole cell. Each such header with a record that fits behind it gives
// a candidate, and the old cells behind that record are followed.
void ScanStaleHeaders(Page page, int64_t begin, int64_t end, int32_t s,
                      const std::vector<uint16_t>& cells, std::set<int64_t>& walked,
                      std::vector<Candidate>& out) {
  if (s == 0) return;
  const int64_t P = static_cast<int64_t>(page.size());
  for (int64_t g = begin; g + 4 <= end; ++g) {
    // Bytes 0-1: the next freeblock then (0, or a later offset); bytes 2-3: the size.
    const int64_t next = Get16(page, static_cast<size_t>(g));
    const int64_t size = Get16(page, static_cast<size_t>(g) + 2);
    const int64_t reach = g + size;
    if (size < 4 || reach > P || (next != 0 && (next <= g || next >= P))) continue;
    Candidate whole;
    if (reach != end && reach != P && !std::binary_search(cells.begin(), cells.end(), reach) &&
        !WholeCellAt(page, reach, P, s, whole)) {
      continue;
    }
    Candidate found;
    uint64_t h = 0;
    if (walked.count(g) == 0 && ExamineFreeblock(page, g, s, h, true, found) == Freeblock::kFit &&
        found.offset < std::min(reach, end)) {
      walked.insert(g);
      out.push_back(found);
      FollowOldCells(page, found, end, s, walked, out);
    }
  }
}

// Record headers inside a stretch of freed space [begin, end): a header-length varint that
// matches the signature's serial types behind it, whose record fits the stretch, as the gap
// scanner looks for them. Each gives a candidate, and the old cells behind it are followed.
void ScanWholeRecords(Page page, int64_t begin, int64_t end, int32_t s, std::set<int64_t>& walked,
                      std::vector<Candidate>& out) {
  if (s == 0) return;
  for (int64_t p = begin; p < end; ++p) {
    const Varint n = VarintAt(page, static_cast<size_t>(p), end - p);
    if (n.value < static_cast<uint64_t>(s) || n.value > static_cast<uint64_t>(s) + 5 ||
        !IsHeaderLengthAt(page, p, s)) {
      continue;
    }
    const int64_t q = p + n.length;
    if (RecordSizeAt(n.value, page, q, end - q, s, FirstColumn::kZero) > end - q) continue;
    const Candidate found = Known(q);
    out.push_back(found);
    FollowOldCells(page, found, end, s, walked, out);
  }
}

// The live cell offsets of a page, ascending.
std::vector<uint16_t> SortedCells(Page page) {
  std::vector<uint16_t> cells = CellOffsets(page, 0);
  std::sort(cells.begin(), cells.end());
  return cells;
}

}  // namespace

void ScanFreeblocks(Page page, int32_t signature, std::vector<Candidate>& out) {
  uint64_t h = 0;
  int64_t previous = 0;
  std::set<int64_t> walked;
  int64_t searched = 0;  // the end of the bytes searched so far
  const std::vector<uint16_t> cells = SortedCells(page);
  // Page header bytes 1-2: the first freeblock; each freeblock's bytes 0-1: the next one.
  for (int64_t f = Get16(page, 1); f != 0; f = Get16(page, static_cast<size_t>(f))) {
    // Freeblocks are chained in ascending order; a chain that goes back is damaged (and
    // could loop).
    if (f <= previous) break;
    previous = f;
    Candidate found;
    int64_t block_end = 0;
    const Freeblock result = ExamineFreeblock(page, f, signature, h, false, found, &block_end);
    if (result == Freeblock::kEnd) break;
    if (result == Freeblock::kFit) out.push_back(found);
    // A freeblock merged from neighbouring cells holds their records behind the first, also
    // when the first is too long for it (its payload went on to overflow pages). Bytes
    // searched for one freeblock are not searched again for the next: sizes of a damaged
    // chain may overlap.
    FollowOldCells(page, found, block_end, signature, walked, out);
    const int64_t begin = std::max(f + 4, searched);
    ScanStaleHeaders(page, begin, block_end, signature, cells, walked, out);
    ScanWholeRecords(page, begin, block_end, signature, walked, out);
    searched = std::max(searched, block_end);
  }
}

void ScanAfterLastCell(Page page, int32_t signature, std::vector<Candidate>& out) {
  const int64_t P = static_cast<int64_t>(page.size());
  const int64_t s = signature;
  const std::vector<uint16_t> cells = CellOffsets(page, 0);
  // The cell with the highest offset (offset 0 when there is none) and where it ends: its
  // payload-length and rowid varints and the payload.
  const int64_t c = cells.empty() ? 0 : *std::max_element(cells.begin(), cells.end());
  const Varint payload = VarintAt(page, static_cast<size_t>(c), P - c);
  const Varint rowid =
      VarintAt(page, static_cast<size_t>(c + payload.length), P - c - payload.length);
  if (payload.value >= static_cast<uint64_t>(P)) return;
  const int64_t e = c + static_cast<int64_t>(payload.value) + payload.length + rowid.length;

  // First pass: a header-length varint l whose serial types (the signature's count) take
  // l - 1 bytes marks a record; the search goes on behind it.
  for (int64_t q = e; q < P;) {
    const Varint l = VarintAt(page, static_cast<size_t>(q), P - q);
    const int64_t k = l.length;
    const bool header =
        l.value != 0 && l.value <= static_cast<uint64_t>(s + 5) &&
        static_cast<int64_t>(l.value) < P - q && s < P - q - k &&
        SignatureHeaderAt(page, q + k, signature) + 1 == static_cast<int64_t>(l.value);
    q += k;
    if (header) {
      const int64_t r = RecordSizeAt(l.value - 1, page, q, P - q, signature, FirstColumn::kZero);
      if (r < P - q) {
        out.push_back(Known(q));
        q += r;
      }
    }
  }

  // Second pass: records one after another, each behind 4 bytes overwritten by a freeblock
  // header.
  for (int64_t g = e; g + s + 9 < P;) {
    g += 4;
    const int64_t size = RecordSizeAt(static_cast<uint64_t>(SignatureHeaderAt(page, g, signature)),
                                      page, g, P - g, signature);
    if (size > P - g) break;
    out.push_back(Guessed(g));
    g += size;
  }
}

namespace {

// The gap scanner's first two phases, over [b, a): `word` is the zero word that ends the cell
// pointer array, b the first non-zero byte after it, a the start of the cell content.
//
// Backward: record headers from the content start down, each record ending below the last.
void ScanGapBackward(Page page, int32_t signature, int64_t a, int64_t b,
                     std::vector<Candidate>& out) {
  const int64_t s = signature;
  // A header-length varint n at p, from the content start down, whose serial types take
  // n - 1 bytes and whose record ends below the previous find.
  int64_t t = a;
  for (int64_t p = a - 1; p >= b; --p) {
    const Varint nv = VarintAt(page, static_cast<size_t>(p), t - p);
    const int64_t k = nv.length;
    const int64_t q = p + k;
    if (nv.value == 0 || nv.value < static_cast<uint64_t>(s) ||
        nv.value > static_cast<uint64_t>(s + 5)) {
      continue;
    }
    const int64_t n = static_cast<int64_t>(nv.value);
    if (n < t - p && n < t - p - k && SignatureHeaderAt(page, q, signature) + 1 == n &&
        RecordSizeAt(static_cast<uint64_t>(n), page, q, t - q, signature, FirstColumn::kZero) <=
            t - q) {
      out.push_back(Known(q));
      t = p;
    }
  }
}

// Forward: the first old cell after the zero bytes, behind a 4-byte freeblock header.

void ScanGapForward(Page page, int32_t signature, int64_t a, int64_t b, int64_t word,
                    std::vector<Candidate>& out) {
  const int64_t P = static_cast<int64_t>(page.size());
  // The first non-zero 16-bit value from b on starts the header; the record behind it must
  // end before the content start.
  int64_t w = b;
  while (w + 1 < P && Get16(page, static_cast<size_t>(w)) == 0) ++w;
  if (w + 1 >= P) return;
  const int64_t u = w + 4;
  if (u >= P) return;
  const uint64_t header = signature != 0
                              ? static_cast<uint64_t>(SignatureHeaderAt(page, u, signature))
                              : Get16(page, static_cast<size_t>(w));
  bool fits = RecordSizeAt(header, page, u, P - u, signature) <= a - u;
  if (!fits && signature != 0) {  // the record may start with column 0 or 1 (see scanner 1)
    const FirstColumn other = FirstColumnOf(From(page, u), FirstColumn::kByFirstByte) == 0
                                  ? FirstColumn::kOne
                                  : FirstColumn::kZero;
    fits = RecordSizeAt(header, page, u, P - u, signature, other) <= a - u;
  }
  if (fits) out.push_back(Guessed(u));
  if (signature == 0) return;
  // Those 4 bytes are what a freed cell kept when the content start later moved up past it.
  // Their leading bytes may be zero (a next-freeblock offset of 0, a size below 256), so the
  // header starts at b or up to 3 bytes before it: each reading whose size field lets the
  // record behind it fit that freeblock, below the content start, gives a candidate (the
  // decoders tell the right one).
  for (int64_t f : {b, b - 2, b - 3, b - 1}) {
    uint64_t h = 0;
    Candidate found;
    if (f >= word && ExamineFreeblock(page, f, signature, h, true, found) == Freeblock::kFit &&
        found.offset < a && !(fits && found.offset == u)) {
      out.push_back(found);
    }
  }
}

}  // namespace

void ScanGap(Page page, int32_t signature, std::vector<Candidate>& out) {
  const int64_t P = static_cast<int64_t>(page.size());
  const std::vector<uint16_t> cells = CellOffsets(page, 0);
  // The start of the cell content: the lowest cell offset; with one cell the header's
  // content-area start (bytes 5-6, 0 for 65536); the page end with none.
  int64_t a = P;
  if (cells.size() == 1) {
    a = Get16(page, 5);
    if (a == 0) a = 65536;
  } else if (!cells.empty()) {
    a = *std::min_element(cells.begin(), cells.end());
  }
  a = std::min(a, P);
  const size_t first_found = out.size();
  // The gap starts after the cell pointer array (live and stale entries are non-zero): the
  // first zero 16-bit word after the page header (8 bytes, 12 on an interior page), then the
  // first non-zero byte after it.
  const int64_t header = !page.empty() && page[0] == kTableInteriorPage ? 12 : 8;
  int64_t word = header;
  while (word + 1 < a && Get16(page, static_cast<size_t>(word)) != 0) word += 2;
  if (word + 1 < a) {
    int64_t b = word + 2;
    while (b < a && page[static_cast<size_t>(b)] == 0) ++b;
    if (b < a) {
      ScanGapBackward(page, signature, a, b, out);
      ScanGapForward(page, signature, a, b, word, out);
    }
  }
  if (signature == 0) return;
  // Old cells may also begin right behind stale pointer entries, with no zero word between:
  // the whole gap past the live pointers is searched for the freeblock headers and record
  // headers they left, and the cells behind every record found are followed.
  const int64_t array_end = std::min<int64_t>(a, header + 2 * CellCount(page));
  std::set<int64_t> walked;
  const size_t found_here = out.size();
  for (size_t i = first_found; i < found_here; ++i) {
    const Candidate from = out[i];  // `out` grows below
    FollowOldCells(page, from, a, signature, walked, out);
  }
  ScanStaleHeaders(page, array_end, a, signature, SortedCells(page), walked, out);
  ScanWholeRecords(page, array_end, a, signature, walked, out);
}

void ScanStalePointers(Page page, int32_t signature, std::vector<Candidate>& out) {
  const int64_t P = static_cast<int64_t>(page.size());
  const int64_t s = signature;
  const uint32_t count = CellCount(page);
  std::vector<bool> taken(page.size(), false);
  for (const Candidate& c : out) {
    if (c.offset < taken.size()) taken[c.offset] = true;
  }
  int64_t m = 0;  // the last live pointer
  for (int64_t i = 0; i < P / 2; ++i) {
    const int64_t entry = 8 + 2 * i;
    if (entry + 2 > P) break;
    const int64_t x = Get16(page, static_cast<size_t>(entry));
    if (x == 0 || x >= P) break;
    if (i < count) {
      m = x;
      continue;
    }
    // A stale copy of the last live pointer (what removing a cell leaves behind) points at a
    // live cell.
    if (!(x < m || x > m + 6)) continue;

    // 1. As a freeblock.
    if (s < P - x) {
      uint64_t h = 0;
      Candidate found;
      if (ExamineFreeblock(page, x, signature, h, true, found) == Freeblock::kFit) {
        AppendUnlessNear(out, taken, found);
        continue;
      }
    }
    // 2. As a cell: payload-length and rowid varints, or (two zero bytes) a freeblock header
    // whose size is at x + 2.
    int64_t pos = 0;
    int64_t expected = 0;
    bool freeblock = false;
    if (x + 1 < P && (page[static_cast<size_t>(x)] != 0 || page[static_cast<size_t>(x) + 1] != 0)) {
      const Varint payload = VarintAt(page, static_cast<size_t>(x), P - x);
      const Varint rowid =
          VarintAt(page, static_cast<size_t>(x + payload.length), P - x - payload.length);
      if (payload.value > static_cast<uint64_t>(P)) continue;
      expected = static_cast<int64_t>(payload.value) - 1;
      if (expected > P - x) continue;
      pos = x + payload.length + rowid.length;
      if (pos >= P) continue;
    } else {
      if (x + 4 > P) continue;
      freeblock = true;
      expected = static_cast<int64_t>(Get16(page, static_cast<size_t>(x) + 2)) - 5;
      pos = x + 4;
    }
    // 3. The header-length varint H, matching the signature's serial types behind it. Without
    // a signature there is nothing to match.
    if (s == 0) continue;
    const Varint hv = VarintAt(page, static_cast<size_t>(pos), P - pos);
    const int64_t r = pos + hv.length;
    if (hv.value > static_cast<uint64_t>(P)) continue;
    const int64_t H = static_cast<int64_t>(hv.value);
    if (!(s < P - r) || SignatureHeaderAt(page, r, signature) + 1 != H || r + H > P || H == 0 ||
        H >= expected) {
      continue;
    }
    if (!freeblock &&
        RecordSizeAt(hv.value, page, r, P - r, signature, FirstColumn::kZero) != expected) {
      continue;
    }
    // 4. Not when another candidate lies within 6 bytes.
    AppendUnlessNear(out, taken, Known(r));
  }
}

std::vector<Candidate> ScanPage(Page page, int32_t signature) {
  std::vector<Candidate> out;
  if (page.empty()) return out;
  // An interior page that was a leaf before the tree grew keeps that leaf's cells in its gap.
  if (page[0] == kTableInteriorPage) ScanGap(page, signature, out);
  if (page[0] != kTableLeafPage) return out;
  ScanFreeblocks(page, signature, out);
  ScanAfterLastCell(page, signature, out);
  ScanGap(page, signature, out);
  ScanStalePointers(page, signature, out);
  return out;
}

std::vector<Candidate> ScanTrunkPage(Page page, int32_t signature) {
  std::vector<Candidate> out;
  const int64_t P = static_cast<int64_t>(page.size());
  // Bytes 0-3: the next trunk; 4-7: the number of leaf numbers, 4 bytes each from byte 8.
  const int64_t begin = 8 + 4 * std::min<int64_t>(Get32(page, 4), (P - 8) / 4);
  std::set<int64_t> walked;
  ScanStaleHeaders(page, begin, P, signature, {}, walked, out);
  ScanWholeRecords(page, begin, P, signature, walked, out);
  return out;
}

int CollectCandidates(const SqliteFileReader& reader, Page page, int32_t index,
                      CandidateMap& candidates) {
  const int32_t signature = reader.current_signature();
  TreeWalk walk(reader);
  const TreeWalk::LeafVisitor scan = [&](Page scanned, int32_t scanned_index, size_t) {
    std::vector<Candidate> found = ScanPage(scanned, signature);
    if (found.empty()) return;
    std::vector<Candidate>& list = candidates[scanned_index];
    list.insert(list.end(), found.begin(), found.end());
  };
  return walk.Walk(page, index, 0, scan, &scan);
}

}  // namespace salvora::sqlite_recover
