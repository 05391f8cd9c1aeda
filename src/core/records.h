// The records a scan produces and the containers an engine fills.
//
// Records are plain values: integers are 32-bit, flags are 0 for false, texts are UTF-16,
// and every date is a "YYYY-MM-DD HH:MM:SS" text. Database records start with `isDeleted`,
// non-zero for a record read from deleted database content; the extractors read live rows
// and always leave it 0. The caller owns every container and passes it to the engine by
// reference; the engine appends (or, where an operation says so, replaces).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace salvora {

// One file sent with a message (Messages or WhatsApp), as the message's own database names it.
// The extractor fills `name`, `mimeType` and `storedPath`; the engine then finds the file's
// content in the source and sets `path` (empty when the backup does not hold the file).
struct MessageAttachment {
  std::u16string name;      // the file name the phone shows (transfer name, else the last part)
  std::u16string mimeType;  // as the database stores it; may be empty
  std::string storedPath;   // as stored: "~/Library/SMS/Attachments/...", "Media/<jid>/..."
  std::filesystem::path path;  // the content on disk; empty when not in the source
};

// The text an extractor gives a message sent without text: its attachments' names joined with
// ", ". Writers that show the attachments themselves use it to tell such a text from one the
// sender wrote, and do not repeat the names.
inline std::u16string AttachmentNamesText(const std::vector<MessageAttachment>& attachments) {
  std::u16string names;
  for (const MessageAttachment& a : attachments) {
    if (!names.empty()) names += u", ";
    names += a.name;
  }
  return names;
}

// One SMS or iMessage message.
//
// A one-to-one chat is keyed by the other party's handle (a positive handle ROWID). A group
// chat (more than one member) is one conversation keyed by the negative of its chat ROWID, so
// the two key spaces never meet; its messages carry the conversation's name and members in
// `contactName` and `address`, and a received one names its sender in `senderAddress` and
// `senderName`.
struct MessageRecord {
  int32_t isDeleted = 0;
  int32_t isFromMe = 0;
  int32_t rowId = 0;
  int32_t handleId = 0;  // key of the conversation map: handle ROWID, or -(chat ROWID)
  std::u16string date;
  // One-to-one: the other party's phone number or e-mail address. Group: the members'
  // addresses joined with ", ".
  std::u16string address;
  // One-to-one: from the address book, empty when no entry matches. Group: the chat's display
  // name, else its members' names (address-book name, else address) joined with ", ".
  std::u16string contactName;
  // Never empty for a produced record: a message without text but with attachments names
  // them here.
  std::u16string text;
  std::vector<MessageAttachment> attachments;  // in the order they were sent
  // Group chats only, for a received message: the sender's address and address-book name
  // (empty when no entry matches). Empty for my own messages and in one-to-one chats.
  std::u16string senderAddress;
  std::u16string senderName;
};

// Whether a message belongs to a group chat's conversation (negative key).
[[nodiscard]] inline bool InGroupChat(const MessageRecord& m) { return m.handleId < 0; }

// The other party of one message: for a received message of a group chat its sender, for
// every other message the conversation (`contactName` and `address`). `name` may be empty
// (no address-book entry); both refer into `m` and live as long as it does.
struct MessageParty {
  const std::u16string& name;
  const std::u16string& address;
};
[[nodiscard]] inline MessageParty PartyOf(const MessageRecord& m) {
  if (InGroupChat(m) && m.isFromMe == 0) return {m.senderName, m.senderAddress};
  return {m.contactName, m.address};
}

// One address-book person.
struct ContactRecord {
  int32_t isDeleted = 0;
  std::u16string email;
  std::u16string url;
  std::u16string phone;  // as the address book stores it, often several numbers; never empty
  std::u16string organization;
  std::u16string name;
};

// One call-log entry.
struct CallRecord {
  int32_t isDeleted = 0;
  int32_t answered = 0;  // non-zero: shown as "Incoming", zero: "Outgoing"
  int32_t duration = 0;  // whole seconds; 0 for calls that did not connect
  std::u16string date;
  std::u16string address;  // never empty for a produced record
  std::u16string contactName;
};

// One note.
struct NoteRecord {
  int32_t isDeleted = 0;
  std::u16string date;  // creation time
  std::u16string title;
  std::u16string content;  // plain text
};

// One WhatsApp message.
struct ChatRecord {
  int32_t isDeleted = 0;
  int32_t isFromMe = 0;
  int32_t messageId = 0;
  int32_t chatId = 0;  // key of the WhatsApp conversation map; never 0
  std::u16string date;
  std::u16string senderName;   // "Me" for own messages
  std::u16string text;         // body, or the media item's title when the body is empty
  std::u16string pushName;     // empty for own messages
  std::u16string memberNames;  // partner name, or group members' names joined by ","
  std::u16string memberJids;   // partner id, or group members' ids joined by ","
  std::u16string chatName;
  std::vector<MessageAttachment> attachments;  // the message's media items
};

// One file of the camera roll, photo stream, message attachments or WhatsApp attachments.
struct FileRecord {
  uint32_t size = 0;             // low 32 bits of the file size
  std::u16string name;           // display name
  std::filesystem::path path;    // the file's content on disk
};

// One file stored by an app (App Photos, App Videos).
struct AppFileRecord {
  uint32_t size = 0;
  std::u16string appName;  // bundle id without "com."/"net.", or "other"
  std::u16string fileName;
  std::filesystem::path path;
};

// One QQ or WeChat message of a chat store, read page by page from the database file: a live
// row, or a row carved out of free space or a free page.
struct ChatStoreRecord {
  int32_t isDeleted = 0;  // 1 for a carved row
  int32_t isFromMe = 0;   // 1 when the row's direction column holds the constant 0
  int32_t rowId = 0;      // the row's rowid (low 32 bits) for a live row; 0 for a carved row
  std::u16string date;    // the time column in local time; empty when the row holds none
  std::u16string text;    // never empty for a produced record
};

using MessageList = std::vector<MessageRecord>;
using ContactList = std::vector<ContactRecord>;
using CallList = std::vector<CallRecord>;
using NoteList = std::vector<NoteRecord>;
using ChatList = std::vector<ChatRecord>;
using FileList = std::vector<FileRecord>;
using AppFileList = std::vector<AppFileRecord>;
using ChatStoreList = std::vector<ChatStoreRecord>;

// Conversation maps: key ascending, each list in ascending date order.
using MessageMap = std::map<int32_t, MessageList>;  // by handleId (negative: a group chat)
using ChatMap = std::map<int32_t, ChatList>;        // by chatId
// App map: app name ascending by code unit, each list in app-file-list order.
using AppFileMap = std::map<std::u16string, AppFileList>;
// One chat store (one database): conversation key ascending by code unit (QQ: the peer's uin;
// WeChat: the friend's user name, and "Unknown" for messages found on free pages), each list
// in ascending date order.
using ChatStoreMap = std::map<std::u16string, ChatStoreList>;
// Every chat store of a source: QQ account folder name, or "User1", "User2", ... for the
// WeChat databases in manifest order.
using ChatStoreAccounts = std::map<std::u16string, ChatStoreMap>;

}  // namespace salvora
