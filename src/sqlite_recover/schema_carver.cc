// The schema-aware carver: the schema read from sqlite_master, each table's live rows from
// its b-tree, and the rows deletion left in the table's pages, on free-list pages, on pages
// nothing reaches any more and in the log's page images, decoded with the table's own
// column count and affinities. The page layouts are described in sqlite_file_reader.cc;
// the scanners that find records in free space in internal/candidate_scanners.h.
#include "sqlite_recover/schema_carver.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/result_codes.h"
#include "sqlite_recover/internal/btree_walk.h"
#include "sqlite_recover/internal/candidate_scanners.h"
#include "sqlite_recover/internal/column_profile.h"
#include "sqlite_recover/internal/overflow.h"
#include "sqlite_recover/internal/record_decoder.h"
#include "sqlite_recover/internal/record_format.h"
#include "sqlite_recover/internal/tree_walk.h"

namespace salvora {

using sqlite_recover::Candidate;
using sqlite_recover::CarveRules;
using sqlite_recover::ColumnProfile;
using sqlite_recover::FirstColumn;
using sqlite_recover::Get16;
using sqlite_recover::Get32;
using sqlite_recover::RecordExtent;
using sqlite_recover::Varint;
using sqlite_recover::VarintAt;
using Page = std::span<const uint8_t>;

namespace {

constexpr uint8_t kIndexInteriorPage = 2;
constexpr uint8_t kIndexLeafPage = 10;

// What a page is, as FindLoosePages tells it.
constexpr uint8_t kInUse = 0;  // a b-tree, overflow, trunk or pointer-map page
constexpr uint8_t kFree = 1;   // a free-list leaf
constexpr uint8_t kLoose = 2;  // reached by nothing

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// 64-bit digests of a row's values, the rowid alias left out (its value is the rowid,
// compared on its own): `from1` of the columns from 1 on (what a record that lost column 0
// can be compared by), `full` of all of them.
struct Digests {
  uint64_t from1 = 0;
  uint64_t full = 0;
};

inline void Mix(uint64_t& h, uint64_t x) {
  h ^= x + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h *= 1099511628211ull;
}

uint64_t ValueDigest(const SqlValue& v, size_t column) {
  uint64_t h = 1469598103934665603ull;
  Mix(h, static_cast<uint64_t>(v.kind) + 17 * column);
  switch (v.kind) {
    case SqlValue::Kind::kNull:
      break;
    case SqlValue::Kind::kInteger:
      Mix(h, static_cast<uint64_t>(v.integer));
      break;
    case SqlValue::Kind::kReal: {
      uint64_t bits = 0;
      static_assert(sizeof bits == sizeof v.real);
      std::memcpy(&bits, &v.real, sizeof bits);
      Mix(h, bits);
      break;
    }
    case SqlValue::Kind::kText:
    case SqlValue::Kind::kBlob:
      Mix(h, std::hash<std::string_view>{}(v.bytes));
      Mix(h, v.bytes.size());
      break;
  }
  return h;
}

Digests Digest(const std::vector<SqlValue>& values, int alias) {
  Digests d;
  d.from1 = 1469598103934665603ull;
  for (size_t i = 1; i < values.size(); ++i) {
    if (static_cast<int>(i) != alias) Mix(d.from1, ValueDigest(values[i], i));
  }
  d.full = d.from1;
  if (!values.empty() && alias != 0) Mix(d.full, ValueDigest(values[0], 0));
  return d;
}

// A digest of a row's shape (each value's kind and length) and of every value but its last
// non-NULL one. A record in free space whose end a later cell overwrote keeps its header and
// its first values: it has the shape and prefix of the row it was.
uint64_t PrefixDigest(const std::vector<SqlValue>& values, int alias) {
  uint64_t h = 0x84222325cbf29ce4ull;
  size_t last = values.size();
  while (last > 0 && values[last - 1].kind == SqlValue::Kind::kNull) --last;
  for (size_t i = 0; i < values.size(); ++i) {
    if (static_cast<int>(i) == alias) continue;
    const SqlValue& v = values[i];
    Mix(h, static_cast<uint64_t>(v.kind) * 1000003u + v.bytes.size());
    if (i + 1 != last) Mix(h, ValueDigest(v, i));
  }
  return h;
}

// A text that names one row: an identifier such as a GUID or a message id, 16 to 256
// printable ASCII bytes without spaces or '@', at least three quarters of them hex digits.
// Texts people write, addresses and phone numbers with their domains are none.
bool IsIdentifierText(const SqlValue& v) {
  if (v.kind != SqlValue::Kind::kText || v.bytes.size() < 16 || v.bytes.size() > 256) {
    return false;
  }
  size_t hex = 0;
  for (const char c : v.bytes) {
    if (c <= ' ' || c >= 0x7f || c == '@') return false;
    if (std::isxdigit(static_cast<unsigned char>(c)) != 0) ++hex;
  }
  return 4 * hex >= 3 * v.bytes.size();
}

uint64_t Keyed(int64_t rowid, uint64_t digest) {
  return digest ^ (static_cast<uint64_t>(rowid) * 0xff51afd7ed558ccdull + 0x632be59bd9b4e019ull);
}

// Where the b-tree header of page `index` starts: after the file header on the first page.
size_t HeaderOffset(int32_t index) { return index == 0 ? 100 : 0; }

// The record of the table-leaf cell at `offset` of `page`: on the page, or assembled with
// its overflow pages into `buffer`. Returns 0; kDatabaseDamaged for a cell that does not fit
// the page or whose overflow chain is damaged (the cell is skipped); or a read error.
int CellRecord(const SqliteFileReader& reader, Page page, size_t offset,
               std::vector<uint8_t>& buffer, Page& record, int64_t& rowid) {
  const Varint payload = VarintAt(page, offset);
  if (!payload.complete) return kDatabaseDamaged;
  const Varint key = VarintAt(page, offset + static_cast<size_t>(payload.length));
  if (!key.complete) return kDatabaseDamaged;
  rowid = static_cast<int64_t>(key.value);
  const size_t front = static_cast<size_t>(payload.length + key.length);
  if (sqlite_recover::CellOverflows(page, offset, reader.usable_size())) {
    const int rc = sqlite_recover::AssembleOverflow(reader, page, offset, buffer);
    if (rc != kOk) return rc;
    if (buffer.size() < front) return kDatabaseDamaged;
    record = Page(buffer).subspan(front);
    return kOk;
  }
  const size_t start = offset + front;
  if (start > page.size() || payload.value > page.size() - start) return kDatabaseDamaged;
  record = page.subspan(start, static_cast<size_t>(payload.value));
  return kOk;
}

// A walk down one b-tree in key order: the cells of each interior page left to right, then
// its right-most child. Bounded like TreeWalk: a page met twice, a child outside the file or
// a tree deeper than SQLite builds ends it with kDatabaseDamaged.
class OrderedWalk {
 public:
  using Visitor = std::function<int(Page, int32_t, size_t)>;

  explicit OrderedWalk(const SqliteFileReader& reader)
      : reader_(reader), buffers_(sqlite_recover::kMaxTreeDepth + 1) {}

