/*
 * Low-level readers of the SQLite record format that the decoders and scanners build on:
 * big-endian integers and varints read with bounds checks, header and record lengths summed from
 * serial types, and UTF-8 validation for carved text. Reads that would leave the span give 0 or an
 * incomplete Varint rather than failing. RecordSize rests on TryHeaderLength, VarintAt and
 * SerialTypeBodySize, and ColumnSignature supplies the column counts it takes as `signature`.
 */
#include "sqlite_recover/internal/record_format.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/text.h"

namespace salvora::sqlite_recover {

bool ReadBigEndian(std::span<const uint8_t> bytes, size_t pos, int width, uint64_t& value) {
  // Compared as size minus pos so that a huge `pos` cannot wrap the sum past the check.
  if (width < 1 || width > 8 || pos > bytes.size() ||
      bytes.size() - pos < static_cast<size_t>(width)) {
    return false;
  }
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | bytes[pos + static_cast<size_t>(i)];
  value = v;
  return true;
}

// A read past the end gives 0, the same as a stored zero.
uint32_t Get16(std::span<const uint8_t> bytes, size_t pos) {
  uint64_t v = 0;
  return ReadBigEndian(bytes, pos, 2, v) ? static_cast<uint32_t>(v) : 0;
}

uint32_t Get32(std::span<const uint8_t> bytes, size_t pos) {
  uint64_t v = 0;
  return ReadBigEndian(bytes, pos, 4, v) ? static_cast<uint32_t>(v) : 0;
}

// `length` is the byte limit on entry and the bytes used on return. Example: 0x81 0x00 gives (1 <<
// 7) | 0 = 128 with length 2. Without a terminating byte inside the limit, `length` becomes the
// limit.
uint64_t DecodeVarint(std::span<const uint8_t> bytes, int64_t& length) {
  if (length <= 0) return 0;
  const int64_t limit = std::min<int64_t>(length, static_cast<int64_t>(bytes.size()));
  uint64_t value = 0;
  for (int64_t i = 0; i < limit; ++i) {
    const uint8_t byte = bytes[static_cast<size_t>(i)];
    if (i == 8) {  // the ninth byte gives all 8 bits and always ends the varint
      length = 9;
      return (value << 8) | byte;
    }
    value = (value << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) {
      length = i + 1;
      return value;
    }
  }
  length = limit;
  return value;
}

Varint VarintAtSlow(std::span<const uint8_t> bytes, size_t pos, int64_t max_length) {
  Varint v;
  if (pos >= bytes.size() || max_length <= 0) return v;
  const int64_t limit = std::min<int64_t>(max_length, 9);
  v.length = limit;
  v.value = DecodeVarint(bytes.subspan(pos), v.length);
  // Ended inside the limit: either a byte with a clear high bit or the ninth byte.
  const size_t last = pos + static_cast<size_t>(v.length) - 1;
  // A varint cut off by `max_length` or by the end of `bytes` is reported incomplete.
  v.complete = v.length > 0 && last < bytes.size() && (v.length == 9 || (bytes[last] & 0x80) == 0);
  return v;
}

// Sums the byte lengths of `count` consecutive varints from byte 0. A `count` of 0 or less gives
// total 0 and true.
bool TryHeaderLength(std::span<const uint8_t> bytes, int64_t count, uint64_t& total) {
  total = 0;
  size_t pos = 0;
  for (int64_t i = 0; i < count; ++i) {
    Varint v = VarintAt(bytes, pos);
    if (!v.complete) {
      total = 0;
      return false;
    }
    pos += static_cast<size_t>(v.length);
  }
  total = pos;
  return true;
}

// 0 both for a failed read and for a count of 0.
uint64_t HeaderLength(std::span<const uint8_t> bytes, int64_t count) {
  uint64_t total = 0;
  return TryHeaderLength(bytes, count, total) ? total : 0;
}

// Types 8 to 11 have no body. From 12 on, even types are blobs and odd types are texts: 12 and 13
// give 0 bytes, 18 gives 3, 19 gives 3.
uint64_t SerialTypeBodySize(uint64_t type) {
  static constexpr std::array<uint8_t, 12> kSmall = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
  if (type < kSmall.size()) return kSmall[type];
  return type % 2 == 0 ? (type - 12) / 2 : (type - 13) / 2;
}

int FirstColumnOf(std::span<const uint8_t> bytes, FirstColumn first) {
  switch (first) {
    case FirstColumn::kZero:
      return 0;
    case FirstColumn::kOne:
      return 1;
    case FirstColumn::kByFirstByte:
      break;
  }
  // For a guess, a zero first byte (a NULL serial type) is read as column 0's type; any other byte
  // is read as column 1's.
  return !bytes.empty() && bytes[0] != 0 ? 1 : 0;
}

uint64_t RecordSize(uint64_t header_length, std::span<const uint8_t> bytes, int64_t available,
                    int32_t signature, FirstColumn first) {
  if (bytes.empty()) return kNoRecord;
  uint64_t h = header_length;
  // With a known column count, the header length is measured from the varints themselves and the
  // given `header_length` is not used.
  if (signature != 0) {
    const int64_t count = signature - FirstColumnOf(bytes, first);
    if (!TryHeaderLength(bytes, count, h)) return kNoRecord;
  }
  uint64_t result = h;
  size_t pos = 0;
  while (pos < h) {
    // Once the sum passes `available`, the partial sum is returned; callers only need to know that
    // it is too big. A negative `available` returns right away.
    if (available < 0 || result > static_cast<uint64_t>(available)) return result;
    Varint type = VarintAt(bytes, pos);
    if (!type.complete) return kNoRecord;
    pos += static_cast<size_t>(type.length);
    // `result` is at most `available` (a page) plus the header here, so the sum cannot wrap.
    result += SerialTypeBodySize(type.value);
  }
  return result;
}

// A fixed table matched without regard to case comes first, then two name prefixes. Any other name
// gives 0, the unknown count.
int32_t ColumnSignature(std::string_view table_name) {
  struct Row {
    std::string_view name;
    int32_t columns;
  };
  // Tried in this order; the first match wins.
  static constexpr Row kExact[] = {
      {"ZNOTEBODY", 7},
      {"ZNOTE", 19},
      {"message", 38},
      {"handle", 5},
      {"attachment", 9},
      {"message_attachment_join", 2},
      {"ABPersonFullTextSearch_content", 24},
      {"call", 13},
      {"Friend", 13},
      {"tb_c2cTables", 1},
      {"ZWAMESSAGE", 28},
      {"ZWACHATSESSION", 25},
      {"ZWAGROUPMEMBER", 13},
      {"ZWAMEDIAITEM", 24},
      {"ZCALLRECORD", 17},
      {"ZWACONTACT", 11},
      {"ZWAPHONE", 9},
  };
  for (const Row& row : kExact) {
    if (CompareNoCase(table_name, row.name) == 0) return row.columns;
  }
  if (table_name.starts_with("Chat_")) return 9;
  if (table_name.starts_with("tb_c2cMsg")) return 50;
  return 0;
}

bool IsWellFormedUtf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    // Eight ASCII bytes at a time: most message text is ASCII.
    if (n - i >= 8) {
      uint64_t block = 0;
      std::memcpy(&block, text.data() + i, 8);
      // No high bit set in any of the eight bytes means they are all ASCII.
      if ((block & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const auto b0 = static_cast<uint8_t>(text[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    int extra = 0;
    uint8_t lo = 0x80;  // the allowed range of the second byte, which rules out overlong
    uint8_t hi = 0xBF;  // forms, surrogates and values above U+10FFFF
    // 0xC0, 0xC1 and anything above 0xF4 never lead a well-formed sequence.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      extra = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      extra = 2;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      extra = 3;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The lead byte and its continuation bytes must all fit. For example, E2 82 at the very end
    // gives n - i = 2 <= 2, so it is rejected.
    if (n - i <= static_cast<size_t>(extra)) return false;
    const auto b1 = static_cast<uint8_t>(text[i + 1]);
    if (b1 < lo || b1 > hi) return false;
    for (int k = 2; k <= extra; ++k) {
      const auto b = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

}  // namespace salvora::sqlite_recover
