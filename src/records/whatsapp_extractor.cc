#include "records/whatsapp_extractor.h"

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/date_text.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "records/deleted_whatsapp.h"
#include "records/internal/date_groups.h"
#include "records/sql_row.h"
#include "records/sql_status.h"
#include "records/sqlite_db.h"

namespace salvora {
namespace {

using Chat = WhatsAppExtractor::WhatsAppChat;
using Member = WhatsAppExtractor::WhatsAppMember;
using MediaTitle = WhatsAppExtractor::WhatsAppMediaTitle;
using MessageRows = internal::DatedRows<ChatRecord>;

template <typename T>
void Clear(std::vector<T>& rows) {
  rows.clear();
}
void Clear(MessageRows& rows) { rows.Clear(); }
void Clear(std::unordered_set<int64_t>& rows) { rows.clear(); }

// Runs one query on its own connection and hands each row to `add`. Returns 0, SQLite's open
// code, or 1006; after a failure `rows` is emptied, so a damaged table adds nothing partial.
// A stop answer that interrupted the query goes to `stopped` (rows kept), and is returned.
// `status`, when given, receives the failure of the open or the query (ok after a stop).
template <typename Rows, typename Add>
int ReadTable(const ProgressState& progress, const std::string& path, const char* sql, Rows& rows,
              Add add, int& stopped, CategoryStatus* status = nullptr) {
  SqliteDb db;
  db.WatchStop(&progress);
  int rc = db.OpenReadOnly(path);
  if (rc != SQLITE_OK) {
    if (status != nullptr) *status = SqlFailureStatus(rc);
    return rc;
  }
  std::string error;
  rc = db.ForEachRow(
      sql, [&rows, &add](int columns, char** values) { add(rows, SqlRow(columns, values)); },
      &error);
  if (rc != SQLITE_OK) {
    if (db.StopAnswer() != 0) {
      stopped = db.StopAnswer();
      return stopped;
    }
    if (status != nullptr) *status = SqlFailureStatus(rc, error);
    Clear(rows);
    return kSqlFailed;
  }
  return kOk;
}

void AddChat(std::vector<Chat>& rows, const SqlRow& row) {
  Chat chat;
  chat.chatId = row.Int(0);  // Z_PK
  if (chat.chatId == 0) return;
  chat.partnerName = row.Text(1);  // ZPARTNERNAME: contact or group name
  chat.contactJid = row.Text(2);   // ZCONTACTJID: "<number>@s.whatsapp.net" or "<id>@g.us"
  rows.push_back(std::move(chat));
}

void AddMember(std::vector<Member>& rows, const SqlRow& row) {
  Member member;
  member.chatId = row.Int(0);  // ZCHATSESSION
  if (member.chatId == 0) return;
  member.contactName = row.Text(1);  // ZCONTACTNAME
  member.memberJid = row.Text(2);    // ZMEMBERJID
  rows.push_back(std::move(member));
}

void AddMessage(MessageRows& rows, const SqlRow& row) {
  const int32_t chatId = row.Int(2);  // ZCHATSESSION
  if (chatId == 0) return;
  ChatRecord& m = rows.records.emplace_back();
  m.chatId = chatId;
  m.messageId = row.Int(0);  // Z_PK
  m.isFromMe = row.Int(1);   // ZISFROMME
  // ZMESSAGEDATE: seconds since 2001, integer or fractional; the integer part counts.
  m.date = LocalDateTextFromAppleSeconds(row.Raw(3));
  rows.NoteDate(m.date);
  m.pushName = row.Text(4);  // ZPUSHNAME
  m.text = row.Text(5);      // ZTEXT
}

void AddMediaTitle(std::vector<MediaTitle>& rows, const SqlRow& row) {
  MediaTitle media;
  media.messageId = row.Int(0);  // ZMESSAGE
  if (media.messageId == 0) return;
  media.title = row.Text(1);  // ZTITLE
  rows.push_back(std::move(media));
}

// One media file of a message, from kMediaFilesSql.
struct MediaFile {
  int32_t messageId = 0;
  MessageAttachment attachment;
};

void AddMediaFile(std::vector<MediaFile>& rows, const SqlRow& row) {
  MediaFile file;
  file.messageId = row.Int(0);  // ZMESSAGE
  if (file.messageId == 0) return;
  const char* stored = row.Raw(1);  // ZMEDIALOCALPATH
  if (stored == nullptr || *stored == '\0') return;
  file.attachment.storedPath = stored;
  const std::string_view path(file.attachment.storedPath);
  const size_t slash = path.rfind('/');
  file.attachment.name =
      Utf8ToUtf16(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (file.attachment.name.empty()) return;  // a folder, not a file
  rows.push_back(std::move(file));
}

// The sender of an incoming group message: the first member in list order whose JID contains
// the push name without its first character, computed once per push name.
class MemberFinder {
 public:
  explicit MemberFinder(const std::vector<Member>& members) : members_(members) {}

  // `pushName` has at least two code units.
  const Member* Find(const std::u16string& pushName) {
    auto it = cache_.find(pushName);
    if (it == cache_.end()) {
      const std::u16string_view needle = std::u16string_view(pushName).substr(1);
      int64_t found = -1;
      for (size_t i = 0; i < members_.size(); ++i) {
        if (Contains(members_[i].memberJid, needle)) {
          found = static_cast<int64_t>(i);
          break;
        }
      }
      it = cache_.emplace(pushName, found).first;
    }
    return it->second < 0 ? nullptr : &members_[static_cast<size_t>(it->second)];
  }

 private:
  const std::vector<Member>& members_;
  std::unordered_map<std::u16string, int64_t> cache_;
};

// The join rules of the header over the rows read. Messages that end without text keep an
// empty text; the grouping leaves them out.
void Join(std::vector<Chat> chatRows, const std::vector<Member>& members,
          const std::vector<MediaTitle>& media, std::vector<MediaFile> files,
          std::deque<ChatRecord>& messages) {
  // Members into chats, each chat's members in member row order.
  std::unordered_map<int32_t, std::vector<size_t>> membersOf;
  for (size_t i = 0; i < members.size(); ++i) membersOf[members[i].chatId].push_back(i);
  for (Chat& chat : chatRows) {
    auto it = membersOf.find(chat.chatId);
    if (it == membersOf.end()) continue;
    for (size_t i : it->second) {
      const Member& member = members[i];
      if (!chat.memberJids.empty()) {
        chat.memberJids += u',';
        chat.memberJids += member.memberJid;
        if (!member.contactName.empty()) {
          chat.memberNames += u',';
          chat.memberNames += member.contactName;
        }
      } else {
        chat.memberJids = member.memberJid;
        chat.memberNames = member.contactName;
      }
    }
  }

  // Chat details and sender of each message.
  std::unordered_map<int32_t, const Chat*> chatById;
  for (const Chat& chat : chatRows) chatById.emplace(chat.chatId, &chat);  // first one wins
  MemberFinder finder(members);
  for (ChatRecord& m : messages) {
    auto it = chatById.find(m.chatId);
    if (it == chatById.end()) continue;  // unknown chat: the message stays as read
    const Chat& chat = *it->second;
    m.chatName = chat.partnerName;
    m.memberJids = chat.memberJids.empty() ? chat.contactJid : chat.memberJids;
    m.memberNames = chat.memberNames.empty() ? chat.partnerName : chat.memberNames;
    const bool group = Contains(m.memberJids, u",");  // two or more member JIDs
    const Member* sender = nullptr;
    if (m.isFromMe != 0) {
      m.senderName = u"Me";
      m.pushName.clear();
    } else if (group && m.pushName.size() > 1 &&
               // The push name of a number is "+" and its digits; member JIDs hold the digits.
               (sender = finder.Find(m.pushName)) != nullptr) {
      m.senderName = sender->contactName;
    } else {
      m.senderName = chat.partnerName;
    }
  }

  // Media titles for messages without text.
  std::unordered_map<int32_t, const std::u16string*> titleOf;
  for (const MediaTitle& item : media) titleOf.emplace(item.messageId, &item.title);
  for (ChatRecord& m : messages) {
    if (m.messageId != 0 && m.text.empty()) {
      auto it = titleOf.find(m.messageId);
      if (it != titleOf.end()) m.text = *it->second;
    }
  }

  // Media files as attachments; a message still without text names them.
  std::unordered_map<int32_t, std::vector<MessageAttachment>> filesOf;
  for (MediaFile& file : files) filesOf[file.messageId].push_back(std::move(file.attachment));
  for (ChatRecord& m : messages) {
    if (m.messageId == 0) continue;
    auto it = filesOf.find(m.messageId);
    if (it == filesOf.end()) continue;
    // Z_PK is unique, so each list has one message; a damaged file repeating it gives the
    // files to the first.
    m.attachments = std::move(it->second);
    filesOf.erase(it);
    if (m.text.empty()) {
      for (const MessageAttachment& attachment : m.attachments) {
        if (!m.text.empty()) m.text += u", ";
        m.text += attachment.name;
      }
    }
  }
}

// What a message deleted for everyone (ZMESSAGETYPE 14) shows: the phone keeps the row and
// drops its text.
constexpr char16_t kRevokedText[] = u"This message was deleted";

void AddRevoked(std::unordered_set<int64_t>& revoked, const SqlRow& row) {
  revoked.insert(ParseLeadingInt64(row.Raw(0)));
}

// The deleted messages: marks the live rows deleted for everyone, then adds the rows carved
// from `source` with the sessions, members and media that only carving still knows. Returns
// 0, or a stop answer (the carved rows are then left out; the live ones stay as read).
int ReadDeleted(const ProgressState& progress, const CarveSource& source, const std::string& path,
                std::vector<Chat>& chatRows, std::vector<Member>& members, MessageRows& messages,
                std::vector<MediaTitle>& media, std::vector<MediaFile>& files,
                DeletionReport& report) {
  int stopped = 0;
  std::unordered_set<int64_t> revoked;
  (void)ReadTable(progress, path, WhatsAppExtractor::kRevokedSql, revoked, AddRevoked, stopped);
  if (stopped != 0) return stopped;
  for (ChatRecord& m : messages.records) {
    if (!revoked.contains(m.messageId)) continue;
    m.isDeleted = 1;
    m.text = kRevokedText;
  }
  std::unordered_set<int64_t> liveChats;
  for (const Chat& chat : chatRows) liveChats.insert(chat.chatId);

  StopCheck stop(&progress);
  DeletedWhatsApp deleted;
  if (int answer = CarveWhatsApp(source, path, progress, liveChats, stop, deleted, report);
      answer != 0) {
    return answer;
  }
  for (auto& chat : deleted.chats) chatRows.push_back(std::move(chat));
  for (auto& member : deleted.members) members.push_back(std::move(member));
  for (auto& item : deleted.media) media.push_back(std::move(item));
  for (auto& [message, attachment] : deleted.files) {
    files.push_back({message, std::move(attachment)});
  }
  for (ChatRecord& m : deleted.messages) {
    messages.records.push_back(std::move(m));
    messages.NoteDate(messages.records.back().date);
  }
  return 0;
}

}  // namespace

int WhatsAppExtractor::Run(const std::string& path, ChatMap& chats) {
  std::vector<Chat> chatRows;
  std::vector<Member> members;
  MessageRows messages;
  std::vector<MediaTitle> media;
  std::vector<MediaFile> files;
  // Only the media query decides the result; the others fail silently with an empty list.
  // A stop ends the reading at the interrupted query; what was read is still joined.
  int stopped = 0;
  int code = kOk;
  status_ = {};
  (void)ReadTable(progress_, path, kChatsSql, chatRows, AddChat, stopped);
  if (stopped == 0) (void)ReadTable(progress_, path, kMembersSql, members, AddMember, stopped);
  if (stopped == 0) {
    (void)ReadTable(progress_, path, kMessagesSql, messages, AddMessage, stopped, &status_);
  }
  if (stopped == 0) code = ReadTable(progress_, path, kMediaSql, media, AddMediaTitle, stopped);
  if (stopped == 0) {
    (void)ReadTable(progress_, path, kMediaFilesSql, files, AddMediaFile, stopped);
  }
  const bool recovering = stopped == 0 && carveSource_.enabled() && status_.ok();
  if (recovering) {
    stopped = ReadDeleted(progress_, carveSource_, path, chatRows, members, messages, media, files,
                          status_.deletion);
  }
  if (stopped != 0) code = stopped;

  Join(std::move(chatRows), members, media, std::move(files), messages.records);
  if (recovering) {
    for (const ChatRecord& m : messages.records) {
      if (m.isDeleted != 0 && !m.text.empty()) ++status_.deletion.recovered;
    }
  }
  // Only messages with text are listed (group events, unnamed media drop out here).
  internal::MoveIntoDateGroups(
      messages, chats, [](const ChatRecord& m) { return m.chatId; },
      [](const ChatRecord& m) { return !m.text.empty(); });
  return code;
}

}  // namespace salvora
