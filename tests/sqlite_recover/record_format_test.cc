// The byte rules of records: varints, serial types, header and record lengths, the signature
// table, the UTF-8 check and the date text.
#include "sqlite_recover/internal/record_format.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/date_text.h"
#include "sqlite_recover/internal/row_decoders.h"

namespace salvora::sqlite_recover {
namespace {

using Bytes = std::vector<uint8_t>;

// DecodeVarint takes length as the most bytes it may read and sets it to the bytes used; each byte
// gives 7 bits while its top bit is set, and a ninth byte gives all 8.
TEST(RecordFormatTest, DecodeVarint) {
  struct Case {
    const char* what;
    Bytes bytes;
    int64_t max;
    uint64_t value;
    int64_t length;
  } cases[] = {
      {"one byte", {0x05}, 9, 5, 1},
      {"first byte below 0x80", {0x7F, 0x81}, 9, 127, 1},
      {"two bytes", {0x81, 0x00}, 9, 128, 2},
      {"three bytes", {0x81, 0x80, 0x01}, 9, 16385, 3},
      {"nine bytes, all 0xFF", Bytes(9, 0xFF), 9, std::numeric_limits<uint64_t>::max(), 9},
      {"the ninth byte gives 8 bits",
       {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xFF},
       9,
       0xFF,
       9},
      {"a tenth byte is never read",
       {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x7F},
       20,
       1,
       9},
      {"cut by the limit: the value so far, the limit as length", {0x81, 0x81, 0x01}, 2, 0x81, 2},
      {"cut by the buffer end", {0x81, 0x81}, 9, 0x81, 2},
      {"no bytes allowed", {0x05}, 0, 0, 0},
      {"a negative limit", {0x05}, -3, 0, -3},
      {"an empty buffer", {}, 9, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t length = c.max;
    EXPECT_EQ(DecodeVarint(c.bytes, length), c.value);
    EXPECT_EQ(length, c.length);
  }
}

TEST(RecordFormatTest, VarintAtTellsACompleteVarintFromACutOne) {
  const Bytes bytes = {0x00, 0x81, 0x02, 0x83};
  // 0x81 0x02 gives (1 << 7) + 2 = 130; complete is false when the varint starts at or runs past
  // the buffer end or the optional byte limit.
  EXPECT_TRUE(VarintAt(bytes, 1).complete);
  EXPECT_EQ(VarintAt(bytes, 1).value, 130u);
  EXPECT_FALSE(VarintAt(bytes, 3).complete);     // runs off the end
  EXPECT_FALSE(VarintAt(bytes, 1, 1).complete);  // runs past the limit
  EXPECT_FALSE(VarintAt(bytes, 4).complete);     // starts past the end
}

// Types 0, 8 and 9 carry no bytes; 1 to 4 that many; 5 gives 6 and 6 or 7 give 8; from 12 on the
// size is (type - 12) / 2 for even types and (type - 13) / 2 for odd ones, so 141 gives 64; 10 and
// 11 give 0.
TEST(RecordFormatTest, SerialTypeBodySizes) {
  struct Case {
    uint64_t type;
    uint64_t size;
  } cases[] = {{0, 0},  {1, 1},  {2, 2},  {3, 3},  {4, 4},   {5, 6},  {6, 8},
               {7, 8},  {8, 0},  {9, 0},  {10, 0}, {11, 0},  {12, 0}, {13, 0},
               {14, 1}, {15, 1}, {20, 4}, {21, 4}, {141, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(SerialTypeBodySize(c.type), c.size);
  }
}

// HeaderLength adds the byte lengths of the first n varints, 1 + 2 + 1 = 4 for three here, and
// gives 0 when any of them is missing or cut.
TEST(RecordFormatTest, HeaderLengthAddsTheVarintsOrGivesZeroOffTheBuffer) {
  const Bytes bytes = {0x01, 0x81, 0x02, 0x03};
  EXPECT_EQ(HeaderLength(bytes, 3), 4u);
  EXPECT_EQ(HeaderLength(bytes, 1), 1u);
  EXPECT_EQ(HeaderLength(bytes, 0), 0u);
  EXPECT_EQ(HeaderLength(bytes, 4), 0u);              // the fourth varint is not there
  EXPECT_EQ(HeaderLength(Bytes{0x01, 0x81}, 2), 0u);  // the second one is cut
}

// RecordSize is header bytes plus the body sizes of the serial types; with no header length it
// reads the signature's count of serial types, one fewer when the first byte is non-zero, so a
// record that starts at column 1 reads two.
TEST(RecordFormatTest, RecordSizeFromTheSerialTypes) {
  // Serial types: NULL, a 3-byte text (19), a 2-byte integer; body 5 bytes.
  const Bytes zero_first = {0x00, 19, 0x02, 'a', 'b', 'c', 0x01, 0x02};
  // The same record with column 0's serial type overwritten: text, integer.
  const Bytes column_one_first = {19, 0x02, 'a', 'b', 'c', 0x01, 0x02};
  struct Case {
    const char* what;
    Bytes bytes;
    uint64_t header;
    int64_t available;
    int32_t signature;
    FirstColumn first;
    uint64_t size;
  } cases[] = {
      {"no signature: the header length given", zero_first, 3, 100, 0, FirstColumn::kByFirstByte,
       8},
      {"a zero first byte is column 0", zero_first, 0, 100, 3, FirstColumn::kByFirstByte, 8},
      {"another first byte is column 1", column_one_first, 0, 100, 3, FirstColumn::kByFirstByte, 7},
      {"column 0 when known", column_one_first, 0, 100, 2, FirstColumn::kZero, 7},
      {"stops once past the bytes available", zero_first, 3, 2, 0, FirstColumn::kByFirstByte, 3},
      {"serial types off the buffer", Bytes{0x81}, 0, 100, 3, FirstColumn::kByFirstByte, kNoRecord},
      {"a header longer than the buffer", Bytes{0x01, 0x01}, 5, 100, 0, FirstColumn::kByFirstByte,
       kNoRecord},
      {"no bytes at all", Bytes{}, 0, 100, 0, FirstColumn::kByFirstByte, kNoRecord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RecordSize(c.header, c.bytes, c.available, c.signature, c.first), c.size);
  }
}

// Names map to column counts; the Chat_ and tb_c2cMsg_ prefixes match only in the shown case,
// whole names match in any case, and unknown names give 0.
TEST(RecordFormatTest, ColumnSignatures) {
  struct Case {
    const char* name;
    int32_t columns;
  } cases[] = {
      {"Chat_0123456789abcdef0123456789abcdef", 9},
      {"chat_0123456789abcdef0123456789abcdef", 0},  // the prefix compares exactly
      {"CHAT_0123", 0},
      {"Chat_FreePageNumber", 9},
      {"Friend", 13},
      {"FRIEND", 13},  // whole names compare in any letter case
      {"friend", 13},
      {"Friends", 0},
      {"tb_c2cTables", 1},
      {"TB_C2CTABLES", 1},
      {"tb_c2cMsg_10001", 50},
      {"TB_C2CMSG_10001", 0},
      {"message", 38},
      {"Message", 38},
      {"ZWAMESSAGE", 28},
      {"ABPersonFullTextSearch_content", 24},
      {"sqlite_sequence", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ColumnSignature(c.name), c.columns);
  }
}

// An embedded zero byte passes; overlong forms, surrogates, values above U+10FFFF, lead bytes from
// 0xF5, stray continuation bytes and sequences that are cut or broken all fail.
TEST(RecordFormatTest, WellFormedUtf8) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"plain", true},
      {"", true},
      {std::string("a\0b", 3), true},
      {"\xE5\xA5\xBD\xE7\x9A\x84", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\x80", false},              // a stray continuation byte
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"ab\xE5\xA5", false},  // cut at the end
      {"\xE5z\xBD", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsWellFormedUtf8(c.text), c.ok);
  }
}

// ChatDateText matches LocalDateText from 0 through 253402300799 and gives empty text for anything
// negative or later, including both int64 extremes.
TEST(RecordFormatTest, ChatDatesOutsideTheCalendarAreEmpty) {
  EXPECT_EQ(ChatDateText(1600000000), LocalDateText(1600000000));
  EXPECT_EQ(ChatDateText(0), LocalDateText(0));
  EXPECT_EQ(ChatDateText(253402300799), LocalDateText(253402300799));  // 9999-12-31 UTC
  EXPECT_EQ(ChatDateText(253402300800), u"");
  EXPECT_EQ(ChatDateText(-1), u"");
  EXPECT_EQ(ChatDateText(std::numeric_limits<int64_t>::min()), u"");
  EXPECT_EQ(ChatDateText(std::numeric_limits<int64_t>::max()), u"");
}

}  // namespace
}  // namespace salvora::sqlite_recover
