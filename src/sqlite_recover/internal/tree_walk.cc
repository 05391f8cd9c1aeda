#include "sqlite_recover/internal/tree_walk.h"

#include "core/result_codes.h"
#include "sqlite_recover/internal/btree_walk.h"
#include "sqlite_recover/internal/record_format.h"

namespace salvora::sqlite_recover {

int InteriorChildren(std::span<const uint8_t> page, size_t header_offset, int64_t page_count,
                     std::set<int32_t>& children) {
  auto add = [&](uint32_t number) {
    if (number == 0 || number > page_count) return false;
    children.insert(static_cast<int32_t>(number - 1));
    return true;
  };
  // Interior cell: bytes 0-3 the left child's page number, then the key varint (not needed to
  // visit the children, which go in ascending index order).
  for (uint16_t offset : CellOffsets(page, header_offset)) {
    if (static_cast<size_t>(offset) + 4 > page.size()) return kDatabaseDamaged;
    if (!add(Get32(page, offset))) return kDatabaseDamaged;
  }
  // Header bytes 8-11: the right-most child.
  if (header_offset + 12 > page.size()) return kDatabaseDamaged;
  if (!add(Get32(page, header_offset + 8))) return kDatabaseDamaged;
  return kOk;
}

int TreeWalk::Walk(std::span<const uint8_t> page, int32_t index, size_t header_offset,
                   const LeafVisitor& visit, const LeafVisitor* interior) {
  visited_.clear();
  visited_.insert(index);
  if (header_offset < page.size() && page[header_offset] == kTableLeafPage) {
    visit(page, index, header_offset);
    return kOk;
  }
  return Descend(page, index, header_offset, 0, visit, interior);
}

int TreeWalk::Descend(std::span<const uint8_t> page, int32_t index, size_t header_offset, int depth,
                      const LeafVisitor& visit, const LeafVisitor* interior) {
  if (header_offset >= page.size() || page[header_offset] != kTableInteriorPage) return kOk;
  if (depth >= kMaxTreeDepth) return kDatabaseDamaged;
  if (interior != nullptr) (*interior)(page, index, header_offset);
  std::set<int32_t> children;
  int rc = InteriorChildren(page, header_offset, reader_.page_count(), children);
  if (rc != kOk) return rc;
  std::vector<uint8_t>& buffer = buffers_[static_cast<size_t>(depth)];
  buffer.resize(reader_.page_size());
  for (int32_t child : children) {
    // A page met twice: the children loop back, or two parents share a page.
    if (!visited_.insert(child).second) return kDatabaseDamaged;
    rc = reader_.ReadPage(child, buffer);
    if (rc != kOk) return rc;
    // Every page but the first has its b-tree header at byte 0.
    if (buffer[0] == kTableLeafPage) {
      visit(buffer, child, 0);
    } else if (buffer[0] == kTableInteriorPage) {
      rc = Descend(buffer, child, 0, depth + 1, visit, interior);
      if (rc != kOk) return rc;
    }
  }
  return kOk;
}

}  // namespace salvora::sqlite_recover
