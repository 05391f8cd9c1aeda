#include "sqlite_recover/internal/overflow.h"

#include <algorithm>
#include <set>

#include "core/result_codes.h"
#include "sqlite_recover/internal/record_format.h"

namespace salvora::sqlite_recover {
namespace {

// The front of a table-leaf cell: payload-length varint, rowid varint.
struct CellFront {
  uint64_t payload_length = 0;
  size_t record_start = 0;  // offset of the payload (the record) on the page
};

bool ReadCellFront(std::span<const uint8_t> page, size_t offset, CellFront& front) {
  const Varint payload = VarintAt(page, offset);
  if (!payload.complete) return false;
  const Varint rowid = VarintAt(page, offset + static_cast<size_t>(payload.length));
  if (!rowid.complete) return false;
  front.payload_length = payload.value;
  front.record_start = offset + static_cast<size_t>(payload.length + rowid.length);
  return true;
}

// Counts the serial types of the record header at the start of `record`: the header-length
// varint, then varints up to that length. -1 when the header does not lie inside `record`.
int64_t CountSerialTypes(std::span<const uint8_t> record) {
  const Varint header = VarintAt(record, 0);
  if (!header.complete || header.value < static_cast<uint64_t>(header.length) ||
      header.value > record.size()) {
    return -1;
  }
  const size_t end = static_cast<size_t>(header.value);
  int64_t count = 0;
  for (size_t pos = static_cast<size_t>(header.length); pos < end; ++count) {
    const Varint type = VarintAt(record, pos, static_cast<int64_t>(end - pos));
    if (!type.complete) return -1;
    pos += static_cast<size_t>(type.length);
  }
  return count;
}

}  // namespace

uint64_t LocalPayloadSize(uint64_t payload_length, uint32_t usable_size) {
  const uint64_t u = usable_size;
  const uint64_t max_local = u - 35;
  if (payload_length <= max_local) return payload_length;
  const uint64_t min_local = (u - 12) * 32 / 255 - 23;
  const uint64_t k = min_local + (payload_length - min_local) % (u - 4);
  return k <= max_local ? k : min_local;
}

bool CellOverflows(std::span<const uint8_t> page, size_t offset, uint32_t usable_size) {
  CellFront front;
  return ReadCellFront(page, offset, front) &&
         LocalPayloadSize(front.payload_length, usable_size) < front.payload_length;
}

int AssembleOverflow(const SqliteFileReader& reader, std::span<const uint8_t> page, size_t offset,
                     std::vector<uint8_t>& cell) {
  cell.clear();
  CellFront front;
  if (!ReadCellFront(page, offset, front)) return kDatabaseDamaged;
  const uint32_t usable = reader.usable_size();
  const uint64_t local = LocalPayloadSize(front.payload_length, usable);
  const bool overflows = local < front.payload_length;
  // The local part, and the 4-byte first overflow page number behind it, must be on the page.
  const uint64_t local_end = front.record_start + local;
  if (local_end + (overflows ? 4 : 0) > page.size()) {
    cell.assign(page.begin() + static_cast<std::ptrdiff_t>(offset), page.end());
    return kDatabaseDamaged;
  }
  const uint64_t whole = (front.record_start - offset) + front.payload_length;
  cell.reserve(static_cast<size_t>(std::min<uint64_t>(whole, reader.file_size())));
  cell.assign(page.begin() + static_cast<std::ptrdiff_t>(offset),
              page.begin() + static_cast<std::ptrdiff_t>(local_end));
  if (!overflows) return kOk;

  uint64_t remaining = front.payload_length - local;
  uint32_t next = Get32(page, static_cast<size_t>(local_end));
  std::set<uint32_t> seen;
  std::vector<uint8_t> buffer(reader.page_size());
  while (remaining > 0 && next != 0) {
    // An overflow page number outside the file, or one met before (a loop), is damage; the
    // distinct pages of the file also cap the buffer at the file's size.
    if (next > reader.page_count() || !seen.insert(next).second) return kDatabaseDamaged;
    const int rc = reader.ReadPage(static_cast<int64_t>(next) - 1, buffer);
    if (rc != kOk) return rc;
    // Overflow page: bytes 0-3 the next overflow page number, then payload to the usable end.
    const uint64_t take = std::min<uint64_t>(usable - 4, remaining);
    cell.insert(cell.end(), buffer.begin() + 4,
                buffer.begin() + 4 + static_cast<std::ptrdiff_t>(take));
    remaining -= take;
    next = Get32(buffer, 0);
  }
  return kOk;
}

int CountColumnsOfFirstCell(const SqliteFileReader& reader, const LeafMap& leaves, int64_t& count) {
  count = 0;
  if (leaves.empty() || leaves.begin()->second.empty()) return kOk;
  std::vector<uint8_t> page(reader.page_size());
  int rc = reader.ReadPage(leaves.begin()->first, page);
  if (rc != kOk) return rc;
  const size_t offset = leaves.begin()->second.front();
  CellFront front;
  if (!ReadCellFront(page, offset, front)) {
    count = -1;
    return kOk;
  }
  // The header is read where it is: on the page when it ends inside the cell's local part,
  // which is nearly always, else with the overflow pages appended.
  const uint64_t local = LocalPayloadSize(front.payload_length, reader.usable_size());
  const size_t local_end =
      static_cast<size_t>(std::min<uint64_t>(front.record_start + local, page.size()));
  if (front.record_start <= local_end) {
    count = CountSerialTypes(
        std::span<const uint8_t>(page).subspan(front.record_start, local_end - front.record_start));
    if (count >= 0 || local == front.payload_length) return kOk;
  }
  std::vector<uint8_t> cell;
  rc = AssembleOverflow(reader, page, offset, cell);
  if (rc == kDatabaseDamaged) {
    count = -1;
    return kOk;
  }
  if (rc != kOk) return rc;
  const size_t record_start = front.record_start - offset;
  count = record_start <= cell.size()
              ? CountSerialTypes(std::span<const uint8_t>(cell).subspan(record_start))
              : -1;
  return kOk;
}

}  // namespace salvora::sqlite_recover
