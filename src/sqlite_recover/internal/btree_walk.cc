#include "sqlite_recover/internal/btree_walk.h"

#include <algorithm>
#include <iterator>

#include "core/result_codes.h"
#include "sqlite_recover/internal/record_format.h"

namespace salvora::sqlite_recover {

std::vector<uint16_t> CellOffsets(std::span<const uint8_t> page, size_t header_offset) {
  std::vector<uint16_t> offsets;
  if (header_offset >= page.size()) return offsets;
  // Header byte 0: the page type; an interior page's header is 12 bytes (the right-most child
  // follows the 8 common bytes), every other page's 8. Bytes 3-4: the number of cells.
  const size_t array_start = header_offset + (page[header_offset] == kTableInteriorPage ? 12 : 8);
  const uint32_t count = Get16(page, header_offset + 3);
  offsets.reserve(std::min<size_t>(count, page.size() / 2));
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = array_start + 2 * static_cast<size_t>(i);
    if (entry + 2 > page.size()) break;  // a count that runs the array past the page end
    const uint32_t offset = Get16(page, entry);
    if (offset == 0 || offset >= page.size()) continue;  // points at no cell of this page
    offsets.push_back(static_cast<uint16_t>(offset));
  }
  return offsets;
}

int CollectLeafCells(const SqliteFileReader& reader, std::span<const uint8_t> page, int32_t index,
                     LeafMap& leaves) {
  TreeWalk walk(reader);
  return walk.Walk(page, index, 0,
                   [&leaves](std::span<const uint8_t> leaf, int32_t leaf_index, size_t header) {
                     leaves[leaf_index] = CellOffsets(leaf, header);
                   });
}

namespace {

// One row of sqlite_master: the columns type, name, tbl_name (texts, empty when a column holds
// no text of at least one byte) and rootpage (0 when it is not an integer of 1 to 4 bytes).
struct SchemaRow {
  std::string_view texts[3];
  uint64_t root = 0;
};

// The schema rows of one table leaf page of sqlite_master, in cell order.
template <typename Visit>
void ForEachSchemaRow(std::span<const uint8_t> page, size_t header_offset, Visit&& visit) {
  for (uint16_t offset : CellOffsets(page, header_offset)) {
    // Table leaf cell: payload-length varint, rowid varint, then the record.
    size_t pos = offset;
    const Varint payload = VarintAt(page, pos);
    if (!payload.complete) continue;
    pos += static_cast<size_t>(payload.length);
    const Varint rowid = VarintAt(page, pos);
    if (!rowid.complete) continue;
    pos += static_cast<size_t>(rowid.length);
    // Record: the header-length varint counts itself and the serial types after it; the
    // values follow the header.
    const Varint header = VarintAt(page, pos);
    if (!header.complete || header.value < static_cast<uint64_t>(header.length) ||
        header.value > page.size() - pos) {
      continue;
    }
    const size_t header_end = pos + static_cast<size_t>(header.value);
    size_t type_pos = pos + static_cast<size_t>(header.length);
    size_t content = header_end;
    SchemaRow row;
    for (int column = 1; column <= 4 && type_pos < header_end; ++column) {
      const Varint type = VarintAt(page, type_pos, static_cast<int64_t>(header_end - type_pos));
      if (!type.complete) break;
      type_pos += static_cast<size_t>(type.length);
      if (column == 4) {
        // rootpage: a big-endian integer as wide as its serial type says (1 to 4 bytes).
        if (type.value >= 1 && type.value <= 4) {
          (void)ReadBigEndian(page, content, static_cast<int>(type.value), row.root);
        }
        break;
      }
      // Only a text of one byte or more moves the content on; columns 1-3 are texts.
      if (type.value > 13) {
        const uint64_t length = (type.value - 13) / 2;
        if (length > page.size() - std::min(content, page.size())) break;
        row.texts[column - 1] = std::string_view(
            reinterpret_cast<const char*>(page.data()) + content, static_cast<size_t>(length));
        content += static_cast<size_t>(length);
      }
    }
    visit(row);
  }
}

// Walks the schema's b-tree from page index 0 (its header after the 100-byte file header; a
// leaf or, with many tables, an interior page) and visits every row.
template <typename Visit>
int WalkSchema(const SqliteFileReader& reader, std::span<const uint8_t> page0, Visit&& visit) {
  TreeWalk walk(reader);
  return walk.Walk(page0, 0, 100, [&](std::span<const uint8_t> leaf, int32_t, size_t header) {
    ForEachSchemaRow(leaf, header, visit);
  });
}

}  // namespace

int FindRootPages(SqliteFileReader& reader, std::span<const uint8_t> page0,
                  const std::string& table_name, RootSet& roots) {
  const int64_t page_count = reader.page_count();
  const int rc = WalkSchema(reader, page0, [&](const SchemaRow& row) {
    // Any of type, name and tbl_name may hold the name: the table's own row and its indexes'.
    const bool marked =
        std::any_of(std::begin(row.texts), std::end(row.texts),
                    [&](std::string_view text) { return !text.empty() && text == table_name; });
    if (marked && row.root != 0 && row.root <= static_cast<uint64_t>(page_count)) {
      roots.insert(static_cast<int32_t>(row.root - 1));
    }
  });
  reader.set_current_table(table_name);
  return rc;
}

int ListTables(const SqliteFileReader& reader, std::span<const uint8_t> page0,
               std::string_view prefix, std::vector<std::string>& names) {
  return WalkSchema(reader, page0, [&](const SchemaRow& row) {
    if (row.texts[0] == "table" && row.texts[1].starts_with(prefix)) {
      names.emplace_back(row.texts[1]);
    }
  });
}

}  // namespace salvora::sqlite_recover