  // `leaf` gets every table leaf page, `interior` (when given) every table interior page;
  // a non-zero result of either ends the walk with it.
  int Walk(int32_t root, const Visitor& leaf, const Visitor* interior) {
    seen_.clear();
    return Descend(root, 0, leaf, interior);
  }

 private:
  int Descend(int32_t index, int depth, const Visitor& leaf, const Visitor* interior) {
    if (depth > sqlite_recover::kMaxTreeDepth) return kDatabaseDamaged;
    if (index < 0 || index >= reader_.page_count()) return kDatabaseDamaged;
    if (!seen_.insert(index).second) return kDatabaseDamaged;
    std::vector<uint8_t>& page = buffers_[static_cast<size_t>(depth)];
    page.resize(reader_.page_size());
    int rc = reader_.ReadPage(index, page);
    if (rc != kOk) return rc;
    const size_t header = HeaderOffset(index);
    if (page[header] == sqlite_recover::kTableLeafPage) return leaf(page, index, header);
    if (page[header] != sqlite_recover::kTableInteriorPage) return kDatabaseDamaged;
    if (interior != nullptr) {
      rc = (*interior)(page, index, header);
      if (rc != kOk) return rc;
    }
    // Children in key order: each cell's left child (bytes 0-3), then the right-most child
    // (header bytes 8-11). The page buffer of this level stays put while deeper ones are read.
    std::vector<uint32_t> children;
    for (uint16_t offset : sqlite_recover::CellOffsets(page, header)) {
      children.push_back(Get32(page, offset));
    }
    children.push_back(Get32(page, header + 8));
    for (uint32_t child : children) {
      if (child == 0 || child > reader_.page_count()) return kDatabaseDamaged;
      rc = Descend(static_cast<int32_t>(child - 1), depth + 1, leaf, interior);
      if (rc != kOk) return rc;
    }
    return kOk;
  }

  const SqliteFileReader& reader_;
  std::unordered_set<int32_t> seen_;
  std::vector<std::vector<uint8_t>> buffers_;
};

}  // namespace

std::string_view RowOriginName(RowOrigin origin) {
  switch (origin) {
    case RowOrigin::kLiveCell:
      return "live";
    case RowOrigin::kFreeblock:
      return "freeblock";
    case RowOrigin::kUnallocated:
      return "unallocated";
    case RowOrigin::kFreeListPage:
      return "freelist";
    case RowOrigin::kUnreachedPage:
      return "unreached";
    case RowOrigin::kWalFrame:
      return "wal";
  }
  return "live";
}

struct SchemaCarver::State {
  SqliteFileReader reader;
  std::vector<TableSchema> tables;
  std::vector<int32_t> roots;  // every root page of the schema (tables and indexes), indexes
  bool reachDone = false;
  std::vector<int32_t> unreached;  // table leaf pages that nothing reaches
  // Per page index: kInUse (a b-tree, overflow or pointer-map page), kFree (free list) or
  // kLoose (nothing reaches it). Filled with `unreached`.
  std::vector<uint8_t> pageState;
};

namespace {

// One Carve call: the rules the table's rows must fit and the digests that drop copies.
class TableCarve {
 public:
  // `page_state`: what each page is (FindLoosePages); empty to follow no overflow chain of a
  // carved record.
  TableCarve(const SqliteFileReader& reader, const TableSchema& table, std::vector<CarvedRow>& out,
             const std::vector<uint8_t>& page_state)
      : reader_(reader), table_(table), out_(out), pageState_(page_state) {
    rules_.table = &table_;
    rules_.profile = &profile_;
    shapes_.insert(table_.columns.size());
  }

  // The live rows, in key order, and the set of the table's pages.
  int Live(bool keep) {
    OrderedWalk walk(reader_);
    const OrderedWalk::Visitor leaf = [&](Page page, int32_t index, size_t header) {
      pages_.insert(index);
      for (uint16_t offset : sqlite_recover::CellOffsets(page, header)) {
        Page record;
        int64_t rowid = 0;
        const int rc = CellRecord(reader_, page, offset, buffer_, record, rowid);
        if (rc == kDatabaseDamaged) {
          damage_ = rc;
          continue;
        }
        if (rc != kOk) return rc;
        // Rows that are only remembered are decoded into one reused row.
        CarvedRow fresh;
        CarvedRow& row = keep ? fresh : scratch_;
        const int64_t count = RecordColumnCount(record);
        if (count > 0 && static_cast<size_t>(count) < table_.columns.size()) {
          shapes_.insert(static_cast<size_t>(count));
        }
        if (!sqlite_recover::DecodeLiveRecord(record, table_.columns.size(), row.values,
                                              &profile_)) {
          damage_ = kDatabaseDamaged;
          continue;
        }
        row.page = index + 1;
        row.offset = offset;
        row.rowid = rowid;
        FillAlias(row);
        liveRowids_.push_back(rowid);
        LearnIdentifiers(row.values);
        const Digests d = Digest(row.values, table_.rowidAlias);
        liveFull_.push_back(d.full);
        liveFrom1_.push_back(d.from1);
        if (keep) out_.push_back(std::move(row));
      }
      return kOk;
    };
    const OrderedWalk::Visitor interior = [&](Page, int32_t index, size_t) {
      pages_.insert(index);
      return kOk;
    };
    const int rc = walk.Walk(table_.rootPage - 1, leaf, &interior);
    SealLiveRows();
    return rc != kOk ? rc : damage_;
  }

  // The live rows' keys are gathered in vectors and sorted once: a table of a few hundred
  // thousand rows would otherwise spend most of its carving time growing hash sets.
  void SealLiveRows() {
    for (auto* keys : {&liveFull_, &liveFrom1_}) {
      std::sort(keys->begin(), keys->end());
      keys->erase(std::unique(keys->begin(), keys->end()), keys->end());
    }
    std::sort(liveRowids_.begin(), liveRowids_.end());
    liveRowids_.erase(std::unique(liveRowids_.begin(), liveRowids_.end()), liveRowids_.end());
    for (IdentifierColumn& column : identifiers_) {
      std::sort(column.seen.begin(), column.seen.end());
      // A value that came twice: not an identifier column after all.
      if (std::adjacent_find(column.seen.begin(), column.seen.end()) != column.seen.end()) {
        column.repeated = true;
      }
      if (column.repeated) column.seen = {};
    }
  }

  template <typename T>
  [[nodiscard]] static bool Holds(const std::vector<T>& sorted, T key) {
    return std::binary_search(sorted.begin(), sorted.end(), key);
  }

  // Columns whose live rows each hold a different identifier (IsIdentifierText): a guid
  // column. A carved row without its rowid that holds a live row's identifier there is an
  // older version of that row (an edit moved it), not a deleted one.
  void LearnIdentifiers(const std::vector<SqlValue>& values) {
    if (identifiers_.size() < values.size()) identifiers_.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      IdentifierColumn& column = identifiers_[i];
      if (column.repeated || !IsIdentifierText(values[i])) continue;
      column.seen.push_back(std::hash<std::string_view>{}(values[i].bytes));
    }
  }

