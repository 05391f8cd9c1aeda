// The b-tree of a table as the carver reads it: the cell offsets of a page, the leaf pages
// below a root (with TreeWalk, tree_walk.h), and the schema lookup of a table's root pages.
// The page layouts are described in sqlite_file_reader.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite_recover/internal/tree_walk.h"
#include "sqlite_recover/sqlite_file_reader.h"

namespace salvora::sqlite_recover {

// Leaf map: leaf page index to the cell offsets of that page, ascending by index.
using LeafMap = std::map<int32_t, std::vector<uint16_t>>;
// Root pages of a table (and of its indexes), ascending by index.
using RootSet = std::set<int32_t>;

// The cell offsets of the b-tree page in `page` whose header starts at `header_offset` (100 on
// page index 0, else 0), in cell-pointer-array order: one per counted cell, taken from the
// array for every count (a page with one cell included). Pointers that do not lie inside the
// page, and array entries past the page end, are left out.
[[nodiscard]] std::vector<uint16_t> CellOffsets(std::span<const uint8_t> page,
                                                size_t header_offset);

// Fills `leaves` with the leaf pages below the page in `page` (index `index`, header at 0) and
// their cell offsets. Returns 0 or the walk's error (TreeWalk); the leaves met before an error
// stay in the map.
[[nodiscard]] int CollectLeafCells(const SqliteFileReader& reader, std::span<const uint8_t> page,
                                   int32_t index, LeafMap& leaves);

// Finds the root pages of `table_name` in the schema, whose first page is in `page0` (page
// index 0), and makes the name the reader's current table. Every schema row whose type, name
// or table-name column equals the name (byte for byte) gives its root page: the table's own
// and those of its indexes, which the leaf walk then ignores (their pages are not table
// pages). Root numbers of 0 or past the end of the file are left out. Returns 0 or the walk's
// error.
[[nodiscard]] int FindRootPages(SqliteFileReader& reader, std::span<const uint8_t> page0,
                                const std::string& table_name, RootSet& roots);

// The names of the tables (schema rows of type "table") whose names begin with `prefix`
// (exactly), in schema order. Returns 0 or the walk's error.
[[nodiscard]] int ListTables(const SqliteFileReader& reader, std::span<const uint8_t> page0,
                             std::string_view prefix, std::vector<std::string>& names);

}  // namespace salvora::sqlite_recover
