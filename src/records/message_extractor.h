// The messages category: the SMS and iMessage messages of sms.db, named from the address book
// and grouped into conversations: one per handle for one-to-one chats, one per chat for group
// chats. Live messages have isDeleted 0; with a carve source (SetCarveSource) the deleted ones
// follow, isDeleted 1 (see "Deleted messages" below).
//
// A message goes with the chat it belongs to (chat_message_join); one that several chats share
// goes with the chat of the lowest ROWID, so it is listed once. Which conversation it joins:
//   - the chat has more than one member (chat_handle_join rows whose handle exists): the
//     group's conversation, key -(chat ROWID). Every message of the chat is listed, my own
//     included (they carry handle_id 0); a received one needs its handle row, which names its
//     sender. A chat ROWID outside 1..2^31-1 cannot give a key and is read as one-to-one.
//   - otherwise (one member, or none): the handle's conversation, key message.handle_id, as it
//     has always been; a message of mine with handle_id 0 goes to the chat's only member. A
//     message without a handle row or with a key of 0 or below (only a damaged file has one)
//     is not listed, so handle keys stay positive and never meet a group's.
// A database without chat_handle_join (or without chat) has no group: every message is keyed
// by its handle.
//
// Columns of the messages query, by position:
//   0 message.text        the body; a row without text is dropped unless it has attachments
//   1 message.is_from_me  integer rule
//   2 DateStr             UTC date text of message.date read as nanoseconds since 2001
//   3 message.ROWID
//   4 message.handle_id   the sender's handle; 0 for my own messages in a group
//   5 handle.id           the handle's phone number or e-mail address (NULL: no handle row)
//   6 message.date        raw; its length picks the date column: more than 14 characters is a
//                         nanosecond count (iOS 11 and later), 14 or fewer a second count
//   7 DateStrOld          UTC date text of message.date read as seconds since 2001
//   8 chat_id             the lowest chat ROWID the message belongs to
//   9 handle.ROWID        NULL when message.handle_id names no handle row
// Columns of the members query: 0 chat ROWID, 1 handle ROWID, 2 handle.id, 3 chat.display_name
// (NULL when the chat row is missing), one row per member, members in handle ROWID order.
//
// Attachments (message_attachment_join joined with attachment, in join row order): columns
// 0 message_id, 1 attachment.filename ("~/Library/SMS/Attachments/..."; older phones store
// "/var/mobile/Library/SMS/Attachments/..."), 2 transfer_name, 3 mime_type. Each goes to its
// message as MessageAttachment{name: transfer_name, else the last part of filename; mime_type;
// filename}; a row with neither name is passed over. iMessage keeps one U+FFFC in the text per
// attachment as its place holder: a message with attachments loses those characters, and one
// left without text (none, or only place holders) is listed with its attachments' names
// joined by ", " as its text. A database without these tables (older phones) gives no
// attachments and no error.
//
// Deleted messages, only with a carve source, each isDeleted 1 and mapped by the rules above:
//   - "Recently Deleted" (iOS 16 and later): live messages that chat_recoverable_message_join
//     lists and no chat_message_join row does (kRecoverableSql); their chat is the join's
//     chat_id. A message without text takes its recoverable_message_part texts (plain UTF-8,
//     or the string of an archived attributed string), joined by line breaks, in part order.
//   - carved message rows of the source's file and log (records/deleted_messages.h: older
//     images of live messages are left out). Their chat: their carved chat_message_join rows,
//     else the chat their cache_roomnames names; their handle row may be live or
//     carved. A deleted message whose handle row is gone too is still listed, in its handle's
//     conversation (or as a group's received message) with the address "Unknown". Attachments
//     come from carved join rows and attachment rows live or carved.
// They go into their conversations with the live ones, in one date order. status().deletion
// says what was examined: the source's free-list pages and whether its free space is zeroed,
// the deleted messages listed, and how many deleted ones lost their content (contentGone, a
// lower bound: records/deleted_messages.h). A source that cannot be carved leaves examined
// false and changes nothing else.
#pragma once

#include <string>
#include <utility>

#include "core/category_status.h"
#include "core/progress.h"
#include "core/records.h"
#include "records/carve_source.h"

