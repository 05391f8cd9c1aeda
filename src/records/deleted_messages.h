// The deleted messages of sms.db as the messages category needs them: rows carved out of the
// database file and its log (SchemaCarver), with the handle, chat and attachment rows that
// still tell their conversation, and the count of deleted messages whose content is gone.
// The mapping into MessageRecords (the live path's rules) stays in message_extractor.cc; this
// file only reads and sorts out rows. The column helpers of CarvedColumns serve the WhatsApp
// store too.
//
// Which carved message rows count (CarveSms):
//   - a row with the ROWID or the guid of a live message is an older image of that message
//     (a read flag, a delivery date changed since), not a deleted one: dropped;
//   - of several carved images of one deleted message (same ROWID, else same guid) the first
//     with text is kept, else the first;
//   - a row whose ROWID did not survive keeps rowId 0 (never a guessed number).
// The chat of a carved message is the lowest chat_id of its carved chat_message_join rows (the
// phone deletes them with the message); without one (a row whose ROWID did not survive cannot be
// joined), the chat whose room_name its cache_roomnames names (group chats have one), else none: it
// then goes to its handle's conversation. The handle of any message is its handle row, live or
// carved (a live row wins). A carved chat_handle_join row makes a member only of a chat that is not
// live any more, so the grouping of live messages never changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/category_status.h"
#include "core/progress.h"
#include "core/records.h"
#include "records/carve_source.h"
#include "records/sqlite_db.h"
#include "sqlite_recover/schema_carver.h"

namespace salvora {

// The columns of one carved table, found by name (the schema of the file decides the order).
class CarvedColumns {
 public:
  CarvedColumns() = default;
  // `table` may be null: every column is then missing.
  explicit CarvedColumns(const TableSchema* table) : table_(table) {}

  // The column's position, or -1 when the table lacks it.
  [[nodiscard]] int Index(std::string_view name) const {
    return table_ != nullptr ? table_->ColumnIndex(name) : -1;
  }

  // The value's text: a text, or a blob that is well-formed UTF-8; nullopt for anything else
  // (NULL, a number, a missing column).
  [[nodiscard]] static std::optional<std::string_view> Text(const CarvedRow& row, int column);
  // The value as an integer: an integer, a real's integer part (saturating), the integer rule
  // over a text (as the SQL path reads it); nullopt for NULL or a missing column.
  [[nodiscard]] static std::optional<int64_t> Integer(const CarvedRow& row, int column);
  // The value, or a NULL one for a missing column.
  [[nodiscard]] static const SqlValue& Value(const CarvedRow& row, int column);

 private:
  const TableSchema* table_ = nullptr;
};

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
[[nodiscard]] bool IsWellFormedUtf8(std::string_view bytes);

// The UTC date text of a raw message.date, by the live path's rule: a value whose decimal text
// (as SQLite writes it) has more than 14 characters counts nanoseconds since 2001, a shorter
// one seconds. NULL, or a date outside the calendar, gives empty text.
[[nodiscard]] std::u16string SmsDateText(const SqlValue& date);

// The plain text of a recoverable_message_part.part_text: the bytes themselves when they are
// well-formed UTF-8 without NUL, else the string of an archived attributed string (the
// "streamtyped" archive the phone writes: the first NSString's UTF-8 bytes); nullopt when
// neither gives text.
[[nodiscard]] std::optional<std::string> RecoverablePartText(std::string_view bytes);

// One carved message row, with the columns the mapping reads.
struct CarvedSms {
  int64_t rowId = 0;  // 0 when the ROWID did not survive
  std::optional<std::string> text;
  int64_t isFromMe = 0;
  int64_t handleId = 0;
  std::u16string date;          // SmsDateText of message.date
  std::optional<int64_t> chat;  // the lowest chat_id of its join rows, else its room's chat
  std::string roomName;         // cache_roomnames: a group chat's room_name
};

// A chat that is no longer live, rebuilt from carved rows.
struct CarvedSmsChat {
  std::vector<int64_t> handles;  // member handle ROWIDs, ascending, each once
  std::u16string displayName;
};

struct DeletedSms {
  std::vector<CarvedSms> messages;                      // in the carver's order
  std::unordered_map<int64_t, std::u16string> handles;  // ROWID -> handle.id, live and carved
  std::unordered_map<int64_t, CarvedSmsChat> chats;     // only chats with no live member row
  // The attachments of carved messages, by message ROWID (carved join rows, attachment rows
  // live or carved), in the order they were found; the same rules as the live ones.
  std::unordered_map<int64_t, std::vector<MessageAttachment>> attachments;
  // Distinct ROWIDs of carved message rows that are not live: those whose content survived.
  std::vector<int64_t> carvedRowIds;
  std::optional<int64_t> sequence;  // sqlite_sequence of message
};

// The live message table's keys, read in one pass to tell carved rows from older images of
// live ones and to count the gaps: 0 ROWID, 1 guid.
inline constexpr const char* kSmsKeysSql = "SELECT ROWID, guid FROM message;";
// The deleted messages the phone keeps a record of (for syncing), without their content.
inline constexpr const char* kDeletedMessagesSql = "SELECT COUNT(*) FROM deleted_messages;";

// Opens `source` and fills `out` and `report` but its `recovered` (examined, freeListPages,
// freeSpaceZeroed, contentGone). `live` is the open live database (its message table tells
// carved rows from images of live ones); `liveChats` are the chat ROWIDs that have a live
// member row. Returns 0 (also when the file cannot be carved or the live keys cannot be read:
// report.examined then stays false and `out` empty), or a non-zero stop answer (of `stop`,
// asked between tables, or of `live`'s watch), after which `out` is incomplete and must not
// be used. A damaged table only loses its own rows.
[[nodiscard]] int CarveSms(const CarveSource& source, SqliteDb& live,
                           const std::unordered_set<int64_t>& liveChats, StopCheck& stop,
                           DeletedSms& out, DeletionReport& report);

// Deleted messages whose content is gone, a lower bound: the ROWIDs from 1 to the sequence
// that are neither live (`liveInSequence` of them) nor carved (less the carved rows whose
// ROWID did not survive, which fill some of them), or the rows of deleted_messages less every
// carved row, whichever is larger; never negative. Both counts can name the same deletion, so
// they are not added.
[[nodiscard]] int64_t SmsContentGone(std::optional<int64_t> sequence, int64_t liveInSequence,
                                     int64_t deletedMessagesRows, const DeletedSms& deleted);

}  // namespace salvora
