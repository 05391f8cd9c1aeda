#include "sqlite_recover/table_carver.h"

#include <algorithm>
#include <set>

#include "core/result_codes.h"
#include "sqlite_recover/internal/btree_walk.h"
#include "sqlite_recover/internal/candidate_scanners.h"
#include "sqlite_recover/internal/overflow.h"
#include "sqlite_recover/internal/record_format.h"
#include "sqlite_recover/internal/row_decoders.h"

namespace salvora {

using sqlite_recover::Candidate;
using sqlite_recover::CandidateMap;
using sqlite_recover::DecodeMode;
using sqlite_recover::FirstColumn;
using sqlite_recover::LeafMap;
using sqlite_recover::RecordInput;
using Page = std::span<const uint8_t>;

namespace {

// The WeChat pseudo-table whose only source is the free pages.
constexpr char kWeChatFreePages[] = "Chat_FreePageNumber";

// How one CarveTable call turns records into rows.
class RowDecoder {
 public:
  virtual ~RowDecoder() = default;

  // The live cell at `offset` of `page`; `next` is the next higher cell offset of the page (the
  // page size when there is none). Returns 0 or the read error of an overflow page; a damaged
  // overflow chain skips the row and is remembered in damage().
  virtual int Live(const SqliteFileReader& reader, Page page, size_t offset, size_t next,
                   int32_t is_deleted) = 0;
  // A candidate of `page`. Where its first column is only guessed and the guess gives no row,
  // the other column (0 or 1) is tried: the freeblock header that overwrote the record's
  // start leaves one or the other, and a table whose integer primary key is not column 0
  // (WeChat's messages: TableVer, then MesLocalID) defeats the guess. `origins` holds where
  // the records carved so far from this page begin (their column 0's serial type): scanners
  // reach one record from several offsets, and its bytes make one row.
  void Carved(const SqliteFileReader& reader, Page page, const Candidate& candidate,
              int32_t is_deleted, std::set<int64_t>& origins) {
    RecordInput in;
    in.bytes = page.subspan(candidate.offset);
    in.limit = in.bytes.size();  // texts end by the page end
    in.mode = DecodeMode::kCarved;
    in.signature = reader.current_signature();
    in.isDeleted = is_deleted;
    in.profile = &profile_;
    int guess = sqlite_recover::FirstColumnOf(in.bytes, candidate.first);
    const bool both = candidate.first == FirstColumn::kByFirstByte && in.signature != 0;
    // A guess that leaves no serial type to read (column 1 of a one-column table) reads
    // nothing; the other column comes first then.
    if (both && in.signature - guess <= 0) guess = 1 - guess;
    for (int column : {guess, 1 - guess}) {
      in.first = column == 0 ? FirstColumn::kZero : FirstColumn::kOne;
      if (DecodeCarved(reader, in)) {
        if (!origins.insert(static_cast<int64_t>(candidate.offset) - column).second) DropLast();
        return;
      }
      if (!both) return;
    }
  }

  [[nodiscard]] int damage() const { return damage_; }

 protected:
  // What the table's live rows hold in each column (learnt from every live cell decoded).
  sqlite_recover::ColumnProfile profile_;

  // Decodes one carved record; true when it gave a row.
  virtual bool DecodeCarved(const SqliteFileReader& reader, const RecordInput& in) = 0;
  // Removes the row the last successful DecodeCarved appended.
  virtual void DropLast() = 0;

  int damage_ = kOk;
};

// Friends and QQ conversation-list rows are read in place, bounded by the page end.
template <typename Row, int (*Decode)(const RecordInput&, std::vector<Row>&)>
class InPlaceDecoder : public RowDecoder {
 public:
  explicit InPlaceDecoder(std::vector<Row>& out) : out_(out) {}

  int Live(const SqliteFileReader&, Page page, size_t offset, size_t, int32_t is_deleted) override {
    RecordInput in;
    in.bytes = page.subspan(offset);
    in.limit = in.bytes.size();
    in.mode = DecodeMode::kLive;
    in.isDeleted = is_deleted;
    in.profile = &profile_;
    (void)Decode(in, out_);  // a stop affects only this row
    return kOk;
  }

  bool DecodeCarved(const SqliteFileReader&, const RecordInput& in) override {
    const size_t before = out_.size();
    (void)Decode(in, out_);
    return out_.size() > before;
  }
  void DropLast() override { out_.pop_back(); }

 private:
  std::vector<Row>& out_;
};

// Messages: a live cell is read whole, with its overflow pages, bounded by the cell's space
// on the page (up to the next cell) or by the assembled payload.
class MessageDecoder : public RowDecoder {
 public:
  MessageDecoder(bool qq, ChatStoreList& out) : qq_(qq), out_(out) {}