  [[nodiscard]] bool HoldsLiveIdentifier(const std::vector<SqlValue>& values) const {
    for (size_t i = 0; i < values.size() && i < identifiers_.size(); ++i) {
      const IdentifierColumn& column = identifiers_[i];
      if (!column.repeated && !column.seen.empty() && IsIdentifierText(values[i]) &&
          Holds(column.seen,
                static_cast<uint64_t>(std::hash<std::string_view>{}(values[i].bytes)))) {
        return true;
      }
    }
    return false;
  }

  [[nodiscard]] bool OwnsPage(int32_t index) const { return pages_.count(index) != 0; }
  [[nodiscard]] const std::set<int32_t>& pages() const { return ordered_pages_; }
  void SortPages() { ordered_pages_.insert(pages_.begin(), pages_.end()); }

  // The records the scanners find in the free space of `page` (a table leaf or interior page
  // with its header at byte 0): behind freeblock headers (kFreeblock) and elsewhere
  // (`other`, kUnallocated on the table's own pages).
  //
  // `foreign`: the page is not (in this image) one of the table's, so it may have held any
  // table's rows; there only records whose header survived (their first column known from
  // the header-length varint in front of it) are taken, guessed starts being too weak.
  void Scan(Page page, const CarvedRow& where, RowOrigin freeblocks, RowOrigin other,
            bool foreign) {
    Occupied(page);
    for (size_t columns : shapes_) {
      rules_.columns = columns;
      ScanShape(page, where, freeblocks, other, foreign, static_cast<int32_t>(columns));
    }
    rules_.columns = 0;
  }

  void ScanShape(Page page, const CarvedRow& where, RowOrigin freeblocks, RowOrigin other,
                 bool foreign, int32_t signature) {
    const bool leaf = page[0] == sqlite_recover::kTableLeafPage;
    // The free stretches: the inside of each freeblock, and the gap between the pointer
    // array and the cell content.
    std::vector<std::pair<size_t, size_t>> stretches;
    if (leaf) {
      size_t previous = 0;
      for (size_t f = Get16(page, 1); f != 0 && f > previous && f + 4 <= page.size();
           f = Get16(page, f)) {
        previous = f;
        const size_t size = Get16(page, f + 2);
        if (size >= 4 && f + size <= page.size()) stretches.emplace_back(f + 4, f + size);
      }
    }
    const size_t gap_from = stretches.size();
    size_t content = Get16(page, 5);
    if (content == 0) content = 65536;
    stretches.emplace_back(usedBelow_, std::min(content, page.size()));
    // Record headers there first: their serial types are no place for another record to
    // start, and those whose body runs past the page went on to overflow pages.
    headers_.clear();
    for (size_t i = 0; i < stretches.size(); ++i) {
      FindHeaders(page, stretches[i].first, stretches[i].second, signature, where,
                  i < gap_from ? freeblocks : other);
    }
    std::sort(headers_.begin(), headers_.end());
    // Old cells of long records left in the gap behind the freeblock header they got when
    // freed (before the content start moved past them): the header's size reaches exactly to
    // the end of the cell's local part and overflow page number.
    if (leaf && !foreign) {
      const auto [gap_begin, gap_end] = stretches[gap_from];
      for (size_t f = gap_begin; f + 5 < gap_end; ++f) {
        const size_t next = Get16(page, f);
        const size_t size = Get16(page, f + 2);
        if (size < 8 || f + size > page.size() || (next != 0 && next <= f)) continue;
        const size_t at = f + 4;
        if (InsideHeader(at)) continue;
        const int guess =
            sqlite_recover::FirstColumnOf(page.subspan(at), FirstColumn::kByFirstByte);
        for (int first : {guess, 1 - guess}) {
          std::vector<SqlValue> values;
          RecordExtent extent;
          if (sqlite_recover::DecodeCarvedRecord(page, at, first, rules_, values, extent) ||
              !extent.bodyPastEnd || LongCellEnd(at, first, extent) != f + size) {
            continue;
          }
          // The cell is placed: its serial types are no start for another reading.
          AddHeader(at, extent.typesEnd);
          (void)TryOverflow(page, at, first, extent, where, other, f + size);
          break;
        }
      }
    }
    // The freeblocks whose record the scanners cannot place: a wide table's record behind
    // half a header length (TryAfterHeaderTail), a record too long for the freeblock (its
    // payload went on to overflow pages), whose serial types are then no start for another
    // reading either.
    for (size_t i = 0; i < gap_from; ++i) {
      const size_t at = stretches[i].first;  // right behind the freeblock's 4-byte header
      if (at + 1 >= page.size()) continue;
      if (signature >= 126) TryAfterHeaderTail(page, at, where, freeblocks);
      if (foreign || InsideHeader(at)) continue;
      const int guess = sqlite_recover::FirstColumnOf(page.subspan(at), FirstColumn::kByFirstByte);
      for (int first : {guess, 1 - guess}) {
        std::vector<SqlValue> values;
        RecordExtent extent;
        if (sqlite_recover::DecodeCarvedRecord(page, at, first, rules_, values, extent) ||
            !extent.bodyPastEnd) {
          continue;
        }
        const size_t end = LongCellEnd(at, first, extent);
        if (end == 0 || end > stretches[i].second) continue;
        AddHeader(at, extent.typesEnd);
        (void)TryOverflow(page, at, first, extent, where, freeblocks);
        break;
      }
    }
    std::sort(headers_.begin(), headers_.end());

    std::vector<Candidate> found;
    size_t in_freeblocks = 0;
    if (leaf) {
      sqlite_recover::ScanFreeblocks(page, signature, found);
      in_freeblocks = found.size();
      sqlite_recover::ScanAfterLastCell(page, signature, found);
      sqlite_recover::ScanGap(page, signature, found);
      sqlite_recover::ScanStalePointers(page, signature, found);
    } else if (page[0] == sqlite_recover::kTableInteriorPage) {
      sqlite_recover::ScanGap(page, signature, found);
    }
    for (size_t i = 0; i < found.size(); ++i) {
      if (foreign && found[i].first != FirstColumn::kZero) continue;
      if (InsideHeader(found[i].offset)) continue;
      TryCandidate(page, found[i], where, i < in_freeblocks ? freeblocks : other);
    }
  }

  // Record headers inside [begin, end): a header-length varint that counts itself and the
  // table's serial types behind it, the types fitting the table. Each is remembered in
  // headers_; one whose body runs past the page is followed onto its overflow pages.
  void FindHeaders(Page page, size_t begin, size_t end, int32_t signature, const CarvedRow& where,
                   RowOrigin origin) {
    const uint64_t s = static_cast<uint64_t>(signature);
    for (size_t p = begin; p < end; ++p) {
      const uint8_t b = page[p];
      // A one-byte header length below s + 1 cannot count s serial types.
      if (b < 0x80 && b < s + 1) continue;
      const Varint v = VarintAt(page, p, 2);
      if (!v.complete || v.value < s + 1 || v.value > 9 * s + 2) continue;
      // The serial types behind it must fit the table (read first: a misfit ends the reading
      // at the first column that does not fit) and end where the header length says.
      const size_t at = p + static_cast<size_t>(v.length);
      std::vector<SqlValue> values;
      RecordExtent extent;
      const bool whole = sqlite_recover::DecodeCarvedRecord(page, at, 0, rules_, values, extent);
      if (extent.typesEnd == 0 || extent.typesEnd - p != v.value) continue;
      headers_.emplace_back(at, extent.typesEnd);
      if (!whole && extent.bodyPastEnd) (void)TryOverflow(page, at, 0, extent, where, origin);
    }
  }

