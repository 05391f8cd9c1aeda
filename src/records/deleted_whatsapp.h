// The deleted messages of WhatsApp's ChatStorage.sqlite: ZWAMESSAGE rows carved out of the
// database file and its log (SchemaCarver), with the chat sessions, group members and media
// items that still tell their chat, as rows the live join of whatsapp_extractor.cc takes.
//
// Which rows count (CarveWhatsApp):
//   - a carved message with the Z_PK or the ZSTANZAID (the message's own id) of a live message
//     is an older image of that message (its status changed since), not a deleted one;
//   - of several carved images of one deleted message (same Z_PK) the first with text is kept;
//   - a row whose ZCHATSESSION is missing or 0 is not listed, as a live one;
//   - a carved session or member row serves only a session that is not live any more, and a
//     carved media row only a carved message, so nothing read live changes;
//   - a carved session whose Z_PK did not survive serves the carved messages of an unknown
//     chat whose partner JID (ZFROMJID of a received message, ZTOJID of a sent one) is its
//     ZCONTACTJID, unless sessions of different names carry that JID.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/category_status.h"
#include "core/progress.h"
#include "core/records.h"
#include "records/carve_source.h"
#include "records/whatsapp_extractor.h"
#include "sqlite_recover/schema_carver.h"

namespace salvora {

// The live message table's keys, read in one pass to tell carved rows from older images of
// live ones: 0 Z_PK, 1 ZSTANZAID; the second for a layout without ZSTANZAID.
inline constexpr const char* kWhatsAppKeysSql = "SELECT Z_PK, ZSTANZAID FROM ZWAMESSAGE;";
inline constexpr const char* kWhatsAppPksSql = "SELECT Z_PK FROM ZWAMESSAGE;";

struct DeletedWhatsApp {
  // The carved messages, isDeleted 1, with chatId, messageId (0 when Z_PK did not survive),
  // isFromMe, date (local time, as live ones), pushName and text as carved.
  std::vector<ChatRecord> messages;
  std::vector<WhatsAppExtractor::WhatsAppChat> chats;        // sessions no longer live
  std::vector<WhatsAppExtractor::WhatsAppMember> members;    // of those sessions
  std::vector<WhatsAppExtractor::WhatsAppMediaTitle> media;  // of carved messages
  // Media files of carved messages (message Z_PK, attachment), as the live ones are read.
  std::vector<std::pair<int32_t, MessageAttachment>> files;
};

// Opens `source` and fills `out` and the carving fields of `report` (examined, freeListPages,
// freeSpaceZeroed). The live database at `livePath` (read with `progress`'s stop watch) tells
// carved rows from images of live ones; `liveChats` are its session Z_PKs. Returns 0 (also
// when the file cannot be carved or the live keys cannot be read: report.examined then stays
// false and `out` empty), or a non-zero stop answer (of `stop`, asked between tables, or of
// the watch), after which `out` is incomplete and must not be used.
[[nodiscard]] int CarveWhatsApp(const CarveSource& source, const std::string& livePath,
                                const ProgressState& progress,
                                const std::unordered_set<int64_t>& liveChats, StopCheck& stop,
                                DeletedWhatsApp& out, DeletionReport& report);

// The local date text of a carved ZMESSAGEDATE, exactly as the live path reads the column's
// text (its integer part: seconds since 2001); empty for NULL.
[[nodiscard]] std::u16string WhatsAppDateText(const SqlValue& date);

}  // namespace salvora
