// The depth-first walk from a page down a table's b-tree, bounded against damaged files: a
// page met twice, a child outside the file or a tree deeper than SQLite builds ends it with a
// code instead of looping or recursing without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <vector>

#include "sqlite_recover/sqlite_file_reader.h"

namespace salvora::sqlite_recover {

// Page types (byte 0 of the b-tree page header). Only table pages are walked; index pages
// and anything else contribute nothing.
inline constexpr uint8_t kTableLeafPage = 13;
inline constexpr uint8_t kTableInteriorPage = 5;

// SQLite never builds a b-tree deeper than this; a deeper one is a damaged (or hostile) chain
// of interior pages, and the limit also bounds the recursion.
inline constexpr int kMaxTreeDepth = 20;

// The child page indexes of an interior table page, ascending: the left child of every cell
// and the right-most child of the header. kDatabaseDamaged when a child is numbered 0 or lies
// past the last of `page_count` pages; otherwise 0.
[[nodiscard]] int InteriorChildren(std::span<const uint8_t> page, size_t header_offset,
                                   int64_t page_count, std::set<int32_t>& children);

// A depth-first walk below one page that calls `visit` for every table leaf page it reaches
// (the start page too, when it is one), and `interior`, when given, for every table interior
// page before its children, visiting the children in ascending index order. One page buffer per
// level is allocated and reused. The walk ends with kDatabaseDamaged at a page met twice, a child
// outside the file or a tree deeper than kMaxTreeDepth, and with the read error of a page that
// cannot be read; 0 otherwise.
class TreeWalk {
 public:
  // `page`, `index`, and where the page's b-tree header starts.
  using LeafVisitor = std::function<void(std::span<const uint8_t>, int32_t, size_t)>;

  explicit TreeWalk(const SqliteFileReader& reader) : reader_(reader), buffers_(kMaxTreeDepth) {}

  [[nodiscard]] int Walk(std::span<const uint8_t> page, int32_t index, size_t header_offset,
                         const LeafVisitor& visit, const LeafVisitor* interior = nullptr);

 private:
  int Descend(std::span<const uint8_t> page, int32_t index, size_t header_offset, int depth,
              const LeafVisitor& visit, const LeafVisitor* interior);

  const SqliteFileReader& reader_;
  std::set<int32_t> visited_;
  // One per level below the start page, each allocated when first needed; the outer vector
  // never grows, so a level's buffer stays where it is while deeper levels are read.
  std::vector<std::vector<uint8_t>> buffers_;
};

}  // namespace salvora::sqlite_recover