  int Live(const SqliteFileReader& reader, Page page, size_t offset, size_t next,
           int32_t is_deleted) override {
    RecordInput in;
    in.mode = DecodeMode::kLive;
    in.isDeleted = is_deleted;
    in.profile = &profile_;
    if (sqlite_recover::CellOverflows(page, offset, reader.usable_size())) {
      const int rc = sqlite_recover::AssembleOverflow(reader, page, offset, cell_);
      if (rc == kDatabaseDamaged) {
        damage_ = rc;
        return kOk;
      }
      if (rc != kOk) return rc;
      in.bytes = cell_;
      in.limit = cell_.size();
    } else {
      in.bytes = page.subspan(offset);
      in.limit = next > offset ? next - offset : 0;
    }
    Decode(in, reader);
    return kOk;
  }

  bool DecodeCarved(const SqliteFileReader& reader, const RecordInput& in) override {
    const size_t before = out_.size();
    Decode(in, reader);
    return out_.size() > before;
  }
  void DropLast() override { out_.pop_back(); }

 private:
  void Decode(const RecordInput& in, const SqliteFileReader& reader) {
    if (qq_) {
      (void)sqlite_recover::DecodeQQMessage(in, reader.expected_peer(), out_);
    } else {
      (void)sqlite_recover::DecodeWeChatMessage(in, out_);
    }
  }

