#include "records/deleted_whatsapp.h"

#include <sqlite3.h>

#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/date_text.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "records/deleted_messages.h"
#include "records/internal/carved_rows.h"
#include "records/sql_row.h"
#include "records/sqlite_db.h"

namespace salvora {
namespace {

int32_t Saturate32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The live path's text rule over a carved value: UTF-8 to UTF-16, nothing for the rest.
std::u16string TextOf(const CarvedRow& row, int column) {
  std::optional<std::string_view> text = CarvedColumns::Text(row, column);
  return text ? Utf8ToUtf16(*text) : std::u16string();
}

int32_t IntOf(const CarvedRow& row, int column) {
  return Saturate32(CarvedColumns::Integer(row, column).value_or(0));
}

int CarveInto(SchemaCarver& carver, std::string_view table, bool live,
              std::vector<CarvedRow>& rows) {
  if (carver.Find(table) == nullptr) return 0;
  return carver.Carve(table, rows, live);
}

// A carved message row before it is told from the live ones.
struct Candidate {
  ChatRecord message;
  std::optional<int64_t> pk;
  std::string stanza;      // empty when it did not survive
  std::u16string partner;  // ZFROMJID of a received message, ZTOJID of a sent one
};

// The candidates' Z_PKs and stanza ids that live rows hold, read in one pass (no set of every
// live key is built: the candidates are few, the live rows many). Returns 0, the stop answer
// that interrupted the pass, or kSqlFailed when the live table cannot be read.
int MatchLive(const std::string& livePath, const ProgressState& progress,
              const std::vector<Candidate>& candidates, std::unordered_set<int64_t>& livePks,
              std::unordered_set<std::string>& liveStanzas) {
  std::unordered_set<int64_t> pks;
  std::unordered_set<std::string_view> stanzas;
  for (const Candidate& c : candidates) {
    if (c.pk) pks.insert(*c.pk);
    if (!c.stanza.empty()) stanzas.insert(c.stanza);
  }
  SqliteDb live;
  live.WatchStop(&progress);
  if (live.OpenReadOnly(livePath) != SQLITE_OK) return kSqlFailed;
  auto match = [&](int columns, char** values) {
    SqlRow row(columns, values);
    const int64_t pk = ParseLeadingInt64(row.Raw(0));
    if (pks.contains(pk)) livePks.insert(pk);
    const char* stanza = row.Raw(1);
    if (stanza != nullptr && stanzas.contains(std::string_view(stanza))) {
      liveStanzas.emplace(stanza);
    }
  };
  if (live.ForEachRow(kWhatsAppKeysSql, match) == SQLITE_OK) return 0;
  if (live.StopAnswer() != 0) return live.StopAnswer();
  // A layout without ZSTANZAID: the primary keys alone.
  if (live.ForEachRow(kWhatsAppPksSql, match) == SQLITE_OK) return 0;
  return live.StopAnswer() != 0 ? live.StopAnswer() : kSqlFailed;
}

// The carved messages that are no image of a live one, one per Z_PK; `partners` receives
// each one's partner JID. Returns as MatchLive.
int ReadMessages(SchemaCarver& carver, const std::vector<CarvedRow>& rows,
                 const std::string& livePath, const ProgressState& progress, DeletedWhatsApp& out,
                 std::vector<std::u16string>& partners) {
  const CarvedColumns columns(carver.Find("ZWAMESSAGE"));
  const int isFromMe = columns.Index("ZISFROMME");
  const int chat = columns.Index("ZCHATSESSION");
  const int date = columns.Index("ZMESSAGEDATE");
  const int pushName = columns.Index("ZPUSHNAME");
  const int text = columns.Index("ZTEXT");
  const int stanza = columns.Index("ZSTANZAID");
  const int fromJid = columns.Index("ZFROMJID");
  const int toJid = columns.Index("ZTOJID");
  std::vector<Candidate> candidates;
  for (const CarvedRow& row : rows) {
    if (!row.deleted) continue;
    const int32_t chatId = IntOf(row, chat);
    if (chatId == 0) continue;
    Candidate& c = candidates.emplace_back();
    c.pk = row.rowid;
    if (std::optional<std::string_view> id = CarvedColumns::Text(row, stanza)) {
      c.stanza = std::string(*id);
    }
    ChatRecord& m = c.message;
    m.isDeleted = 1;
    m.chatId = chatId;
    m.messageId = row.rowid ? Saturate32(*row.rowid) : 0;
    m.isFromMe = IntOf(row, isFromMe);
    m.date = WhatsAppDateText(CarvedColumns::Value(row, date));
    m.pushName = TextOf(row, pushName);
    m.text = TextOf(row, text);
    c.partner = TextOf(row, m.isFromMe != 0 ? toJid : fromJid);
  }
  if (candidates.empty()) return 0;
  std::unordered_set<int64_t> livePks;
  std::unordered_set<std::string> liveStanzas;
  if (int rc = MatchLive(livePath, progress, candidates, livePks, liveStanzas); rc != 0) {
    return rc;
  }

  std::unordered_map<int64_t, size_t> byPk;
  for (Candidate& c : candidates) {
    // An older image of a live row (its status changed since).
    if (c.pk && livePks.contains(*c.pk)) continue;
    if (!c.stanza.empty() && liveStanzas.contains(c.stanza)) continue;
    if (c.pk) {
      auto [it, added] = byPk.emplace(*c.pk, out.messages.size());
      if (!added) {
        if (out.messages[it->second].text.empty() && !c.message.text.empty()) {
          out.messages[it->second] = std::move(c.message);
          partners[it->second] = std::move(c.partner);
        }
        continue;
      }
    }
    out.messages.push_back(std::move(c.message));
    partners.push_back(std::move(c.partner));
  }
  return 0;
}

// Sessions that are not live any more. One whose Z_PK survived serves the messages of that
// chat. One whose Z_PK did not serves the carved messages of an otherwise unknown chat whose
// partner JID is its ZCONTACTJID, when no other such session names the same JID.
void ReadChats(SchemaCarver& carver, const std::vector<CarvedRow>& rows,
               const std::unordered_set<int64_t>& liveChats,
               const std::vector<std::u16string>& partners, DeletedWhatsApp& out) {
  const CarvedColumns columns(carver.Find("ZWACHATSESSION"));
  const int partner = columns.Index("ZPARTNERNAME");
  const int jid = columns.Index("ZCONTACTJID");
  std::unordered_set<int64_t> seen;
  std::unordered_map<std::u16string, WhatsAppExtractor::WhatsAppChat> byJid;
  std::unordered_set<std::u16string> ambiguous;
  for (const CarvedRow& row : rows) {
    if (!row.deleted || (row.rowid && liveChats.contains(*row.rowid))) continue;
    WhatsAppExtractor::WhatsAppChat chat;
    chat.partnerName = TextOf(row, partner);
    chat.contactJid = TextOf(row, jid);
    if (!row.rowid) {
      if (chat.contactJid.empty()) continue;
      auto [it, added] = byJid.emplace(chat.contactJid, chat);
      if (!added && (it->second.partnerName != chat.partnerName)) ambiguous.insert(chat.contactJid);
      continue;
    }
    if (!seen.insert(*row.rowid).second) continue;  // the first image of a session serves
    chat.chatId = Saturate32(*row.rowid);
    if (chat.chatId == 0) continue;
    out.chats.push_back(std::move(chat));
  }
  if (byJid.empty()) return;
  std::unordered_set<int32_t> known;
  for (const auto& chat : out.chats) known.insert(chat.chatId);
  for (size_t i = 0; i < out.messages.size(); ++i) {
    const int32_t chatId = out.messages[i].chatId;
    if (liveChats.contains(chatId) || known.contains(chatId)) continue;
    auto it = byJid.find(partners[i]);
    if (it == byJid.end() || ambiguous.contains(partners[i])) continue;
    WhatsAppExtractor::WhatsAppChat chat = it->second;
    chat.chatId = chatId;
    known.insert(chatId);
    out.chats.push_back(std::move(chat));
  }
}

void ReadMembers(SchemaCarver& carver, const std::vector<CarvedRow>& rows, DeletedWhatsApp& out) {
  std::unordered_set<int32_t> chats;
  for (const auto& chat : out.chats) chats.insert(chat.chatId);
  const CarvedColumns columns(carver.Find("ZWAGROUPMEMBER"));
  const int chat = columns.Index("ZCHATSESSION");
  const int name = columns.Index("ZCONTACTNAME");
  const int jid = columns.Index("ZMEMBERJID");
  std::unordered_set<int64_t> seen;
  for (const CarvedRow& row : rows) {
    if (!row.deleted) continue;
    if (row.rowid && !seen.insert(*row.rowid).second) continue;
    WhatsAppExtractor::WhatsAppMember member;
    member.chatId = IntOf(row, chat);
    if (member.chatId == 0 || !chats.contains(member.chatId)) continue;
    member.contactName = TextOf(row, name);
    member.memberJid = TextOf(row, jid);
    out.members.push_back(std::move(member));
  }
}

void ReadMedia(SchemaCarver& carver, const std::vector<CarvedRow>& rows, DeletedWhatsApp& out) {
  std::unordered_set<int32_t> messages;
  for (const ChatRecord& m : out.messages) {
    if (m.messageId != 0) messages.insert(m.messageId);
  }
  const CarvedColumns columns(carver.Find("ZWAMEDIAITEM"));
  const int message = columns.Index("ZMESSAGE");
  const int title = columns.Index("ZTITLE");
  const int path = columns.Index("ZMEDIALOCALPATH");
  std::unordered_set<int64_t> seen;
  // Live media rows come from the live queries, which already give them to every message.
  for (const CarvedRow& row : rows) {
    if (!row.deleted || (row.rowid && !seen.insert(*row.rowid).second)) continue;
    const int32_t messageId = IntOf(row, message);
    if (messageId == 0 || !messages.contains(messageId)) continue;
    out.media.push_back({messageId, TextOf(row, title)});
    std::optional<std::string_view> stored = CarvedColumns::Text(row, path);
    if (!stored || stored->empty()) continue;
    MessageAttachment attachment;
    attachment.storedPath = std::string(*stored);
    const size_t slash = stored->rfind('/');
    attachment.name =
        Utf8ToUtf16(slash == std::string_view::npos ? *stored : stored->substr(slash + 1));
    if (attachment.name.empty()) continue;  // a folder, not a file
    out.files.emplace_back(messageId, std::move(attachment));
  }
}

}  // namespace

std::u16string WhatsAppDateText(const SqlValue& date) {
  switch (date.kind) {
    case SqlValue::Kind::kInteger:
      return LocalDateTextFromAppleSeconds(std::to_string(date.integer).c_str());
    case SqlValue::Kind::kReal: {
      // The live path reads the text SQLite prints for a real.
      char* text = sqlite3_mprintf("%!.15g", date.real);
      if (text == nullptr) return {};
      std::u16string result = LocalDateTextFromAppleSeconds(text);
      sqlite3_free(text);
      return result;
    }
    case SqlValue::Kind::kText:
      return LocalDateTextFromAppleSeconds(date.bytes.c_str());
    default:
      return {};
  }
}

int CarveWhatsApp(const CarveSource& source, const std::string& livePath,
                  const ProgressState& progress, const std::unordered_set<int64_t>& liveChats,
                  StopCheck& stop, DeletedWhatsApp& out, DeletionReport& report) {
  out = {};
  SchemaCarver carver;
  if (internal::OpenAndMeasure(carver, source, report) != kOk) return 0;  // not examined
  if (int answer = stop.Poll(); answer != 0) return answer;
  if (carver.Find("ZWAMESSAGE") == nullptr) return 0;

  std::vector<CarvedRow> rows;
  // A damaged message tree still gives what was found; the file was examined.
  (void)carver.Carve("ZWAMESSAGE", rows, /*live=*/false);
  std::vector<std::u16string> partners;
  if (int rc = ReadMessages(carver, rows, livePath, progress, out, partners); rc != 0) {
    out = {};
    // Without the live keys no carved row can be told from an older image of a live one.
    return rc == kSqlFailed ? 0 : rc;
  }
  report.examined = true;
  rows.clear();
  if (out.messages.empty()) return 0;
  if (int answer = stop.Poll(); answer != 0) return answer;

  (void)CarveInto(carver, "ZWACHATSESSION", /*live=*/false, rows);
  ReadChats(carver, rows, liveChats, partners, out);
  rows.clear();
  if (!out.chats.empty()) {
    (void)CarveInto(carver, "ZWAGROUPMEMBER", /*live=*/false, rows);
    ReadMembers(carver, rows, out);
    rows.clear();
  }
  if (int answer = stop.Poll(); answer != 0) return answer;
  (void)CarveInto(carver, "ZWAMEDIAITEM", /*live=*/false, rows);
  ReadMedia(carver, rows, out);
  return stop.Poll();
}

}  // namespace salvora