  void AddHeader(size_t at, size_t end) {
    const auto entry = std::make_pair(at, end);
    headers_.insert(std::lower_bound(headers_.begin(), headers_.end(), entry), entry);
  }

  // True when `at` lies inside the serial types of a record header FindHeaders found (past
  // their first byte): a reading from there is the other record's types, misaligned.
  [[nodiscard]] bool InsideHeader(size_t at) const {
    auto it = std::lower_bound(headers_.begin(), headers_.end(), std::make_pair(at, size_t{0}));
    // Headers are short and rarely overlap: the few that start before `at` are looked at.
    for (int looked = 0; it != headers_.begin() && looked < 8; ++looked) {
      --it;
      if (it->first < at && at < it->second) return true;
    }
    return false;
  }

  // The trunk page's part after its leaf numbers.
  void ScanTrunk(Page page, const CarvedRow& where) {
    used_.clear();
    headers_.clear();
    // Bytes 0-3: the next trunk; 4-7: the number of leaf numbers, 4 bytes each from byte 8.
    usedBelow_ = 8 + 4 * std::min<size_t>(Get32(page, 4), (page.size() - 8) / 4);
    for (size_t columns : shapes_) {
      rules_.columns = columns;
      for (const Candidate& c :
           sqlite_recover::ScanTrunkPage(page, static_cast<int32_t>(columns))) {
        if (c.first == FirstColumn::kZero) TryCandidate(page, c, where, RowOrigin::kFreeListPage);
      }
    }
    rules_.columns = 0;
  }

  // True when the table leaf `page` (header at 0) may have held this table's rows: it has
  // no cells left, or at least half of its cells have the table's column count.
  [[nodiscard]] bool Matches(Page page) const {
    if (page[0] != sqlite_recover::kTableLeafPage) return false;
    const auto cells = sqlite_recover::CellOffsets(page, 0);
    if (cells.empty()) return true;
    size_t matching = 0;
    for (uint16_t offset : cells) {
      if (HasShape(sqlite_recover::CellColumnCount(page, offset))) ++matching;
    }
    return matching > 0 && 2 * matching >= cells.size();
  }

  // The cells of a page that is no longer (or not in this image) part of the table: each
  // with the table's column count is a row with its rowid, taken when it fits the table.
  // `fitting` counts the cells that decode as the table's rows (copies included): a page
  // with such cells was the table's, and its free space is searched as the table's own.
  int Cells(Page page, const CarvedRow& where, size_t& fitting) {
    fitting = 0;
    for (uint16_t offset : sqlite_recover::CellOffsets(page, 0)) {
      const int64_t count = sqlite_recover::CellColumnCount(page, offset);
      if (!HasShape(count)) continue;
      Page record;
      int64_t rowid = 0;
      const int rc = CellRecord(reader_, page, offset, buffer_, record, rowid);
      if (rc == kDatabaseDamaged) continue;  // an overflow chain that no longer holds
      if (rc != kOk) return rc;
      const Varint header = VarintAt(record, 0);
      if (!header.complete) continue;
      CarvedRow row = where;
      RecordExtent extent;
      rules_.columns = static_cast<size_t>(count);
      const bool decoded = sqlite_recover::DecodeCarvedRecord(
          record, static_cast<size_t>(header.length), 0, rules_, row.values, extent);
      rules_.columns = 0;
      if (!decoded) continue;
      ++fitting;
      row.offset = offset;
      row.rowid = rowid;
      Add(std::move(row), false);
    }
    return kOk;
  }

 private:
  // True when `count` serial types are a record of this table: its column count, or one of
  // the smaller counts its live rows were written with.
  [[nodiscard]] bool HasShape(int64_t count) const {
    return count > 0 && shapes_.count(static_cast<size_t>(count)) != 0;
  }

  // The serial type count of the record at the start of `record`, or -1.
  static int64_t RecordColumnCount(Page record) {
    const Varint header = VarintAt(record, 0);
    if (!header.complete || header.value < static_cast<uint64_t>(header.length) ||
        header.value > record.size()) {
      return -1;
    }
    int64_t count = 0;
    for (size_t pos = static_cast<size_t>(header.length); pos < header.value; ++count) {
      const Varint type = VarintAt(record, pos, static_cast<int64_t>(header.value - pos));
      if (!type.complete) return -1;
      pos += static_cast<size_t>(type.length);
    }
    return count;
  }

  void FillAlias(CarvedRow& row) const {
    if (table_.rowidAlias >= 0 && row.rowid.has_value() &&
        static_cast<size_t>(table_.rowidAlias) < row.values.size()) {
      SqlValue& v = row.values[static_cast<size_t>(table_.rowidAlias)];
      v.kind = SqlValue::Kind::kInteger;
      v.integer = *row.rowid;
    }
  }

  // The bytes of `page` a carved record cannot overlap: the page header and cell pointer
  // array, and every cell the page still holds (a reading across them is misaligned).
  void Occupied(Page page) {
    used_.clear();
    const bool interior = page[0] == sqlite_recover::kTableInteriorPage;
    const std::vector<uint16_t> cells = sqlite_recover::CellOffsets(page, 0);
    usedBelow_ = (interior ? 12 : 8) + 2 * cells.size();
    for (uint16_t offset : cells) {
      size_t end = offset;
      if (interior) {
        end += 4 + static_cast<size_t>(VarintAt(page, offset + size_t{4}).length);
      } else {
        const Varint payload = VarintAt(page, offset);
        const Varint key = VarintAt(page, offset + static_cast<size_t>(payload.length));
        const uint64_t local =
            sqlite_recover::LocalPayloadSize(payload.value, reader_.usable_size());
        end += static_cast<size_t>(payload.length + key.length) +
               static_cast<size_t>(std::min<uint64_t>(local, page.size())) +
               (local < payload.value ? 4 : 0);
      }
      used_.emplace_back(offset, std::min(end, page.size()));
    }
    // The freeblock headers of the page's chain: written after everything around them, so a
    // record that runs across one has lost those bytes (SQLite merges neighbouring free
    // space, so no whole record lies across a header).
    size_t previous = 0;
    for (size_t f = Get16(page, 1); f != 0 && f > previous && f + 4 <= page.size();
         f = Get16(page, f)) {
      used_.emplace_back(f, f + 4);
      previous = f;
    }
    std::sort(used_.begin(), used_.end());
  }

  // True when [begin, end) lies clear of the bytes Occupied found.
  [[nodiscard]] bool Clear(size_t begin, size_t end) const {
    if (begin < usedBelow_) return false;
    auto it = std::lower_bound(used_.begin(), used_.end(), std::make_pair(end, size_t{0}));
    // Only a cell that starts before `end` can overlap; the one before it is the nearest.
    if (it == used_.begin()) return true;
    --it;
    for (;; --it) {
      if (it->second > begin && it->first < end) return false;
      if (it == used_.begin() || it->first + 65536 < begin) break;
    }
    return true;
  }

