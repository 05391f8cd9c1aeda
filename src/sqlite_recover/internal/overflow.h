// Payloads that continue on overflow pages, and the column count of a leaf map's first cell
// (how the free-page pass tells which table a free leaf page belonged to).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sqlite_recover/internal/btree_walk.h"
#include "sqlite_recover/sqlite_file_reader.h"

namespace salvora::sqlite_recover {

// The bytes of a table-leaf payload of `payload_length` bytes that stay on a page of
// `usable_size` usable bytes; the rest is on overflow pages. As the file format defines it:
// all of it up to usable_size - 35 bytes, else a share that depends on the length.
[[nodiscard]] uint64_t LocalPayloadSize(uint64_t payload_length, uint32_t usable_size);

// True when the table-leaf cell at `offset` of `page` has a payload that continues on
// overflow pages (and its payload-length varint can be read).
[[nodiscard]] bool CellOverflows(std::span<const uint8_t> page, size_t offset,
                                 uint32_t usable_size);

// The table-leaf cell at `offset` of `page` with its whole payload: `cell` receives the
// payload-length and rowid varints, the part of the payload on the page and the parts on the
// overflow pages, in order. Each overflow page gives the usable bytes after its 4-byte
// next-page number; the chain ends at page number 0 or once the payload is complete. The
// buffer never grows beyond the file's size.
//
// Returns 0; kDatabaseDamaged when the cell does not fit the page, or the chain loops or names
// a page outside the file (`cell` then holds what was assembled); or the read error of an
// overflow page. A chain that ends early leaves a shorter payload, which the decoders' bounds
// catch.
[[nodiscard]] int AssembleOverflow(const SqliteFileReader& reader, std::span<const uint8_t> page,
                                   size_t offset, std::vector<uint8_t>& cell);

// The number of serial types in the first cell (first offset) of the first leaf page (lowest
// index) of `leaves`: its record header is read from the page, and from the overflow pages
// when the header goes on there. `count` is 0 for an empty map or list and -1 when the header
// cannot be read (damaged, or its overflow chain damaged). Returns 0, or the read error of a
// page (the leaf page or an overflow page).
[[nodiscard]] int CountColumnsOfFirstCell(const SqliteFileReader& reader, const LeafMap& leaves,
                                          int64_t& count);

}  // namespace salvora::sqlite_recover
