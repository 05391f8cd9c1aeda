// The row decoders of the chat-store tables: each reads one record, live or carved, and
// appends at most one row.
//
// Live mode: the bytes start at a table-leaf cell (payload-length varint, rowid varint, then
// the record: header-length varint, serial types filling the header, body). Columns count
// from 0.
//
// Carved mode: the bytes start where a scanner found the record's serial types; the first
// column is 0 or 1 (FirstColumn), there are as many serial types as the table's signature
// has columns from there on, and the body follows them. The rowid is gone (0).
//
// A text that does not end inside the limit, or is not well-formed UTF-8, stops the decoding
// with kInvalidParameter. A live message row is appended whenever a text was read, also after
// a stop; friend and conversation-list rows only when every serial type was read. A carved
// row also needs the whole record: every serial type read, every value inside the page, a
// text without control characters (but tab, line feed, carriage return) and, for messages,
// an integer time; else it is the reading of damaged or misaligned bytes and gives no row.
//
//   Row                Column  Serial types        Field
//   WeChat message       3     integer (1-6)       date: seconds since 1970 UTC, local text
//                        4     text                text
//                        8     8 / 9               isFromMe: 1 / 0
//   QQ message           1     text                must equal the expected peer, when set
//                        2     integer (1-6)       date
//                        4     8 / 9               isFromMe: 1 / 0
//                        6     text                text
//   WeChat friend        1     text                userName
//   QQ conversation      0     text                tableName (peerUin: after its last "_")
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/records.h"
#include "sqlite_recover/internal/column_profile.h"
#include "sqlite_recover/internal/record_format.h"
#include "sqlite_recover/table_carver.h"

namespace salvora::sqlite_recover {

enum class DecodeMode { kLive, kCarved };

// Where and how one record is decoded.
struct RecordInput {
  std::span<const uint8_t> bytes;  // from the decoding start to the end of the buffer
  uint64_t limit = 0;              // texts must end within this many bytes of the start
  DecodeMode mode = DecodeMode::kCarved;
  int32_t signature = 0;                          // carved mode: the table's column count
  FirstColumn first = FirstColumn::kByFirstByte;  // carved mode: the first column
  int32_t isDeleted = 0;
  // Live mode: learns the kinds of the record's columns. Carved mode: a reading that does
  // not fit it is stopped.
  ColumnProfile* profile = nullptr;
};

// Each returns 0, or kInvalidParameter when the decoding stopped.
[[nodiscard]] int DecodeWeChatMessage(const RecordInput& in, ChatStoreList& out);
// `expected_peer`: column 1 must be a text equal to it; empty for no check.
[[nodiscard]] int DecodeQQMessage(const RecordInput& in, const std::u16string& expected_peer,
                                  ChatStoreList& out);
[[nodiscard]] int DecodeFriend(const RecordInput& in, std::vector<WeChatFriend>& out);
[[nodiscard]] int DecodeTableEntry(const RecordInput& in, std::vector<QQTableEntry>& out);

// The date text of a time column: local time of the seconds since 1970-01-01 UTC, empty for a
// negative value or one past the year 9999.
[[nodiscard]] std::u16string ChatDateText(int64_t unix_seconds);

}  // namespace salvora::sqlite_recover