  // Decodes a candidate with column 0 first, column 1 first, or both in the order the guess
  // gives, and adds the first reading that fits.
  void TryCandidate(Page page, const Candidate& c, const CarvedRow& where, RowOrigin origin) {
    const int guess = sqlite_recover::FirstColumnOf(page.subspan(c.offset), c.first);
    const bool both = c.first == FirstColumn::kByFirstByte;
    const size_t columns = table_.columns.size();
    for (int first : {guess, 1 - guess}) {
      // A guessed start that leaves a single serial type to read tells nothing apart.
      if (both && columns - static_cast<size_t>(first) < 2) continue;
      CarvedRow row = where;
      row.origin = origin;
      RecordExtent extent;
      if (sqlite_recover::DecodeCarvedRecord(page, c.offset, first, rules_, row.values, extent) &&
          Clear(c.offset, extent.end)) {
        row.offset = c.offset;
        if (first == 0) row.rowid = sqlite_recover::RowidBefore(page, c.offset, extent);
        Add(std::move(row), first == 1 && table_.rowidAlias != 0);
        return;
      }
      if (extent.bodyPastEnd && TryOverflow(page, c.offset, first, extent, where, origin)) {
        return;
      }
      if (!both) break;
    }
    if (c.first != FirstColumn::kZero) TryAfterHeaderTail(page, c.offset, where, origin);
  }

  // A carved record whose body runs past its page: its payload went on to overflow pages.
  // The record's length gives its local part and where the first overflow page number
  // follows it; the chain is followed while its pages are free or reached by nothing (a page
  // in use again holds someone else's bytes), and the record is decoded from the assembled
  // payload. A lost column 0 is taken to have had a one-byte serial type and no body, as the
  // rowid alias and small constants do.
  // Where the cell of a record too long for its page ends on the page (its local part and
  // the 4-byte overflow page number), from the serial types at `at` (column `first` first);
  // 0 when it does not fit the page.
  [[nodiscard]] size_t LongCellEnd(size_t at, int first, const RecordExtent& front) const {
    const uint64_t types = front.typesEnd - at + (first == 1 ? 1 : 0);
    const uint64_t header = types + 1 < 128 ? types + 1 : types + 2;
    const size_t lead = static_cast<size_t>(header - types) + static_cast<size_t>(first);
    if (at < lead) return 0;
    const uint64_t local =
        sqlite_recover::LocalPayloadSize(header + front.bodySize, reader_.usable_size());
    return static_cast<size_t>(at - lead + local + 4);
  }

  // `cell_end`, when not 0, is where the cell must end (its local part and the overflow page
  // number), as a freeblock header's size says.
  bool TryOverflow(Page page, size_t at, int first, const RecordExtent& front,
                   const CarvedRow& where, RowOrigin origin, size_t cell_end = 0) {
    if (pageState_.empty() || origin == RowOrigin::kWalFrame) return false;
    const uint64_t types = front.typesEnd - at + (first == 1 ? 1 : 0);
    const uint64_t header = types + 1 < 128 ? types + 1 : types + 2;
    const size_t varint = static_cast<size_t>(header - types);
    if (at < varint + static_cast<size_t>(first)) return false;
    const size_t start = at - static_cast<size_t>(first) - varint;
    const uint64_t payload = header + front.bodySize;
    const uint32_t usable = reader_.usable_size();
    const uint64_t local = sqlite_recover::LocalPayloadSize(payload, usable);
    if (payload > reader_.file_size() || local >= payload || start + local < front.typesEnd ||
        start + local + 4 > page.size() || (cell_end != 0 && start + local + 4 != cell_end) ||
        !Clear(at, static_cast<size_t>(start + local + 4))) {
      return false;
    }
    overflow_.assign(page.begin() + static_cast<std::ptrdiff_t>(start),
                     page.begin() + static_cast<std::ptrdiff_t>(start + local));
    chain_.resize(reader_.page_size());
    std::unordered_set<uint32_t> seen;
    uint32_t next = Get32(page, static_cast<size_t>(start + local));
    for (uint64_t remaining = payload - local; remaining > 0;) {
      if (next == 0 || next > pageState_.size() || pageState_[next - 1] == kInUse ||
          !seen.insert(next).second || reader_.ReadPage(next - 1, chain_) != kOk) {
        return false;
      }
      // Overflow page: bytes 0-3 the next one, then payload to the usable end.
      const uint64_t take = std::min<uint64_t>(usable - 4, remaining);
      overflow_.insert(overflow_.end(), chain_.begin() + 4,
                       chain_.begin() + 4 + static_cast<std::ptrdiff_t>(take));
      remaining -= take;
      next = Get32(chain_, 0);
    }
    CarvedRow row = where;
    row.origin = origin;
    RecordExtent extent;
    if (!sqlite_recover::DecodeCarvedRecord(overflow_, at - start, first, rules_, row.values,
                                            extent) ||
        extent.end != overflow_.size()) {
      return false;
    }
    row.offset = static_cast<uint32_t>(at);
    Add(std::move(row), first == 1 && table_.rowidAlias != 0);
    return true;
  }

  // A wide table's header length takes a 2-byte varint: when the payload length took 2
  // bytes and the rowid 1, the 4-byte freeblock header left the varint's second byte at
  // `tail`, in front of the serial types. That byte is the header length's low 7 bits, which
  // tells such a record from a misreading.
  void TryAfterHeaderTail(Page page, size_t tail, const CarvedRow& where, RowOrigin origin) {
    const size_t at = tail + 1;
    if (at >= page.size() || (page[tail] & 0x80) != 0) return;
    CarvedRow row = where;
    row.origin = origin;
    RecordExtent extent;
    if (sqlite_recover::DecodeCarvedRecord(page, at, 0, rules_, row.values, extent) &&
        extent.typesEnd - at + 2 >= 128 && ((extent.typesEnd - at + 2) & 0x7f) == page[tail] &&
        Clear(at, extent.end)) {
      row.offset = static_cast<uint32_t>(at);
      Add(std::move(row), false);
    }
  }

  // Gives the reading at `index` of the output the values and rowid of `row`, a later reading
  // of the same record that kept more of it.
  void Complete(size_t index, CarvedRow row, uint64_t full) {
    CarvedRow& earlier = out_[index];
    earlier.values = std::move(row.values);
    earlier.rowid = row.rowid;
    FillAlias(earlier);
    Remember(earlier.rowid, full);
  }

