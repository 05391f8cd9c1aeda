#include "records/deleted_messages.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "core/date_text.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "records/internal/carved_rows.h"
#include "records/sql_row.h"

namespace salvora {
namespace {

const SqlValue kNull{};

// message.date became nanoseconds since 2001 with iOS 11; the live query reads up to 14
// characters as seconds.
constexpr size_t kMaxSecondsLength = 14;
constexpr int64_t kNanosecondsPerSecond = 1000000000;

// The decimal text SQLite gives a real ("%!.15g"), whose length picks the unit as for the
// live query.
size_t RealTextLength(double value) {
  char* text = sqlite3_mprintf("%!.15g", value);
  if (text == nullptr) return 0;
  const size_t length = std::char_traits<char>::length(text);
  sqlite3_free(text);
  return length;
}

std::u16string DateFromUnix(double unixSeconds) {
  if (!std::isfinite(unixSeconds) || unixSeconds < -1e15 || unixSeconds > 1e15) return {};
  return UtcDateText(static_cast<int64_t>(std::floor(unixSeconds)));
}

// A typedstream length: one byte below 0x80, else 0x81 and two bytes or 0x82 and four bytes,
// little-endian. Returns false when the bytes end first.
bool ReadStreamLength(std::string_view bytes, size_t& at, uint64_t& length) {
  if (at >= bytes.size()) return false;
  const auto byte = [&bytes](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t first = byte(at++);
  size_t width = 0;
  if (first == 0x81) {
    width = 2;
  } else if (first == 0x82) {
    width = 4;
  } else if (first < 0x80) {
    length = first;
    return true;
  } else {
    return false;
  }
  if (bytes.size() - at < width) return false;
  length = 0;
  for (size_t i = 0; i < width; ++i) length |= static_cast<uint64_t>(byte(at + i)) << (8 * i);
  at += width;
  return true;
}

// The first NSString of a "streamtyped" archive: after the class name, the type string "+"
// (0x84 0x01 '+') and a length-prefixed run of UTF-8 bytes.
std::optional<std::string> StreamTypedString(std::string_view bytes) {
  if (bytes.find("streamtyped") == std::string_view::npos) return std::nullopt;
  const size_t cls = bytes.find("NSString");
  if (cls == std::string_view::npos) return std::nullopt;
  static constexpr std::string_view kPlusType("\x84\x01\x2b", 3);
  const size_t type = bytes.find(kPlusType, cls);
  // The type follows the class record closely; a '+' far away belongs to something else.
  if (type == std::string_view::npos || type - cls > 32) return std::nullopt;
  size_t at = type + kPlusType.size();
  uint64_t length = 0;
  if (!ReadStreamLength(bytes, at, length) || length == 0 || length > bytes.size() - at) {
    return std::nullopt;
  }
  std::string_view text = bytes.substr(at, static_cast<size_t>(length));
  if (!IsWellFormedUtf8(text)) return std::nullopt;
  return std::string(text);
}

// Appends the rows of `table` (absent tables give nothing). Returns 0, or the carver's error
// for a table that is there: a damaged one keeps the rows found.
int CarveInto(SchemaCarver& carver, std::string_view table, bool live,
              std::vector<CarvedRow>& rows) {
  if (carver.Find(table) == nullptr) return 0;
  return carver.Carve(table, rows, live);
}

struct SmsColumns {
  int text, isFromMe, handleId, date, guid, roomName;
  explicit SmsColumns(const CarvedColumns& c)
      : text(c.Index("text")),
        isFromMe(c.Index("is_from_me")),
        handleId(c.Index("handle_id")),
        date(c.Index("date")),
        guid(c.Index("guid")),
        roomName(c.Index("cache_roomnames")) {}
};

// The last component of a stored path.
std::string_view LastComponent(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A carved message row before it is told from the live ones.
struct Candidate {
  CarvedSms sms;
  std::optional<int64_t> rowid;
  std::string guid;  // empty when it did not survive
};

// What the live message table holds of the candidates' keys, read in one pass over its ROWIDs
// and guids (no set of every live key is built: the candidates are few, the live rows many).
struct LiveMatches {
  std::unordered_set<int64_t> rowids;
  std::unordered_set<std::string> guids;
  int64_t inSequence = 0;  // live ROWIDs from 1 to the sequence
};

// Returns 0, the stop answer that interrupted the pass, or kSqlFailed when the live table
// cannot be read (nothing can then be told apart).
int MatchLive(SqliteDb& live, const std::vector<Candidate>& candidates,
              std::optional<int64_t> sequence, LiveMatches& matches) {
  std::unordered_set<int64_t> rowids;
  std::unordered_set<std::string_view> guids;
  for (const Candidate& c : candidates) {
    if (c.rowid) rowids.insert(*c.rowid);
    if (!c.guid.empty()) guids.insert(c.guid);
  }
  const int64_t last = sequence.value_or(0);
  const int rc = live.ForEachRow(kSmsKeysSql, [&](int columns, char** values) {
    SqlRow row(columns, values);
    const int64_t rowid = ParseLeadingInt64(row.Raw(0));
    if (rowid >= 1 && rowid <= last) ++matches.inSequence;
    if (rowids.contains(rowid)) matches.rowids.insert(rowid);
    const char* guid = row.Raw(1);
    if (guid != nullptr && guids.contains(std::string_view(guid))) matches.guids.emplace(guid);
  });
  if (rc == SQLITE_OK) return 0;
  return live.StopAnswer() != 0 ? live.StopAnswer() : kSqlFailed;
}

// The carved message rows that are no image of a live one, one per deleted message. Returns
// as MatchLive.
int ReadMessages(SchemaCarver& carver, const std::vector<CarvedRow>& rows, SqliteDb& live,
                 int64_t& liveInSequence, DeletedSms& out) {
  const SmsColumns col(CarvedColumns(carver.Find("message")));
  std::vector<Candidate> candidates;
  for (const CarvedRow& row : rows) {
    if (!row.deleted) continue;
    Candidate& c = candidates.emplace_back();
    c.rowid = row.rowid;
    if (std::optional<std::string_view> guid = CarvedColumns::Text(row, col.guid)) {
      c.guid = std::string(*guid);
    }
    CarvedSms& sms = c.sms;
    sms.rowId = row.rowid.value_or(0);
    if (std::optional<std::string_view> text = CarvedColumns::Text(row, col.text)) {
      sms.text = std::string(*text);
    }
    sms.isFromMe = CarvedColumns::Integer(row, col.isFromMe).value_or(0);
    sms.handleId = CarvedColumns::Integer(row, col.handleId).value_or(0);
    sms.date = SmsDateText(CarvedColumns::Value(row, col.date));
    if (std::optional<std::string_view> room = CarvedColumns::Text(row, col.roomName)) {
      sms.roomName = std::string(*room);
    }
  }
  LiveMatches matches;
  if (int rc = MatchLive(live, candidates, out.sequence, matches); rc != 0) return rc;
  liveInSequence = matches.inSequence;

  std::unordered_map<int64_t, size_t> byRowId;
  std::unordered_map<std::string, size_t> byGuid;
  std::set<int64_t> carvedIds;
  for (Candidate& c : candidates) {
    // An older image of a live row (a read flag, a delivery date changed since).
    if (c.rowid && matches.rowids.contains(*c.rowid)) continue;
    if (!c.guid.empty() && matches.guids.contains(c.guid)) continue;
    // Several images of one deleted message: keep one, the first with text.
    std::optional<size_t> seen;
    if (c.rowid) {
      auto it = byRowId.find(*c.rowid);
      if (it != byRowId.end()) seen = it->second;
    }
    if (!seen && !c.guid.empty()) {
      auto it = byGuid.find(c.guid);
      if (it != byGuid.end()) seen = it->second;
    }
    CarvedSms& sms = c.sms;
    if (seen) {
      CarvedSms& kept = out.messages[*seen];
      const bool keptHasText = kept.text && !kept.text->empty();
      if (!keptHasText && sms.text && !sms.text->empty()) {
        if (kept.rowId != 0 && sms.rowId == 0) sms.rowId = kept.rowId;
        kept = std::move(sms);
      }
      continue;
    }
    if (c.rowid) {
      carvedIds.insert(*c.rowid);
      byRowId.emplace(*c.rowid, out.messages.size());
    }
    if (!c.guid.empty()) byGuid.emplace(c.guid, out.messages.size());
    out.messages.push_back(std::move(sms));
  }
  out.carvedRowIds.assign(carvedIds.begin(), carvedIds.end());
  return 0;
}

void ReadHandles(SchemaCarver& carver, const std::vector<CarvedRow>& rows, DeletedSms& out) {
  const int id = CarvedColumns(carver.Find("handle")).Index("id");
  for (const CarvedRow& row : rows) {  // live rows come first and win
    if (!row.rowid) continue;
    std::optional<std::string_view> address = CarvedColumns::Text(row, id);
    if (!address) continue;  // handle.id is NOT NULL: a row without it is not whole
    out.handles.emplace(*row.rowid, Utf8ToUtf16(*address));
  }
}

// The lowest chat of each carved message, from the carved join rows.
void ReadMessageChats(SchemaCarver& carver, const std::vector<CarvedRow>& rows, DeletedSms& out) {
  const CarvedColumns columns(carver.Find("chat_message_join"));
  const int chat = columns.Index("chat_id");
  const int message = columns.Index("message_id");
  std::unordered_map<int64_t, int64_t> lowest;
  for (const CarvedRow& row : rows) {
    std::optional<int64_t> c = CarvedColumns::Integer(row, chat);
    std::optional<int64_t> m = CarvedColumns::Integer(row, message);
    if (!c || !m) continue;
    auto [it, added] = lowest.emplace(*m, *c);
    if (!added) it->second = std::min(it->second, *c);
  }
  for (CarvedSms& sms : out.messages) {
    if (sms.rowId == 0) continue;
    auto it = lowest.find(sms.rowId);
    if (it != lowest.end()) sms.chat = it->second;
  }
}

// The chat of a message whose join rows did not survive (or whose ROWID did not): a group
// message names its chat's room in cache_roomnames, the chat row's room_name.
void ReadRoomChats(SchemaCarver& carver, const std::vector<CarvedRow>& chatRows, DeletedSms& out) {
  const int room = CarvedColumns(carver.Find("chat")).Index("room_name");
  std::unordered_map<std::string_view, int64_t> chatOfRoom;
  for (const CarvedRow& row : chatRows) {  // live rows first: they win
    std::optional<std::string_view> name = CarvedColumns::Text(row, room);
    if (row.rowid && name && !name->empty()) chatOfRoom.emplace(*name, *row.rowid);
  }
  for (CarvedSms& sms : out.messages) {
    if (sms.chat || sms.roomName.empty()) continue;
    auto it = chatOfRoom.find(sms.roomName);
    if (it != chatOfRoom.end()) sms.chat = it->second;
  }
}

// Chats whose member rows are all gone from the live table, rebuilt from carved member rows
// (members need a known handle, as live ones do) and a chat row's display name.
void ReadDeletedChats(SchemaCarver& carver, const std::vector<CarvedRow>& members,
                      const std::vector<CarvedRow>& chatRows,
                      const std::unordered_set<int64_t>& liveChats, DeletedSms& out) {
  const CarvedColumns columns(carver.Find("chat_handle_join"));
  const int chat = columns.Index("chat_id");
  const int handle = columns.Index("handle_id");
  std::unordered_map<int64_t, std::set<int64_t>> found;
  for (const CarvedRow& row : members) {
    std::optional<int64_t> c = CarvedColumns::Integer(row, chat);
    std::optional<int64_t> h = CarvedColumns::Integer(row, handle);
    if (!c || !h || liveChats.contains(*c) || !out.handles.contains(*h)) continue;
    found[*c].insert(*h);
  }
  for (auto& [id, handles] : found) {
    out.chats[id].handles.assign(handles.begin(), handles.end());
  }
  const int name = CarvedColumns(carver.Find("chat")).Index("display_name");
  for (const CarvedRow& row : chatRows) {  // live rows first: their name wins
    if (!row.rowid) continue;
    auto it = out.chats.find(*row.rowid);
    if (it == out.chats.end() || !it->second.displayName.empty()) continue;
    if (std::optional<std::string_view> text = CarvedColumns::Text(row, name)) {
      it->second.displayName = Utf8ToUtf16(*text);
    }
  }
}

void ReadAttachments(SchemaCarver& carver, const std::vector<CarvedRow>& joins,
                     const std::vector<CarvedRow>& files, DeletedSms& out) {
  std::unordered_set<int64_t> carved;
  for (const CarvedSms& sms : out.messages) {
    if (sms.rowId != 0) carved.insert(sms.rowId);
  }
  const CarvedColumns joinColumns(carver.Find("message_attachment_join"));
  const int message = joinColumns.Index("message_id");
  const int attachment = joinColumns.Index("attachment_id");
  const CarvedColumns fileColumns(carver.Find("attachment"));
  const int filename = fileColumns.Index("filename");
  const int transferName = fileColumns.Index("transfer_name");
  const int mimeType = fileColumns.Index("mime_type");
  std::unordered_map<int64_t, const CarvedRow*> fileOf;
  for (const CarvedRow& row : files) {
    if (row.rowid) fileOf.emplace(*row.rowid, &row);  // live first
  }
  std::set<std::pair<int64_t, int64_t>> seen;  // a join row found twice is one attachment
  for (const CarvedRow& row : joins) {
    std::optional<int64_t> m = CarvedColumns::Integer(row, message);
    std::optional<int64_t> a = CarvedColumns::Integer(row, attachment);
    if (!m || !a || !carved.contains(*m) || !seen.emplace(*m, *a).second) continue;
    auto file = fileOf.find(*a);
    if (file == fileOf.end()) continue;
    const CarvedRow& f = *file->second;
    MessageAttachment item;
    if (auto path = CarvedColumns::Text(f, filename)) item.storedPath = std::string(*path);
    if (auto name = CarvedColumns::Text(f, transferName)) item.name = Utf8ToUtf16(*name);
    if (item.name.empty()) item.name = Utf8ToUtf16(LastComponent(item.storedPath));
    if (item.name.empty()) continue;
    if (auto type = CarvedColumns::Text(f, mimeType)) item.mimeType = Utf8ToUtf16(*type);
    out.attachments[*m].push_back(std::move(item));
  }
}

}  // namespace

std::optional<std::string_view> CarvedColumns::Text(const CarvedRow& row, int column) {
  const SqlValue& value = Value(row, column);
  if (value.kind == SqlValue::Kind::kText) return std::string_view(value.bytes);
  if (value.kind == SqlValue::Kind::kBlob && IsWellFormedUtf8(value.bytes)) {
    return std::string_view(value.bytes);
  }
  return std::nullopt;
}

std::optional<int64_t> CarvedColumns::Integer(const CarvedRow& row, int column) {
  const SqlValue& value = Value(row, column);
  switch (value.kind) {
    case SqlValue::Kind::kNull:
      return std::nullopt;
    case SqlValue::Kind::kInteger:
      return value.integer;
    case SqlValue::Kind::kReal:
      if (std::isnan(value.real)) return 0;
      if (value.real >= 9.2e18) return std::numeric_limits<int64_t>::max();
      if (value.real <= -9.2e18) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(value.real);
    case SqlValue::Kind::kText:
    case SqlValue::Kind::kBlob:
      return ParseLeadingInt64(value.bytes.c_str());
  }
  return std::nullopt;
}

const SqlValue& CarvedColumns::Value(const CarvedRow& row, int column) {
  if (column < 0 || static_cast<size_t>(column) >= row.values.size()) return kNull;
  return row.values[static_cast<size_t>(column)];
}

bool IsWellFormedUtf8(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<uint8_t>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra = 0;
    uint32_t min = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto b = static_cast<uint8_t>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::u16string SmsDateText(const SqlValue& date) {
  switch (date.kind) {
    case SqlValue::Kind::kInteger: {
      const int64_t v = date.integer;
      const size_t length = std::to_string(v).size();
      if (length <= kMaxSecondsLength) {
        return UtcDateText(v + kAppleEpochOffset);  // |v| < 10^14: no overflow
      }
      // Integer division, as the query's date / 1000000000 of two integers.
      return UtcDateText(v / kNanosecondsPerSecond + kAppleEpochOffset);
    }
    case SqlValue::Kind::kReal: {
      const double v = date.real;
      if (RealTextLength(v) <= kMaxSecondsLength) {
        return DateFromUnix(v + static_cast<double>(kAppleEpochOffset));
      }
      return DateFromUnix(v / 1e9 + static_cast<double>(kAppleEpochOffset));
    }
    default:
      // NULL; the column's affinity keeps texts and blobs out of a carved row.
      return {};
  }
}

std::optional<std::string> RecoverablePartText(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  if (bytes.find('\0') == std::string_view::npos && IsWellFormedUtf8(bytes)) {
    return std::string(bytes);
  }
  return StreamTypedString(bytes);
}

int CarveSms(const CarveSource& source, SqliteDb& live,
             const std::unordered_set<int64_t>& liveChats, StopCheck& stop, DeletedSms& out,
             DeletionReport& report) {
  out = {};
  SchemaCarver carver;
  if (internal::OpenAndMeasure(carver, source, report) != kOk) return 0;  // not examined
  if (int answer = stop.Poll(); answer != 0) return answer;
  if (carver.Find("message") == nullptr) return 0;  // nothing to examine

  std::vector<CarvedRow> rows;
  // A damaged message tree still gives what was found; the file was examined.
  (void)carver.Carve("message", rows, /*live=*/false);
  out.sequence = carver.Sequence("message");
  int64_t liveInSequence = 0;
  if (int rc = ReadMessages(carver, rows, live, liveInSequence, out); rc != 0) {
    out = {};
    // Without the live keys no carved row can be told from an older image of a live one:
    // none is listed, and the file counts as not examined.
    return rc == kSqlFailed ? 0 : rc;
  }
  report.examined = true;
  int64_t deletedMessagesRows = 0;
  if (live.ForEachRow(kDeletedMessagesSql, [&deletedMessagesRows](int columns, char** values) {
        deletedMessagesRows = ParseLeadingInt64(SqlRow(columns, values).Raw(0));
      }) != SQLITE_OK) {
    if (live.StopAnswer() != 0) return live.StopAnswer();
    deletedMessagesRows = 0;  // a phone without the table
  }
  report.contentGone = SmsContentGone(out.sequence, liveInSequence, deletedMessagesRows, out);
  rows.clear();
  if (out.messages.empty()) return 0;
  if (int answer = stop.Poll(); answer != 0) return answer;

  (void)CarveInto(carver, "handle", /*live=*/true, rows);
  ReadHandles(carver, rows, out);
  rows.clear();
  if (int answer = stop.Poll(); answer != 0) return answer;
  // Join rows name a message by its ROWID: without one that survived they cannot tell
  // anything, and the join tables are as long as the message table.
  const bool joinable = !out.carvedRowIds.empty();
  // Only deleted join rows: the phone deletes a message's join rows with it.
  if (joinable) (void)CarveInto(carver, "chat_message_join", /*live=*/false, rows);
  ReadMessageChats(carver, rows, out);
  rows.clear();
  if (int answer = stop.Poll(); answer != 0) return answer;
  std::vector<CarvedRow> chats;
  (void)CarveInto(carver, "chat", /*live=*/true, chats);
  ReadRoomChats(carver, chats, out);
  (void)CarveInto(carver, "chat_handle_join", /*live=*/false, rows);
  ReadDeletedChats(carver, rows, chats, liveChats, out);
  rows.clear();
  chats.clear();
  if (int answer = stop.Poll(); answer != 0) return answer;
  std::vector<CarvedRow> files;
  if (joinable) (void)CarveInto(carver, "message_attachment_join", /*live=*/false, rows);
  if (!rows.empty()) (void)CarveInto(carver, "attachment", /*live=*/true, files);
  ReadAttachments(carver, rows, files, out);
  return stop.Poll();
}

int64_t SmsContentGone(std::optional<int64_t> sequence, int64_t liveInSequence,
                       int64_t deletedMessagesRows, const DeletedSms& deleted) {
  int64_t inGaps = 0;
  if (sequence && *sequence > 0) {
    int64_t carvedInRange = 0;
    for (int64_t id : deleted.carvedRowIds) carvedInRange += (id >= 1 && id <= *sequence) ? 1 : 0;
    // A carved row whose ROWID did not survive fills some gap too.
    int64_t rowless = 0;
    for (const CarvedSms& sms : deleted.messages) rowless += sms.rowId == 0 ? 1 : 0;
    inGaps = *sequence - liveInSequence - carvedInRange - rowless;
  }
  const int64_t listed = deletedMessagesRows - static_cast<int64_t>(deleted.messages.size());
  return std::max<int64_t>({0, inGaps, listed});
}

}  // namespace salvora
