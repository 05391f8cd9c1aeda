#include "records/message_extractor.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/result_codes.h"
#include "core/text.h"
#include "records/contact_lookup.h"
#include "records/deleted_messages.h"
#include "records/internal/date_groups.h"
#include "records/sql_row.h"
#include "records/sql_status.h"
#include "records/sqlite_db.h"

namespace salvora {
namespace {

enum Column {
  kText = 0,
  kIsFromMe,
  kDateStr,
  kRowId,
  kHandleId,
  kSenderName,
  kRawDate,
  kDateStrOld,
  kChatId,
  kHandleRow
};

enum MemberColumn { kMemberChat = 0, kMemberHandle, kMemberAddress, kChatDisplayName };

enum AttachmentColumn { kAttachmentMessage = 0, kFilename, kTransferName, kMimeType };

// iMessage's place holder for an attachment inside the text.
constexpr char16_t kObjectReplacement = u'\uFFFC';

// message.date became nanoseconds since 2001 with iOS 11: a present-day value then has 18
// digits, while a second count has 9. Up to 14 characters is read as seconds.
constexpr size_t kMaxSecondsLength = 14;

using MessageRows = internal::DatedRows<MessageRecord>;

struct Member {
  int64_t handle = 0;  // handle ROWID
  std::u16string address;
};

// One chat of chat_handle_join, with the members whose handle row exists.
struct Chat {
  std::vector<Member> members;  // handle ROWID order, each handle once
  std::u16string displayName;
};

using Chats = std::unordered_map<int64_t, Chat>;  // by chat ROWID

// The attachments of each message, by message ROWID, in join row order.
using Attachments = std::unordered_map<int64_t, std::vector<MessageAttachment>>;

// The last component of a stored path ("~/Library/SMS/Attachments/ab/12/X/IMG_1.HEIC").
std::string_view LastComponent(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void AddAttachment(Attachments& attachments, int columns, char** values) {
  SqlRow row(columns, values);
  MessageAttachment attachment;
  const char* filename = row.Raw(kFilename);
  if (filename != nullptr) attachment.storedPath = filename;
  attachment.name = row.Text(kTransferName);
  if (attachment.name.empty()) {
    attachment.name = Utf8ToUtf16(LastComponent(attachment.storedPath));
  }
  if (attachment.name.empty()) return;  // nothing to show it by
  attachment.mimeType = row.Text(kMimeType);
  attachments[ParseLeadingInt64(row.Raw(kAttachmentMessage))].push_back(std::move(attachment));
}

// Reads every message's attachments from the open messages database. Returns 0, or the stop
// answer that interrupted the query. A query that fails otherwise (a phone too old for these
// tables) leaves no attachment.
int ReadAttachments(SqliteDb& db, Attachments& attachments) {
  if (db.ForEachRow(MessageExtractor::kAttachmentsSql, [&attachments](int columns, char** values) {
        AddAttachment(attachments, columns, values);
      }) == SQLITE_OK) {
    return 0;
  }
  attachments.clear();
  return db.StopAnswer();
}

// The text a message with attachments shows: its own without the place holders, else the
// attachments' names.
std::u16string TextWithAttachments(std::u16string text,
                                   const std::vector<MessageAttachment>& attachments) {
  std::erase(text, kObjectReplacement);
  if (!text.empty()) return text;
  for (const MessageAttachment& attachment : attachments) {
    if (!text.empty()) text += u", ";
    text += attachment.name;
  }
  return text;
}

void AddMember(Chats& chats, int columns, char** values) {
  SqlRow row(columns, values);
  Chat& chat = chats[ParseLeadingInt64(row.Raw(kMemberChat))];
  const int64_t handle = ParseLeadingInt64(row.Raw(kMemberHandle));
  // The rows come in handle order, so a repeated member (no UNIQUE constraint in a damaged
  // file) follows its first row.
  if (!chat.members.empty() && chat.members.back().handle == handle) return;
  chat.members.push_back({handle, row.Text(kMemberAddress)});
  if (chat.displayName.empty()) chat.displayName = row.Text(kChatDisplayName);
}

// Reads the chats' members from the open messages database. Returns 0, or the stop answer
// that interrupted the query. A query that fails otherwise (a schema without chat_handle_join
// or chat) leaves no chat: every message is then keyed by its handle.
int ReadChats(SqliteDb& db, Chats& chats) {
  if (db.ForEachRow(MessageExtractor::kMembersSql, [&chats](int columns, char** values) {
        AddMember(chats, columns, values);
      }) == SQLITE_OK) {
    return 0;
  }
  chats.clear();
  return db.StopAnswer();
}

// The key of a group chat: -(chat ROWID) for a chat of more than one member whose ROWID gives
// a negative int32; 0 for any other chat.
int32_t GroupKey(int64_t chatRow, const Chat& chat) {
  if (chat.members.size() < 2) return 0;
  if (chatRow < 1 || chatRow > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(-chatRow);
}

// One message row as the mapping reads it: a row of the messages query, a "Recently Deleted"
// row or a carved one.
struct MessageFields {
  std::optional<std::string_view> text;  // UTF-8; nullopt for NULL
  int64_t rowKey = 0;                    // message.ROWID (0: did not survive)
  int32_t isFromMe = 0;
  int32_t handleId = 0;
  bool hasHandle = false;  // a handle row names message.handle_id
  std::u16string address;  // handle.id
  std::u16string date;
  std::optional<int64_t> chat;  // the chat it belongs to
  int32_t isDeleted = 0;
};

// What a deleted message's missing handle row is shown as.
constexpr char16_t kUnknownAddress[] = u"Unknown";

int32_t Saturate32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Adds the message of `f` by the rules of the header; returns whether it is listed. A deleted
// message whose handle row is gone too still goes to its handle's conversation (or names its
// group sender), with the address "Unknown".
bool AddMessage(MessageRows& rows, const Chats& chats, Attachments& attachments, MessageFields f) {
  // Messages with neither text nor attachments are not listed.
  auto sent = attachments.find(f.rowKey);
  const bool hasText = f.text.has_value() && !f.text->empty();
  if (!hasText && sent == attachments.end()) return false;

  const bool deleted = f.isDeleted != 0;
  auto chat = f.chat ? chats.find(*f.chat) : chats.end();
  const int32_t groupKey = chat != chats.end() ? GroupKey(chat->first, chat->second) : 0;

  int32_t key = 0;
  std::u16string address;
  if (groupKey != 0) {
    if (f.isFromMe == 0 && !f.hasHandle && !deleted) return false;  // a received message of nobody
    key = groupKey;
    if (f.isFromMe == 0) address = f.hasHandle ? std::move(f.address) : kUnknownAddress;
  } else if (f.hasHandle || (deleted && f.handleId > 0)) {
    key = f.handleId;
    address = f.hasHandle ? std::move(f.address) : kUnknownAddress;
  } else if (f.handleId == 0 && f.isFromMe != 0 && chat != chats.end() &&
             chat->second.members.size() == 1) {
    // My message in a one-to-one chat that does not name the handle: the chat's member.
    const Member& only = chat->second.members.front();
    if (only.handle >= 1 && only.handle <= std::numeric_limits<int32_t>::max()) {
      key = static_cast<int32_t>(only.handle);
    }
    address = only.address;
  }
  if (key == 0 || (groupKey == 0 && key < 0)) return false;

  std::u16string body = hasText ? Utf8ToUtf16(*f.text) : std::u16string();
  if (sent != attachments.end()) {
    body = TextWithAttachments(std::move(body), sent->second);
    if (body.empty()) return false;
  }

  MessageRecord& m = rows.records.emplace_back();
  m.isDeleted = f.isDeleted;
  m.text = std::move(body);
  // Each join row belongs to one message row, so the list can move.
  if (sent != attachments.end()) m.attachments = std::move(sent->second);
  m.isFromMe = f.isFromMe;
  m.rowId = Saturate32(f.rowKey);
  m.handleId = key;
  if (groupKey != 0) {
    m.senderAddress = std::move(address);
  } else {
    m.address = std::move(address);
  }
  m.date = std::move(f.date);
  rows.NoteDate(m.date);
  return true;
}

// The fields of a row of the messages query (or of the "Recently Deleted" query, which has
// the same columns).
MessageFields QueryFields(const SqlRow& row) {
  MessageFields f;
  if (const char* text = row.Raw(kText); text != nullptr) f.text = std::string_view(text);
  f.rowKey = ParseLeadingInt64(row.Raw(kRowId));
  f.isFromMe = row.Int(kIsFromMe);
  f.handleId = row.Int(kHandleId);
  f.hasHandle = !row.IsNull(kHandleRow);
  if (f.hasHandle) f.address = row.Text(kSenderName);
  f.chat = ParseLeadingInt64(row.Raw(kChatId));
  if (!row.IsNull(kDateStrOld) && row.Length(kRawDate) <= kMaxSecondsLength) {
    f.date = row.Text(kDateStrOld);
  } else {
    f.date = row.Text(kDateStr);
  }
  return f;
}

void AddRow(MessageRows& rows, const Chats& chats, Attachments& attachments, int columns,
            char** values) {
  SqlRow row(columns, values);
  // Rows without text or attachments are dropped before any conversion.
  const char* text = row.Raw(kText);
  if ((text == nullptr || *text == '\0') &&
      !attachments.contains(ParseLeadingInt64(row.Raw(kRowId)))) {
    return;
  }
  (void)AddMessage(rows, chats, attachments, QueryFields(row));
}

// Drops the records added after the first `size` (a query that failed half way).
void Truncate(MessageRows& rows, size_t size) {
  if (rows.records.size() > size) rows.records.resize(size);
  if (rows.keys.size() > size) rows.keys.resize(size);
}

// The bytes of an upper-case hexadecimal text (SQL hex()); a text that is not one gives none.
std::string HexBytes(const char* hex) {
  std::string bytes;
  if (hex == nullptr) return bytes;
  const std::string_view text(hex);
  if (text.size() % 2 != 0) return bytes;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return {};
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

// Lists the messages the phone keeps in "Recently Deleted", deleted, with the text of their
// parts where message.text is empty. Returns 0, or the stop answer that interrupted a query. A
// database without these tables (before iOS 16), or one whose query fails, lists none.
int ReadRecentlyDeleted(SqliteDb& db, const Chats& chats, Attachments& attachments,
                        MessageRows& rows, int64_t& listed) {
  std::unordered_map<int64_t, std::string> parts;  // by message ROWID, in part order
  if (db.ForEachRow(MessageExtractor::kRecoverablePartsSql, [&parts](int columns, char** values) {
        SqlRow row(columns, values);
        std::optional<std::string> text = RecoverablePartText(HexBytes(row.Raw(1)));
        if (!text || text->empty()) return;
        std::string& joined = parts[ParseLeadingInt64(row.Raw(0))];
        if (!joined.empty()) joined += '\n';
        joined += *text;
      }) != SQLITE_OK) {
    parts.clear();
    if (db.StopAnswer() != 0) return db.StopAnswer();
  }
  const size_t before = rows.records.size();
  int64_t added = 0;
  if (db.ForEachRow(MessageExtractor::kRecoverableSql, [&](int columns, char** values) {
        MessageFields f = QueryFields(SqlRow(columns, values));
        f.isDeleted = 1;
        if (!f.text || f.text->empty()) {
          auto part = parts.find(f.rowKey);
          if (part != parts.end()) f.text = std::string_view(part->second);
        }
        if (AddMessage(rows, chats, attachments, std::move(f))) ++added;
      }) != SQLITE_OK) {
    Truncate(rows, before);
    return db.StopAnswer();
  }
  listed += added;
  return 0;
}

// Adds the carved messages, deleted, to `rows`; chats rebuilt from carved rows join `chats`
// first (only chats with no live member, so live messages keep their grouping). Returns the
// number listed.
int64_t AddCarved(DeletedSms& deleted, Chats& chats, MessageRows& rows) {
  for (auto& [id, carved] : deleted.chats) {
    Chat chat;
    for (int64_t handle : carved.handles) chat.members.push_back({handle, deleted.handles[handle]});
    chat.displayName = std::move(carved.displayName);
    chats.emplace(id, std::move(chat));
  }
  int64_t listed = 0;
  for (const CarvedSms& sms : deleted.messages) {
    MessageFields f;
    if (sms.text) f.text = std::string_view(*sms.text);
    f.rowKey = sms.rowId;
    f.isFromMe = Saturate32(sms.isFromMe);
    f.handleId = Saturate32(sms.handleId);
    auto handle = deleted.handles.find(sms.handleId);
    f.hasHandle = handle != deleted.handles.end();
    if (f.hasHandle) f.address = handle->second;
    f.date = sms.date;
    f.chat = sms.chat;
    f.isDeleted = 1;
    if (AddMessage(rows, chats, deleted.attachments, std::move(f))) ++listed;
  }
  return listed;
}

// The deleted messages: the phone's "Recently Deleted" ones from the open live database, then
// those carved from `source`, each listed with isDeleted 1; fills `report`. Returns 0, or a
// stop answer (the rows are then incomplete). A carve that fails leaves report.examined false
// and costs no live record.
int ReadDeleted(SqliteDb& db, const CarveSource& source, const ProgressState& progress,
                Chats& chats, Attachments& attachments, MessageRows& rows, DeletionReport& report) {
  int64_t listed = 0;
  if (int stop = ReadRecentlyDeleted(db, chats, attachments, rows, listed); stop != 0) {
    return stop;
  }
  std::unordered_set<int64_t> liveChats;
  for (const auto& entry : chats) liveChats.insert(entry.first);
  StopCheck stop(&progress);
  DeletedSms deleted;
  if (int answer = CarveSms(source, db, liveChats, stop, deleted, report); answer != 0) {
    return answer;
  }
  listed += AddCarved(deleted, chats, rows);
  report.recovered = listed;
  return 0;
}

// The conversation-level name and addresses of a group chat.
struct GroupName {
  std::u16string name;
  std::u16string addresses;
};

// Every message of a group carries these texts, so a crafted chat of thousands of members
// must not make them huge: members stop being added once a text holds this many code units,
// and ", …" says that more follow.
constexpr size_t kMaxJoinedUnits = 1000;

GroupName NameGroup(const Chat& chat, ContactLookup& lookup) {
  GroupName group;
  std::u16string names;
  for (size_t i = 0; i < chat.members.size(); ++i) {
    if (i > 0) {
      if (group.addresses.size() >= kMaxJoinedUnits || names.size() >= kMaxJoinedUnits) {
        group.addresses += u", \u2026";
        names += u", \u2026";
        break;
      }
      group.addresses += u", ";
      names += u", ";
    }
    const Member& member = chat.members[i];
    group.addresses += member.address;
    const std::u16string& name = lookup.NameFor(member.address);
    names += name.empty() ? member.address : name;
  }
  group.name = chat.displayName.empty() ? std::move(names) : chat.displayName;
  return group;
}

// Fills the names: the other party's for a one-to-one message; for a group message the
// conversation's name and members, and a received message's sender.
void NameMessages(MessageRows& rows, const Chats& chats, ContactLookup& lookup) {
  std::unordered_map<int32_t, GroupName> groups;
  for (MessageRecord& m : rows.records) {
    if (!InGroupChat(m)) {
      m.contactName = lookup.NameFor(m.address);
      continue;
    }
    auto named = groups.find(m.handleId);
    if (named == groups.end()) {
      // Only keys made by GroupKey are negative, so the chat is there.
      auto chat = chats.find(-static_cast<int64_t>(m.handleId));
      named = groups
                  .emplace(m.handleId,
                           chat != chats.end() ? NameGroup(chat->second, lookup) : GroupName{})
                  .first;
    }
    m.contactName = named->second.name;
    m.address = named->second.addresses;
    if (m.isFromMe == 0) m.senderName = lookup.NameFor(m.senderAddress);
  }
}

}  // namespace

int MessageExtractor::Run(const std::string& messagesDbPath, const std::string& addressBookPath,
                          MessageMap& conversations) {
  const bool reporting = progress_.callback != nullptr;
  // The first failure or stop answer; a non-zero answer of the last report overrides it, so a
  // stop request always comes back, and a failure is not hidden by a last answer of 0.
  int code = kOk;
  status_ = {};
  MessageRows rows;
  Chats chats;
  Attachments attachments;
  ContactLookup lookup;
  {
    SqliteDb messages;
    messages.WatchStop(&progress_);
    int rc = messages.OpenReadOnly(messagesDbPath);
    std::string error;
    if (rc != SQLITE_OK) {
      code = rc;
      status_ = SqlFailureStatus(rc);
    } else if (int stop = ReadChats(messages, chats); stop != 0) {
      code = stop;  // stopped while the members were read: nothing is added
    } else if (stop = ReadAttachments(messages, attachments); stop != 0) {
      code = stop;  // the same for the attachments
    } else if (rc = messages.ForEachRow(
                   kMessagesSql,
                   [&rows, &chats, &attachments](int columns, char** values) {
                     AddRow(rows, chats, attachments, columns, values);
                   },
                   &error);
               rc != SQLITE_OK) {
      // Stopped while the query ran: as for a stop at the first report, nothing is added.
      // Otherwise an older schema (no handle or chat_message_join table) or a damaged file;
      // what came before the failure is not used.
      code = messages.StopAnswer() != 0 ? messages.StopAnswer() : kSqlFailed;
      if (messages.StopAnswer() == 0) status_ = SqlFailureStatus(rc, error);
      rows.Clear();
    } else {
      int answer = carveSource_.enabled() ? ReadDeleted(messages, carveSource_, progress_, chats,
                                                        attachments, rows, status_.deletion)
                                          : 0;
      messages.Close();
      if (answer == 0 && reporting) {
        answer = progress_.Report(progress_.progressBase + progress_.progressSpan / 5);
      }
      if (answer != 0) {
        code = answer;  // stop: nothing goes into the map
        rows.Clear();
      } else {
        SqliteDb addressBook;
        addressBook.WatchStop(&progress_);
        rc = addressBook.OpenReadOnly(addressBookPath);
        if (rc != SQLITE_OK) {
          code = rc;  // the messages are still grouped, without names
        } else {
          code = lookup.Read(addressBook);
          // Stopped in the address book: the messages are still grouped, named from what
          // was read.
          if (addressBook.StopAnswer() != 0) code = addressBook.StopAnswer();
          if (reporting) {
            answer = progress_.Report(progress_.progressBase + progress_.progressSpan / 4);
            if (answer != 0) code = answer;
          }
        }
      }
    }
  }

  NameMessages(rows, chats, lookup);
  internal::MoveIntoDateGroups(
      rows, conversations, [](const MessageRecord& m) { return m.handleId; },
      [](const MessageRecord&) { return true; });
  rows.Clear();

  if (reporting) {
    int answer = progress_.Report(progress_.progressBase + progress_.progressSpan);
    if (answer != 0) code = answer;
  }
  return code;
}

}  // namespace salvora