  // Appends `row` unless it is a copy: of a live row (the same rowid: an older version of it;
  // or, rowid lost, the same values) or of a row carved before (the same values, and the same
  // rowid when both kept theirs). `lost_first`: column 0 did not survive, so only the columns
  // from 1 on are compared. A copy that kept more than the row carved before it (its rowid,
  // its column 0) completes that row instead.
  void Add(CarvedRow row, bool lost_first) {
    row.deleted = true;
    if (row.rowid.has_value() && Holds(liveRowids_, *row.rowid)) return;
    if (!row.rowid.has_value() && HoldsLiveIdentifier(row.values)) return;
    const Digests d = Digest(row.values, table_.rowidAlias);
    const uint64_t from1 = d.from1;
    const uint64_t full = d.full;
    if (lost_first) {
      if (Holds(liveFrom1_, from1) || carvedFrom1_.count(from1) != 0) return;
      lostFirst_.emplace(from1, out_.size());
    } else {
      if (!row.rowid.has_value() && Holds(liveFull_, full)) return;
      if (row.rowid.has_value() ? carvedKeyed_.count(Keyed(*row.rowid, full)) != 0
                                : carvedFull_.count(full) != 0) {
        return;
      }
      // An earlier reading that lost column 0 (and so its rowid): this one completes it.
      if (const auto lost = lostFirst_.find(from1); lost != lostFirst_.end()) {
        const size_t earlier = lost->second;
        lostFirst_.erase(lost);
        Complete(earlier, std::move(row), full);
        return;
      }
      const uint64_t prefix = PrefixDigest(row.values, table_.rowidAlias);
      if (row.rowid.has_value()) {
        // An earlier reading of the same values without a rowid: the rowid completes it.
        if (const auto unkeyed = unkeyed_.find(full); unkeyed != unkeyed_.end()) {
          const size_t earlier = unkeyed->second;
          unkeyed_.erase(unkeyed);
          Complete(earlier, std::move(row), full);
          return;
        }
        // An earlier reading without a rowid that differs only in its last value: that
        // reading's end was overwritten; this whole cell replaces it.
        if (const auto damaged = unkeyedPrefix_.find(prefix); damaged != unkeyedPrefix_.end()) {
          const size_t earlier = damaged->second;
          unkeyedPrefix_.erase(damaged);
          Complete(earlier, std::move(row), full);
          return;
        }
        keyedPrefix_.insert(prefix);
      } else {
        // The same, the other way round: a whole cell of this row was carved before.
        if (keyedPrefix_.count(prefix) != 0) return;
        unkeyed_.emplace(full, out_.size());
        unkeyedPrefix_.emplace(prefix, out_.size());
      }
      Remember(row.rowid, full);
    }
    carvedFrom1_.insert(from1);
    FillAlias(row);
    out_.push_back(std::move(row));
  }

  void Remember(const std::optional<int64_t>& rowid, uint64_t full) {
    carvedFull_.insert(full);
    if (rowid.has_value()) carvedKeyed_.insert(Keyed(*rowid, full));
  }

  const SqliteFileReader& reader_;
  const TableSchema& table_;
  std::vector<CarvedRow>& out_;
  ColumnProfile profile_;
  CarveRules rules_;
  // The column counts the table's records are carved with: the table's own, and the smaller
  // ones of live rows written before columns were added (largest first).
  std::set<size_t, std::greater<>> shapes_;
  std::vector<uint8_t> buffer_;
  const std::vector<uint8_t>& pageState_;
  std::vector<uint8_t> overflow_, chain_;        // a carved record's assembled payload, one page
  std::vector<std::pair<size_t, size_t>> used_;  // [start, end) of the page's cells, sorted
  // [start, end) of the serial types of the record headers found in the page's free space.
  std::vector<std::pair<size_t, size_t>> headers_;
  size_t usedBelow_ = 0;  // the end of the header and pointer array
  int damage_ = kOk;
  std::unordered_set<int32_t> pages_;
  std::set<int32_t> ordered_pages_;
  CarvedRow scratch_;  // the live row being read, when live rows are not kept
  // Sorted once the live walk is done (SealLiveRows).
  std::vector<int64_t> liveRowids_;
  std::vector<uint64_t> liveFull_, liveFrom1_;
  std::unordered_set<uint64_t> carvedFull_, carvedFrom1_, carvedKeyed_;
  // Rows carved without their rowid, or without column 0: where they are in `out_`.
  std::unordered_map<uint64_t, size_t> unkeyed_, lostFirst_, unkeyedPrefix_;
  std::unordered_set<uint64_t> keyedPrefix_;  // prefix digests of the rows carved with rowids
  struct IdentifierColumn {
    std::vector<uint64_t> seen;  // digests of the live rows' identifiers, sorted when sealed
    bool repeated = false;       // a value came twice: no identifier column
  };
  std::vector<IdentifierColumn> identifiers_;
};

}  // namespace

SchemaCarver::SchemaCarver() : state_(std::make_unique<State>()) {}
SchemaCarver::~SchemaCarver() = default;

const std::vector<TableSchema>& SchemaCarver::tables() const { return state_->tables; }

const TableSchema* SchemaCarver::Find(std::string_view name) const {
  for (const TableSchema& t : state_->tables) {
    if (EqualsNoCase(t.name, name)) return &t;
  }
  return nullptr;
}

int SchemaCarver::Open(const std::filesystem::path& database, const std::filesystem::path& wal) {
  state_ = std::make_unique<State>();
  SqliteFileReader& reader = state_->reader;
  int rc = reader.OpenDatabase(database);
  if (rc != kOk) return rc;
  if (!wal.empty()) {
    rc = reader.OpenLog(wal);
    if (rc != kOk) {
      reader.Close();
      return rc;
    }
  }
  // sqlite_master, rooted at page 1: type, name, tbl_name, rootpage, sql.
  OrderedWalk walk(reader);
  std::vector<uint8_t> buffer;
  std::vector<SqlValue> values;
  const OrderedWalk::Visitor leaf = [&](Page page, int32_t, size_t header) {
    for (uint16_t offset : sqlite_recover::CellOffsets(page, header)) {
      Page record;
      int64_t rowid = 0;
      const int cell = CellRecord(reader, page, offset, buffer, record, rowid);
      if (cell == kDatabaseDamaged) continue;
      if (cell != kOk) return cell;
      if (!sqlite_recover::DecodeLiveRecord(record, 5, values, nullptr)) continue;
      const SqlValue& root = values[3];
      if (root.kind == SqlValue::Kind::kInteger && root.integer > 0 &&
          root.integer <= reader.page_count()) {
        state_->roots.push_back(static_cast<int32_t>(root.integer - 1));
      }
      if (values[0].kind != SqlValue::Kind::kText || values[0].bytes != "table" ||
          values[4].kind != SqlValue::Kind::kText) {
        continue;
      }
      TableSchema table;
      if (ParseCreateTable(values[4].bytes, table) != kOk) continue;  // a virtual table
      if (values[1].kind == SqlValue::Kind::kText) table.name = values[1].bytes;
      table.rootPage =
          root.kind == SqlValue::Kind::kInteger && root.integer > 0 && root.integer <= INT32_MAX
              ? static_cast<int32_t>(root.integer)
              : 0;
      state_->tables.push_back(std::move(table));
    }
    return kOk;
  };
  rc = walk.Walk(0, leaf, nullptr);
  if (rc != kOk && rc != kDatabaseDamaged) {
    reader.Close();
    return rc;
  }
  if (rc == kDatabaseDamaged && state_->tables.empty()) {
    reader.Close();
    return kDatabaseDamaged;
  }
  return kOk;
}

