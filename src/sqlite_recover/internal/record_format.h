// The byte-level rules of SQLite records, as the carver reads them: big-endian integers,
// varints, serial types, the length of a record from its serial types, and the column count
// each chat-store table is expected to have. Every function reads only inside the span it is
// given; running off its end is a normal outcome with its own result, never a read past it.
//
// The record format (see sqlite_file_reader.cc for the whole file):
//
//   header-length varint   bytes of the header, this varint included
//   serial types           one varint per column
//   body                   the column values, in column order, each as its type says
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace salvora::sqlite_recover {

// What RecordSize gives when the serial types run off the buffer: larger than every bound a
// scanner compares it with, so such a record never fits anywhere.
inline constexpr uint64_t kNoRecord = std::numeric_limits<uint64_t>::max();

// Big-endian unsigned integer of `width` bytes (1 to 8) at `pos`. False, with `value`
// untouched, when the bytes are not all inside `bytes`.
[[nodiscard]] bool ReadBigEndian(std::span<const uint8_t> bytes, size_t pos, int width,
                                 uint64_t& value);
// The 16- and 32-bit forms; 0 when the bytes are not all inside `bytes`.
[[nodiscard]] uint32_t Get16(std::span<const uint8_t> bytes, size_t pos);
[[nodiscard]] uint32_t Get32(std::span<const uint8_t> bytes, size_t pos);

// Decodes the varint at the start of `bytes`, reading at most `length` bytes and never past
// the end of `bytes` (the limit is clamped to its size). Each byte gives its low 7 bits, most
// significant group first, and a byte with its high bit clear ends the varint; a ninth byte
// gives all 8 bits and always ends it. On return `length` holds the bytes used. A limit of 0
// or less gives 0 and leaves `length` as it was; when the limit is reached before the varint
// ends, the value read so far is returned and `length` is the (clamped) limit.
[[nodiscard]] uint64_t DecodeVarint(std::span<const uint8_t> bytes, int64_t& length);

// One varint at `pos` of `bytes`, read with at most `max_length` bytes.
struct Varint {
  uint64_t value = 0;
  int64_t length = 0;     // bytes used, or the limit when the varint did not end
  bool complete = false;  // it ended inside the limit
};
[[nodiscard]] Varint VarintAtSlow(std::span<const uint8_t> bytes, size_t pos, int64_t max_length);
[[nodiscard]] inline Varint VarintAt(std::span<const uint8_t> bytes, size_t pos,
                                     int64_t max_length = 9) {
  // Most varints of a page are one byte (serial types, small lengths and keys).
  if (pos < bytes.size() && max_length > 0 && bytes[pos] < 0x80) {
    return Varint{bytes[pos], 1, true};
  }
  return VarintAtSlow(bytes, pos, max_length);
}

// The total byte length of `count` varints one after another from the start of `bytes`.
// 0 when `count` is 0 or less, or when a varint does not end inside `bytes`.
[[nodiscard]] uint64_t HeaderLength(std::span<const uint8_t> bytes, int64_t count);
// The same, telling a failure apart from an empty header.
[[nodiscard]] bool TryHeaderLength(std::span<const uint8_t> bytes, int64_t count, uint64_t& total);

// The body bytes of a serial type: 0 NULL; 1-4 an integer of that many bytes; 5 six bytes;
// 6 and 7 eight bytes; 8 and 9 the constants 0 and 1; 10 and 11 reserved (nothing); 12 and up,
// even, a blob of (type - 12) / 2 bytes; 13 and up, odd, a text of (type - 13) / 2 bytes.
[[nodiscard]] uint64_t SerialTypeBodySize(uint64_t type);
[[nodiscard]] inline bool IsTextType(uint64_t type) { return type >= 13 && type % 2 == 1; }

// Where a record's serial types start and which column the first of them belongs to. A
// record found in free space has often lost its first bytes to the 4-byte freeblock header
// (next freeblock, size) written over the start of the deleted cell: what survives may start
// with the serial type of column 0 or of column 1.
enum class FirstColumn {
  kByFirstByte,  // guessed: a zero first byte is column 0's (a NULL, as an integer primary
                 // key is stored), anything else column 1's, column 0's type overwritten
  kZero,         // known: the serial types start with column 0's
  kOne,          // known: they start with column 1's
};
// The guess of kByFirstByte, or the known answer, for types starting at `bytes`: 0 or 1.
[[nodiscard]] int FirstColumnOf(std::span<const uint8_t> bytes, FirstColumn first);

// The header length plus the body length of the record whose serial types start at `bytes`.
// With a signature (the table's column count, non-zero) the header length given is replaced
// by the length of the signature's serial types, one fewer when they start at column 1.
// Serial types are read until that many bytes of them are read, adding each type's body size,
// and the count stops early once it exceeds `available` (the result is then more than
// `available`). kNoRecord when the serial types run off `bytes`.
[[nodiscard]] uint64_t RecordSize(uint64_t header_length, std::span<const uint8_t> bytes,
                                  int64_t available, int32_t signature,
                                  FirstColumn first = FirstColumn::kByFirstByte);

// The number of columns a row of the named table has: the chat-store tables and the other
// phone tables the recovery knows. Names compare without regard to letter case, but the two
// prefixes ("Chat_", "tb_c2cMsg") compare exactly. 0 for a table of unknown shape.
[[nodiscard]] int32_t ColumnSignature(std::string_view table_name);

// True when `text` is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no encoded surrogates, nothing above U+10FFFF. A record text that is not is taken
// for damage, not converted with replacement characters.
[[nodiscard]] bool IsWellFormedUtf8(std::string_view text);

}  // namespace salvora::sqlite_recover
