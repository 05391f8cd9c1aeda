// Records and cells built byte by byte, for the tests that hand the decoders and the
// scanners exact layouts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace salvora::testing::records {

using Bytes = std::vector<uint8_t>;

inline void PutVarint(Bytes& out, uint64_t v) {
  Bytes groups;
  do {
    groups.insert(groups.begin(), static_cast<uint8_t>(v & 0x7F));
    v >>= 7;
  } while (v != 0);
  for (size_t i = 0; i + 1 < groups.size(); ++i) groups[i] |= 0x80;
  out.insert(out.end(), groups.begin(), groups.end());
}

// A column: its serial type and its value bytes.
struct Column {
  uint64_t type;
  Bytes value;
};

inline Column Null() { return {0, {}}; }
inline Column One() { return {9, {}}; }
inline Column Zero() { return {8, {}}; }
inline Column Int(int width, int64_t v) {
  static constexpr uint64_t kTypes[9] = {0, 1, 2, 3, 4, 0, 5, 0, 6};
  Bytes bytes;
  for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return {kTypes[width], bytes};
}
inline Column Text(const std::string& s) { return {13 + 2 * s.size(), Bytes(s.begin(), s.end())}; }

// The serial types and values of `columns` from column `from` on: what a scanner hands over.
inline Bytes Carved(const std::vector<Column>& columns, size_t from = 0) {
  Bytes out;
  for (size_t i = from; i < columns.size(); ++i) PutVarint(out, columns[i].type);
  for (size_t i = from; i < columns.size(); ++i) {
    out.insert(out.end(), columns[i].value.begin(), columns[i].value.end());
  }
  return out;
}

// A whole table-leaf cell: payload length, rowid, header length, serial types, values.
inline Bytes LiveCell(const std::vector<Column>& columns, uint64_t rowid) {
  Bytes types;
  for (const Column& c : columns) PutVarint(types, c.type);
  Bytes record;
  PutVarint(record, types.size() + 1);
  record.insert(record.end(), types.begin(), types.end());
  for (const Column& c : columns) record.insert(record.end(), c.value.begin(), c.value.end());
  Bytes cell;
  PutVarint(cell, record.size());
  PutVarint(cell, rowid);
  cell.insert(cell.end(), record.begin(), record.end());
  return cell;
}

// A WeChat message: TableVer (1), MesLocalID (the integer key, NULL), MesSvrID, CreateTime,
// Message, Status, ImgStatus, Type, Des (0: from this phone).
inline std::vector<Column> WeChatRow(Column time, Column text, Column des = Zero()) {
  return {One(), Null(), Int(6, 7000000000001), time, text, Int(1, 2), Zero(), One(), des};
}

}  // namespace salvora::testing::records