namespace {

// Marks every page a b-tree below `root` reaches (table and index pages alike) in `reached`.
// A loop or a page outside the file ends that branch; nothing here fails.
void MarkTree(const SqliteFileReader& reader, int32_t root, std::vector<uint8_t>& reached) {
  std::vector<std::pair<int32_t, int>> stack{{root, 0}};
  std::vector<uint8_t> page(reader.page_size());
  std::vector<uint8_t> chain(reader.page_size());
  const int64_t count = reader.page_count();
  while (!stack.empty()) {
    const auto [index, depth] = stack.back();
    stack.pop_back();
    if (index < 0 || index >= count || reached[static_cast<size_t>(index)] != 0 ||
        depth > sqlite_recover::kMaxTreeDepth) {
      continue;
    }
    reached[static_cast<size_t>(index)] = 1;
    if (reader.ReadPage(index, page) != kOk) continue;
    const size_t header = HeaderOffset(index);
    const uint8_t type = page[header];
    if (type == sqlite_recover::kTableLeafPage) {
      // The overflow chains of its cells: bytes 0-3 of each overflow page name the next. A
      // page met before ends a chain (a loop, or a page of another chain).
      for (uint16_t offset : sqlite_recover::CellOffsets(page, header)) {
        const Varint payload = VarintAt(page, offset);
        const Varint key = VarintAt(page, offset + static_cast<size_t>(payload.length));
        const uint64_t local =
            sqlite_recover::LocalPayloadSize(payload.value, reader.usable_size());
        if (!payload.complete || !key.complete || local >= payload.value) continue;
        uint32_t next =
            Get32(page, offset + static_cast<size_t>(payload.length + key.length) +
                            static_cast<size_t>(std::min<uint64_t>(local, page.size())));
        while (next != 0 && next <= count && reached[next - 1] == 0) {
          reached[next - 1] = 1;
          if (reader.ReadPage(next - 1, chain) != kOk) break;
          next = Get32(chain, 0);
        }
      }
      continue;
    }
    if (type != sqlite_recover::kTableInteriorPage && type != kIndexInteriorPage) continue;
    for (uint16_t offset : sqlite_recover::CellOffsets(page, header)) {
      const uint32_t child = Get32(page, offset);
      if (child != 0 && child <= count)
        stack.emplace_back(static_cast<int32_t>(child - 1), depth + 1);
    }
    const uint32_t right = Get32(page, header + 8);
    if (right != 0 && right <= count)
      stack.emplace_back(static_cast<int32_t>(right - 1), depth + 1);
  }
}

}  // namespace

void SchemaCarver::FindLoosePages() {
  State& s = *state_;
  if (s.reachDone) return;
  s.reachDone = true;
  const SqliteFileReader& reader = s.reader;
  const int64_t count = reader.page_count();
  std::vector<uint8_t>& state = s.pageState;
  state.assign(static_cast<size_t>(count), kLoose);
  std::vector<uint8_t> reached(static_cast<size_t>(count), 0);
  if (count > 0) reached[0] = 1;
  MarkTree(reader, 0, reached);
  for (int32_t root : s.roots) MarkTree(reader, root, reached);
  std::vector<uint8_t> page(reader.page_size());
  // An auto-vacuum file (header bytes 52-55, the largest root page, not 0) keeps pointer-map
  // pages: page 2 and every (usable size / 5 + 1)-th page after it.
  if (reader.ReadPage(0, page) == kOk && Get32(page, 52) != 0) {
    const int64_t step = reader.usable_size() / 5 + 1;
    for (int64_t index = 1; index < count; index += step) reached[static_cast<size_t>(index)] = 1;
  }
  for (int64_t index = 0; index < count; ++index) {
    if (reached[static_cast<size_t>(index)] != 0) state[static_cast<size_t>(index)] = kInUse;
  }
  for (int32_t index : reader.free_pages()) state[static_cast<size_t>(index)] = kFree;
  for (int32_t index : reader.free_trunks()) state[static_cast<size_t>(index)] = kInUse;
  // Table leaves that nothing reaches. Overflow pages of live rows are marked above; a loose
  // one begins with the next overflow page number, whose first byte is 13 (a table leaf's
  // type) only past page 218,103,808.
  for (int64_t index = 1; index < count; ++index) {
    if (state[static_cast<size_t>(index)] != kLoose) continue;
    if (reader.ReadPage(index, page) != kOk) continue;
    if (page[0] == sqlite_recover::kTableLeafPage) {
      s.unreached.push_back(static_cast<int32_t>(index));
    }
  }
}

int SchemaCarver::Carve(std::string_view name, std::vector<CarvedRow>& out, bool live) {
  State& s = *state_;
  if (!s.reader.is_open()) return kInvalidParameter;
  const TableSchema* table = Find(name);
  if (table == nullptr || table->withoutRowid || table->rootPage <= 0 || table->columns.empty()) {
    return kInvalidParameter;
  }
  SqliteFileReader& reader = s.reader;
  FindLoosePages();
  TableCarve carve(reader, *table, out, s.pageState);
  int result = carve.Live(live);
  if (result != kOk && result != kDatabaseDamaged) return result;
  carve.SortPages();

  std::vector<uint8_t> page(reader.page_size());
  // The table's own pages: the free space of its leaves and interior pages.
  for (int32_t index : carve.pages()) {
    if (index == 0) continue;  // page 1 holds the schema's root, never a table's page
    const int rc = reader.ReadPage(index, page);
    if (rc == kShortRead) continue;  // a page the file (and the log) does not hold whole
    if (rc != kOk) return rc;
    CarvedRow where;
    where.page = index + 1;
    carve.Scan(page, where, RowOrigin::kFreeblock, RowOrigin::kUnallocated, false);
  }
  // Free-list leaf pages that were leaves of a table of this shape, and the trunks' tails.
  for (int32_t index : reader.free_pages()) {
    if (index == 0) continue;
    const int rc = reader.ReadPage(index, page);
    if (rc == kShortRead) continue;  // a page the file (and the log) does not hold whole
    if (rc != kOk) return rc;
    if (!carve.Matches(page)) continue;
    CarvedRow where;
    where.page = index + 1;
    where.origin = RowOrigin::kFreeListPage;
    size_t fitting = 0;
    const int cells = carve.Cells(page, where, fitting);
    if (cells != kOk) return cells;
    carve.Scan(page, where, RowOrigin::kFreeListPage, RowOrigin::kFreeListPage, fitting == 0);
  }
  for (int32_t index : reader.free_trunks()) {
    if (index == 0) continue;
    const int rc = reader.ReadPage(index, page);
    if (rc == kShortRead) continue;  // a page the file (and the log) does not hold whole
    if (rc != kOk) return rc;
    CarvedRow where;
    where.page = index + 1;
    carve.ScanTrunk(page, where);
  }
  for (int32_t index : s.unreached) {
    const int rc = reader.ReadPage(index, page);
    if (rc == kShortRead) continue;  // a page the file (and the log) does not hold whole
    if (rc != kOk) return rc;
    if (!carve.Matches(page)) continue;
    CarvedRow where;
    where.page = index + 1;
    where.origin = RowOrigin::kUnreachedPage;
    size_t fitting = 0;
    const int cells = carve.Cells(page, where, fitting);
    if (cells != kOk) return cells;
    carve.Scan(page, where, RowOrigin::kUnreachedPage, RowOrigin::kUnreachedPage, fitting == 0);
  }
  // A page image outside the committed state (a log frame, or the file's own image of a page
  // the log replaces): read when it is one of the table's pages or a table leaf of its shape.
  const auto carve_image = [&](int64_t index, int64_t frame_number, RowOrigin origin) {
    const bool own = carve.OwnsPage(static_cast<int32_t>(index));
    if (!own && !carve.Matches(page)) return kOk;
    CarvedRow where;
    where.page = index + 1;
    where.walFrame = frame_number;
    where.origin = origin;
    size_t fitting = 0;
    if (page[0] == sqlite_recover::kTableLeafPage) {
      if (const int cells = carve.Cells(page, where, fitting); cells != kOk) return cells;
    }
    carve.Scan(page, where, origin, origin, !own && fitting == 0);
    return kOk;
  };
  // The log's page images, older and newer.
  const std::vector<LogFrame>& frames = reader.log_frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    const LogFrame& frame = frames[i];
    if (frame.page <= 1) continue;
    int rc = reader.ReadLogFrame(i, page);
    if (rc == kOk) rc = carve_image(frame.page - 1, frame.number, RowOrigin::kWalFrame);
    if (rc != kOk) return rc;
  }
  // The database file's own images of the pages the log replaces: the committed state never
  // reads them, yet they are older than every frame and keep rows deleted since (on a phone,
  // a message deleted after the last checkpoint is still a live cell there).
  for (int64_t index : reader.LoggedPages()) {
    if (index == 0) continue;
    int rc = reader.ReadFilePage(index, page);
    if (rc == kShortRead) continue;  // a page the log added past the file's end
    if (rc == kOk) rc = carve_image(index, 0, RowOrigin::kUnreachedPage);
    if (rc != kOk) return rc;
  }
  return result;
}