namespace salvora {

class MessageExtractor {
 public:
  static constexpr const char* kMessagesSql =
      "SELECT  message.text, message.is_from_me, datetime(message.date/1000000000 + 978307200, "
      "'unixepoch') AS DateStr, message.RowID,message.handle_id, handle.id as "
      "sender_name,message.date, datetime(message.date + 978307200, 'unixepoch') AS DateStrOld, "
      "first_chat.chat_id, handle.ROWID "
      "FROM (SELECT message_id, MIN(chat_id) AS chat_id FROM chat_message_join "
      "GROUP BY message_id) AS first_chat "
      "INNER JOIN message ON message.rowid = first_chat.message_id "
      "LEFT JOIN handle ON handle.rowid = message.handle_id;";
  static constexpr const char* kMembersSql =
      "SELECT chat_handle_join.chat_id, handle.ROWID, handle.id, chat.display_name "
      "FROM chat_handle_join INNER JOIN handle ON handle.ROWID = chat_handle_join.handle_id "
      "LEFT JOIN chat ON chat.ROWID = chat_handle_join.chat_id "
      "ORDER BY chat_handle_join.chat_id, handle.ROWID;";
  static constexpr const char* kAttachmentsSql =
      "SELECT message_attachment_join.message_id, attachment.filename, attachment.transfer_name, "
      "attachment.mime_type FROM message_attachment_join "
      "INNER JOIN attachment ON attachment.ROWID = message_attachment_join.attachment_id "
      "ORDER BY message_attachment_join.ROWID;";

  // The phone's "Recently Deleted" (iOS 16 and later): messages of
  // chat_recoverable_message_join that no chat_message_join row lists, with the columns of
  // kMessagesSql (chat_id: the lowest chat of their recoverable join rows).
  static constexpr const char* kRecoverableSql =
      "SELECT  message.text, message.is_from_me, datetime(message.date/1000000000 + 978307200, "
      "'unixepoch') AS DateStr, message.RowID,message.handle_id, handle.id as "
      "sender_name,message.date, datetime(message.date + 978307200, 'unixepoch') AS DateStrOld, "
      "recoverable.chat_id, handle.ROWID "
      "FROM (SELECT message_id, MIN(chat_id) AS chat_id FROM chat_recoverable_message_join "
      "GROUP BY message_id) AS recoverable "
      "INNER JOIN message ON message.rowid = recoverable.message_id "
      "LEFT JOIN handle ON handle.rowid = message.handle_id "
      "WHERE message.ROWID NOT IN (SELECT message_id FROM chat_message_join);";
  // Their parts' texts: 0 message_id, 1 hex(part_text), in part order.
  static constexpr const char* kRecoverablePartsSql =
      "SELECT message_id, hex(part_text) FROM recoverable_message_part "
      "ORDER BY message_id, part_index;";

  // `progress` is a copy of the engine's progress state; this job reports through it.
  explicit MessageExtractor(const ProgressState& progress) : progress_(progress) {}

  // Reads the messages database and the address book (UTF-8 paths) and appends each message
  // to `conversations[key]` (see above; the map is not cleared; each conversation's messages
  // are added in ascending date order, equal dates in query order, live before deleted).
  // `contactName` is the name of the first address-book person whose phone text contains the
  // message's address; a group's names come from its display name or its members, and its
  // received messages name their senders the same way (MessageRecord).
  //
  // Progress, when a callback is set: base + span / 5 after the messages query, base + span / 4
  // after the address book, base + span at the end (always made). A non-zero answer to the
  // first report adds nothing to the map. While a statement runs the callback is also asked
  // whether to stop (SqliteDb::WatchStop): an answer during the members, attachments or
  // messages query adds nothing, one during the address book leaves the messages grouped without
  // the rest of the names. The recovery of deleted messages runs before the first report and
  // asks the same way (also between the carved tables); a stop there adds nothing either.
  //
  // Returns 0; SQLite's open code of the messages database or 1006 for its failed messages
  // query (nothing added; a failed members query only means no group chats, a failed
  // attachments query no attachments); SQLite's open
  // code of the address book or 1006 for its failed first layout (conversations still added,
  // names only from what was read); a non-zero answer of a report. A non-zero answer of the
  // last report is returned whatever came before, so a stop request always comes back.
  [[nodiscard]] int Run(const std::string& messagesDbPath, const std::string& addressBookPath,
                        MessageMap& conversations);

  // Why the last Run's messages are what they are (records/sql_status.h): the failure of the
  // messages database's open or of its messages query (an sms.db older than iOS 6, without
  // `handle` and `chat_message_join`, is unsupported); ok otherwise, also after a stop. The
  // address book and the members query do not count: without them messages are still listed.
  [[nodiscard]] const CategoryStatus& status() const { return status_; }

  // Where the next Runs recover deleted messages from (see above); a source that is not
  // enabled() switches the recovery off.
  void SetCarveSource(CarveSource source) { carveSource_ = std::move(source); }

 private:
  ProgressState progress_;
  CategoryStatus status_;
  CarveSource carveSource_;
};

}  // namespace salvora