  bool qq_;
  ChatStoreList& out_;
  std::vector<uint8_t> cell_;  // the assembled payload, reused from cell to cell
};

// The live rows of the leaf pages of `leaves`, page by page in ascending index order, cells in
// cell-pointer order.
int DecodeLeaves(const SqliteFileReader& reader, const LeafMap& leaves, RowDecoder& decoder,
                 int32_t is_deleted, std::vector<uint8_t>& page) {
  for (const auto& [index, offsets] : leaves) {
    if (offsets.empty()) continue;
    int rc = reader.ReadPage(index, page);
    if (rc != kOk) return rc;
    std::vector<uint16_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    for (uint16_t offset : offsets) {
      auto higher = std::upper_bound(sorted.begin(), sorted.end(), offset);
      const size_t next = higher == sorted.end() ? page.size() : *higher;
      rc = decoder.Live(reader, page, offset, next, is_deleted);
      if (rc != kOk) return rc;
    }
  }
  return kOk;
}

// The candidates of `candidates`, page by page in ascending index order.
int DecodeCandidates(const SqliteFileReader& reader, const CandidateMap& candidates,
                     RowDecoder& decoder, std::vector<uint8_t>& page) {
  for (const auto& [index, offsets] : candidates) {
    if (offsets.empty()) continue;
    const int rc = reader.ReadPage(index, page);
    if (rc != kOk) return rc;
    std::set<int64_t> origins;
    for (const Candidate& candidate : offsets) decoder.Carved(reader, page, candidate, 1, origins);
  }
  return kOk;
}

// The rows of one table: per root page its live rows and then its carved rows; then, with
// `free_pages`, the rows of every free page that held a leaf page of a table of the same
// column count (its cells and then its candidates, all marked deleted), and the old cells
// left on the free-list trunk pages.
int Carve(SqliteFileReader& reader, const std::string& table, bool free_pages,
          const std::u16string& expected_peer, RowDecoder& decoder) {
  if (!reader.is_open()) return kInvalidParameter;
  std::vector<uint8_t> root(reader.page_size());
  std::vector<uint8_t> page(reader.page_size());
  int rc = reader.ReadPage(0, root);
  if (rc != kOk) return rc;
  sqlite_recover::RootSet roots;
  rc = sqlite_recover::FindRootPages(reader, root, table, roots);
  if (rc != kOk) return rc;
  const int32_t signature = sqlite_recover::ColumnSignature(table);
  reader.set_current_signature(signature);
  reader.set_expected_peer({});  // the live b-tree is the table's own: no peer check

  for (int32_t index : roots) {
    rc = reader.ReadPage(index, root);
    if (rc != kOk) return rc;
    LeafMap leaves;
    rc = sqlite_recover::CollectLeafCells(reader, root, index, leaves);
    if (rc != kOk) return rc;
    rc = DecodeLeaves(reader, leaves, decoder, 0, page);
    if (rc != kOk) return rc;
    CandidateMap candidates;
    rc = sqlite_recover::CollectCandidates(reader, root, index, candidates);
    if (rc != kOk) return rc;
    rc = DecodeCandidates(reader, candidates, decoder, page);
    if (rc != kOk) return rc;
  }

  if (free_pages) {
    reader.set_expected_peer(expected_peer);
    for (int32_t index : reader.free_pages()) {
      rc = reader.ReadPage(index, root);
      if (rc != kOk) break;
      // Byte 0: only a page that was a table leaf page when it was freed holds rows. A freed
      // interior page holds none: its children are free pages of their own (read in their
      // turn) or pages that live on, perhaps in another table, and must not be read as
      // deleted.
      if (root[0] != sqlite_recover::kTableLeafPage) continue;
      LeafMap leaves;
      rc = sqlite_recover::CollectLeafCells(reader, root, index, leaves);
      if (rc != kOk) break;
      int64_t columns = 0;
      rc = sqlite_recover::CountColumnsOfFirstCell(reader, leaves, columns);
      if (rc != kOk) break;
      if (columns != signature) continue;  // another table's page
      rc = DecodeLeaves(reader, leaves, decoder, 1, page);
      if (rc != kOk) break;
      CandidateMap candidates;
      rc = sqlite_recover::CollectCandidates(reader, root, index, candidates);
      if (rc != kOk) break;
      rc = DecodeCandidates(reader, candidates, decoder, page);
      if (rc != kOk) break;
    }
    // Each trunk page keeps the end of the page it was: old cells of any table, of which
    // those with the table's column count (and kinds of values) are taken.
    for (size_t i = 0; rc == kOk && i < reader.free_trunks().size(); ++i) {
      const int32_t index = reader.free_trunks()[i];
      rc = reader.ReadPage(index, root);
      if (rc != kOk) break;
      CandidateMap candidates;
      std::vector<Candidate> found = sqlite_recover::ScanTrunkPage(root, signature);
      if (!found.empty()) candidates[index] = std::move(found);
      rc = DecodeCandidates(reader, candidates, decoder, page);
    }
    reader.set_expected_peer({});
    if (rc != kOk) return rc;
  }
  return decoder.damage();
}

// A 64-bit digest of a message's date, text and direction. Two different rows sharing one is
// far less likely than anything else that can go wrong with a file, and it keeps the memory
// of a large store's live rows small.
uint64_t RowDigest(const ChatStoreRecord& r) {
  const uint64_t a = std::hash<std::u16string>()(r.date);
  const uint64_t b = std::hash<std::u16string>()(r.text);
  return (a * 0x9E3779B97F4A7C15ull) ^ (b + 0x632BE59BD9B4E019ull + (a << 6)) ^
         static_cast<uint64_t>(r.isFromMe);
}

// A carved message that repeats a live row of the same table (date, text and direction) is a
// stale copy, left by a page split or an update, not a deleted message. The live rows are
// looked up by digest and then compared in full.
void DropCopiesOfLiveRows(ChatStoreList& out, size_t first) {
  std::vector<std::pair<uint64_t, size_t>> live;  // digest, index in `out`
  for (size_t i = first; i < out.size(); ++i) {
    if (out[i].isDeleted == 0) live.emplace_back(RowDigest(out[i]), i);
  }
  if (live.empty()) return;
  std::sort(live.begin(), live.end());
  std::vector<bool> copy(out.size(), false);
  for (size_t i = first; i < out.size(); ++i) {
    const ChatStoreRecord& r = out[i];
    if (r.isDeleted == 0) continue;
    const uint64_t digest = RowDigest(r);
    auto at = std::lower_bound(live.begin(), live.end(), std::make_pair(digest, size_t{0}));
    for (; at != live.end() && at->first == digest && !copy[i]; ++at) {
      const ChatStoreRecord& l = out[at->second];
      copy[i] = l.date == r.date && l.text == r.text && l.isFromMe == r.isFromMe;
    }
  }
  size_t kept = first;
  for (size_t i = first; i < out.size(); ++i) {
    if (copy[i]) continue;
    if (kept != i) out[kept] = std::move(out[i]);
    ++kept;
  }
  out.resize(kept);
}

// Remembers the live rows from `first` on as those of `table` (the reader's memory).
void RememberLiveRows(SqliteFileReader& reader, const std::string& table, const ChatStoreList& out,
                      size_t first) {
  std::vector<uint64_t>& digests = reader.live_row_digests()[table];
  digests.clear();
  for (size_t i = first; i < out.size(); ++i) {
    if (out[i].isDeleted == 0) digests.push_back(RowDigest(out[i]));
  }
}

// The free pages of a WeChat store also hold stale copies of rows that live on in some
// conversation's table (a leaf page freed when the b-tree was rebalanced keeps the cells that
// moved to its neighbours). Drops the rows from `first` on that repeat a live row of any
// "Chat_" table, as in DropCopiesOfLiveRows; tables carved before with this reader are not
// read again. Returns 0 or the first read or walk error met while reading the live rows (the
// rows compared until then are dropped all the same).
int DropCopiesOfLiveChatRows(SqliteFileReader& reader, ChatStoreList& out, size_t first) {
  if (first == out.size()) return kOk;
  const std::string table = reader.current_table();
  const int32_t signature = reader.current_signature();
  std::vector<uint8_t> root(reader.page_size());
  std::vector<uint8_t> page(reader.page_size());
  int rc = reader.ReadPage(0, root);
  std::vector<std::string> tables;
  if (rc == kOk) rc = sqlite_recover::ListTables(reader, root, "Chat_", tables);
  std::vector<uint64_t> live;  // sorted below: 8 bytes a row, for a store of any size
  for (const std::string& name : tables) {
    if (rc != kOk) break;
    if (name == table) continue;
    auto known = reader.live_row_digests().find(name);
    if (known == reader.live_row_digests().end()) {
      sqlite_recover::RootSet roots;
      rc = sqlite_recover::FindRootPages(reader, root, name, roots);
      ChatStoreList rows;
      MessageDecoder decoder(false, rows);
      for (int32_t index : roots) {
        if (rc != kOk) break;
        rc = reader.ReadPage(index, page);
        LeafMap leaves;
        if (rc == kOk) rc = sqlite_recover::CollectLeafCells(reader, page, index, leaves);
        if (rc == kOk) rc = DecodeLeaves(reader, leaves, decoder, 0, page);
      }
      if (rc != kOk) break;
      RememberLiveRows(reader, name, rows, 0);
      known = reader.live_row_digests().find(name);
    }
    live.insert(live.end(), known->second.begin(), known->second.end());
    // `root` still holds page index 0: the walks read into their own buffers.
  }
  reader.set_current_table(table);
  reader.set_current_signature(signature);
  std::sort(live.begin(), live.end());
  out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                           [&](const ChatStoreRecord& r) {
                             return std::binary_search(live.begin(), live.end(), RowDigest(r));
                           }),
            out.end());
  return rc;
}