namespace {

// Adds the free space of the b-tree page in `page` (header at `header`): the unallocated gap
// between its cell pointer array and its content area, and the bytes of its freeblocks after
// their 4-byte headers. What SQLite leaves even when it deletes securely is not content and
// is not counted: the stale cell pointers right after the array, and the 4-byte headers of
// freeblocks that the content area later moved past (next offset, size: the bytes behind
// them are what was zeroed).
void MeasurePage(Page page, size_t header, FreeSpaceReport& report) {
  const uint8_t type = page[header];
  if (type != sqlite_recover::kTableLeafPage && type != sqlite_recover::kTableInteriorPage &&
      type != kIndexLeafPage && type != kIndexInteriorPage) {
    return;
  }
  const bool interior = type == sqlite_recover::kTableInteriorPage || type == kIndexInteriorPage;
  size_t gap = header + (interior ? 12 : 8) + 2 * size_t{Get16(page, header + 3)};
  size_t content = Get16(page, header + 5);
  if (content == 0) content = 65536;
  content = std::min(content, page.size());
  auto count = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      ++report.freeBytes;
      if (page[i] != 0) ++report.nonZeroFreeBytes;
    }
  };
  while (gap + 2 <= content) {
    const uint32_t stale = Get16(page, gap);
    if (stale == 0 || stale >= page.size()) break;
    report.freeBytes += 2;
    gap += 2;
  }
  for (size_t i = gap; i < content;) {
    const size_t next = Get16(page, i);
    const size_t size = Get16(page, i + 2);
    if (i + 4 <= content && size >= 4 && i + size <= page.size() && (next == 0 || next > i) &&
        next < page.size()) {
      report.freeBytes += 4;
      i += 4;
      continue;
    }
    count(i, i + 1);
    ++i;
  }
  // Freeblocks: chained in ascending order; a chain that goes back or off the page ends.
  size_t previous = 0;
  for (size_t f = Get16(page, header + 1); f != 0; f = Get16(page, f)) {
    if (f <= previous || f + 4 > page.size()) break;
    previous = f;
    const size_t size = Get16(page, f + 2);
    if (size < 4 || f + size > page.size()) break;
    count(f + 4, f + size);
  }
}

}  // namespace

int SchemaCarver::MeasureFreeSpace(FreeSpaceReport& report) {
  report = FreeSpaceReport{};
  SqliteFileReader& reader = state_->reader;
  if (!reader.is_open()) return kInvalidParameter;
  std::vector<uint8_t> page(reader.page_size());
  const int64_t count = reader.page_count();
  std::vector<uint8_t> kind(static_cast<size_t>(count), 0);  // 1 free leaf, 2 trunk
  for (int32_t index : reader.free_pages()) kind[static_cast<size_t>(index)] = 1;
  for (int32_t index : reader.free_trunks()) kind[static_cast<size_t>(index)] = 2;
  report.freeListPages =
      static_cast<int64_t>(reader.free_pages().size() + reader.free_trunks().size());
  const size_t usable = reader.usable_size();
  for (int64_t index = 0; index < count; ++index) {
    const int rc = reader.ReadPage(index, page);
    if (rc == kShortRead) continue;  // a page the file (and the log) does not hold whole
    if (rc != kOk) return rc;
    const Page bytes(page.data(), usable);
    size_t from = 0;
    switch (kind[static_cast<size_t>(index)]) {
      case 2:
        // A trunk: its next-trunk number and leaf count, then the leaf numbers.
        from = 8 + 4 * std::min<size_t>(Get32(bytes, 4), (usable - 8) / 4);
        [[fallthrough]];
      case 1:
        for (size_t i = from; i < usable; ++i) {
          ++report.freeBytes;
          if (bytes[i] != 0) ++report.nonZeroFreeBytes;
        }
        break;
      default:
        MeasurePage(bytes, HeaderOffset(static_cast<int32_t>(index)), report);
        break;
    }
  }
  const std::vector<LogFrame>& frames = reader.log_frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    const int rc = reader.ReadLogFrame(i, page);
    if (rc != kOk) return rc;
    MeasurePage(Page(page.data(), usable), frames[i].page == 1 ? 100 : 0, report);
  }
  return kOk;
}

std::optional<int64_t> SchemaCarver::Sequence(std::string_view table) {
  std::vector<CarvedRow> rows;
  if (Find("sqlite_sequence") == nullptr) return std::nullopt;
  static const std::vector<uint8_t> kNoPageStates;
  TableCarve carve(state_->reader, *Find("sqlite_sequence"), rows, kNoPageStates);
  (void)carve.Live(true);  // the rows read before a damaged page still count
  for (const CarvedRow& row : rows) {
    if (row.values.size() >= 2 && row.values[0].kind == SqlValue::Kind::kText &&
        EqualsNoCase(row.values[0].bytes, table) &&
        row.values[1].kind == SqlValue::Kind::kInteger) {
      return row.values[1].integer;
    }
  }
  return std::nullopt;
}

}  // namespace salvora