// A friend or a conversation table is its name: a row whose name was listed before (live, or
// carved from a stale copy such as the cells a root page kept when the tree grew) adds
// nothing, and each name is read once by the extractors.
template <typename Row, typename Name>
void DropRepeatedNames(std::vector<Row>& out, size_t first, Name name) {
  std::set<std::u16string> seen;
  auto repeated = [&](const Row& row) { return !seen.insert(name(row)).second; };
  out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), repeated),
            out.end());
}

}  // namespace

int CarveTable(SqliteFileReader& reader, std::vector<QQTableEntry>& out) {
  InPlaceDecoder<QQTableEntry, sqlite_recover::DecodeTableEntry> decoder(out);
  const size_t first = out.size();
  const int rc = Carve(reader, "tb_c2cTables", true, {}, decoder);
  DropRepeatedNames(out, first, [](const QQTableEntry& e) { return e.tableName; });
  return rc;
}

int CarveTable(SqliteFileReader& reader, std::vector<WeChatFriend>& out) {
  InPlaceDecoder<WeChatFriend, sqlite_recover::DecodeFriend> decoder(out);
  const size_t first = out.size();
  const int rc = Carve(reader, "Friend", true, {}, decoder);
  DropRepeatedNames(out, first, [](const WeChatFriend& f) { return f.userName; });
  return rc;
}

int CarveTable(SqliteFileReader& reader, const std::string& table, ChatStoreList& out,
               const std::u16string& expectedPeer) {
  // "Chat_" names a WeChat message table, read without the free pages, except the pseudo-table
  // that reads nothing but them; any other name is a QQ conversation table.
  const bool wechat = table.starts_with("Chat_");
  const bool free_pages = !wechat || table == kWeChatFreePages;
  MessageDecoder decoder(!wechat, out);
  const size_t first = out.size();
  int rc = Carve(reader, table, free_pages, wechat ? std::u16string() : expectedPeer, decoder);
  DropCopiesOfLiveRows(out, first);
  if (wechat && rc == kOk) RememberLiveRows(reader, table, out, first);
  if (table == kWeChatFreePages) {
    const int drop = DropCopiesOfLiveChatRows(reader, out, first);
    if (rc == kOk) rc = drop;
  }
  return rc;
}

}  // namespace salvora
