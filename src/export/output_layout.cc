/*
 * Turns record values into folder and file names under an export root and lays out the fixed
 * category folders, per-run pages and conversation files. Every name taken from a record passes
 * through SafeName, which replaces characters file systems refuse and caps the UTF-8 byte length.
 * SafeFileName and SafeNameWithSuffix spend that cap so that an extension or suffix survives the
 * cut. Run stamps from FormatRunStamp tag per-run folders and pages, and UniquePath picks a free
 * numbered name when the wanted one already exists on disk.
 */
#include "export/output_layout.h"

#include <cstdint>
#include <cstdio>
#include <system_error>

#include "core/text.h"
#include "platform/local_time.h"

namespace salvora {
namespace {

// An extension longer than this in UTF-8 bytes is not kept apart by SafeFileName; the whole name
// is cut as one instead.
constexpr size_t kMaxKeptExtensionBytes = 32;

// SafeName passes only single UTF-16 units here, so this gives at most 3. Surrogate pairs are
// counted as 4 bytes directly in SafeName's pair branch.
size_t Utf8Length(char32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  return 4;
}

size_t Utf8Length(std::u16string_view text) { return Utf16ToUtf8(text).size(); }

// Characters replaced by "_" in names: C0 and C1 controls, DEL, both path separators, the drive
// colon, wildcards, the quote, angle brackets and the pipe.
bool IsRefused(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) return true;  // control characters
  switch (cp) {
    case U'/':
    case U'\\':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
      return true;
    default:
      return false;
  }
}

void TrimBlanksAndDots(std::u16string& text) {
  while (!text.empty() && (text.back() == u' ' || text.back() == u'.')) text.pop_back();
}

// Cuts UTF-8 bytes to at most `max` without ending inside a character.
std::string CutUtf8(std::string bytes, size_t max) {
  if (bytes.size() <= max) return bytes;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
  bytes.resize(end);
  return bytes;
}

std::filesystem::path Under(const std::filesystem::path& root, std::u16string_view folder) {
  return root / PathOf(folder);
}

}  // namespace

// Fourteen digits in the order year, month, day, hour, minute, second. tm_year counts from 1900
// and tm_mon from 0, so tm_mon 0 is written as 01.
std::u16string FormatRunStamp(const std::tm& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return U(buf);
}

// Falls back to UTC when the local conversion fails. If both fail, the zeroed tm is formatted as
// it stands.
std::u16string RunStampNow() {
  std::tm t{};
  if (!platform::LocalCalendarTime(platform::NowUnixSeconds(), t)) {
    (void)platform::UtcCalendarTime(platform::NowUnixSeconds(), t);
  }
  return FormatRunStamp(t);
}

// Counts the UTF-8 bytes each kept character will take and stops before the first one that would
// pass max_bytes. Names are therefore cut between whole characters, and a surrogate pair is never
// split. With max_bytes 5 and "ab€c": a and b take 2 bytes, € takes 3 to reach 5, and c is
// dropped.
std::u16string SafeName(std::u16string_view name, size_t max_bytes) {
  std::u16string out;
  out.reserve(name.size());
  size_t bytes = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t unit = name[i];
    const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < name.size() &&
                      name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF;
    if (pair) {
      if (bytes + 4 > max_bytes) break;
      bytes += 4;
      out.push_back(unit);
      out.push_back(name[++i]);
      continue;
    }
    // The replacement U+FFFD is counted as 3 bytes, like any unit from U+0800 up.
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;  // an unpaired surrogate has no UTF-8
    if (IsRefused(unit)) unit = u'_';
    const size_t len = Utf8Length(static_cast<char32_t>(unit));
    if (bytes + len > max_bytes) break;
    bytes += len;
    out.push_back(unit);
  }
  // Trailing blanks and dots vanish on some file systems and make "." and ".." out of
  // names such as "..": trimming them also removes those two.
  TrimBlanksAndDots(out);
  // A name that was empty, or held only blanks and dots, becomes "_", so a path component is never
  // empty.
  if (out.empty()) out = u"_";
  return out;
}

// Cleans the whole name first and returns it if its UTF-8 form fits kMaxNameBytes. Otherwise, only
// the part before the last dot is cut, to leave room for an extension of at most 32 bytes. A name
// with no dot, with its only dot at the start, or with a longer extension is cut as a whole and
// loses its end.
std::u16string SafeFileName(std::u16string_view name) {
  std::u16string whole = SafeName(name, SIZE_MAX);
  if (Utf8Length(whole) <= kMaxNameBytes) return whole;
  size_t dot = whole.rfind(u'.');
  if (dot != std::u16string::npos && dot > 0) {
    std::u16string_view ext = std::u16string_view(whole).substr(dot);
    size_t ext_bytes = Utf8Length(ext);
    if (ext_bytes <= kMaxKeptExtensionBytes) {
      return SafeName(std::u16string_view(whole).substr(0, dot), kMaxNameBytes - ext_bytes) +
             std::u16string(ext);
    }
  }
  return SafeName(whole, kMaxNameBytes);
}

// The suffix's bytes are taken out of kMaxNameBytes, and the suffix is appended without being
// cleaned. If the suffix alone reaches the cap, the name still keeps up to 1 byte.
std::u16string SafeNameWithSuffix(std::u16string_view name, std::u16string_view suffix) {
  size_t suffix_bytes = Utf8Length(suffix);
  size_t room = suffix_bytes < kMaxNameBytes ? kMaxNameBytes - suffix_bytes : 1;
  return SafeName(name, room) + std::u16string(suffix);
}

std::filesystem::path PathOf(std::u16string_view name) {
  return std::filesystem::path(Utf16ToUtf8(name));
}

std::u16string_view CategoryFolderName(CategoryId id) {
  switch (id) {
    case CategoryId::CameraRoll:
      return u"Camera Roll";
    case CategoryId::PhotoStream:
      return u"Photo Stream";
    case CategoryId::AppPhotos:
      return u"App Photos";
    case CategoryId::AppVideos:
      return u"App Video";  // singular, unlike the tree label
    case CategoryId::Messages:
      return u"Message";
    case CategoryId::MessageAttachments:
      return u"Message Attachments";
    case CategoryId::Contacts:
      return u"Contacts";
    case CategoryId::CallHistory:
      return u"CallHistory";
    case CategoryId::Notes:
      return u"Notes";
    case CategoryId::WhatsApp:
      return u"WhatsApp Message";
    case CategoryId::WhatsAppAttachments:
      return u"WhatsApp Attachments";
  }
  return {};
}

std::filesystem::path CategoryFolder(const std::filesystem::path& root, CategoryId id) {
  return Under(root, CategoryFolderName(id));
}

// Returns `wanted` when nothing exists there. Otherwise it tries base(1)ext, base(2)ext and so on
// in the same folder, with the extension taken from the last dot: "a.b.txt" first tries
// "a.b(1).txt". The base is cut so that base, number and extension fit kMaxNameBytes; when the
// number and extension alone reach the cap, the base is kept whole.
std::filesystem::path UniquePath(const std::filesystem::path& wanted) {
  auto taken = [](const std::filesystem::path& p) {
    std::error_code ec;
    // symlink_status: a link counts as a name in use even when its target is missing, so
    // a copy never lands where a link points.
    std::filesystem::file_status st = std::filesystem::symlink_status(p, ec);
    // A missing path is free. Any other status counts as taken, unless reading it reported an
    // error; then the path is treated as free.
    if (st.type() == std::filesystem::file_type::not_found) return false;
    return !ec;
  };
  if (!taken(wanted)) return wanted;

  const std::string name = wanted.filename().string();
  size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  const std::filesystem::path folder = wanted.parent_path();
  for (unsigned long long n = 1;; ++n) {
    std::string number = "(" + std::to_string(n) + ")";
    size_t fixed = number.size() + ext.size();
    std::string cut_base = fixed < kMaxNameBytes ? CutUtf8(base, kMaxNameBytes - fixed) : base;
    std::filesystem::path candidate = folder / (cut_base + number + ext);
    if (!taken(candidate)) return candidate;
  }
}

std::filesystem::path FileDestination(const std::filesystem::path& root, CategoryId id,
                                      const FileRecord& file) {
  return CategoryFolder(root, id) / PathOf(SafeFileName(file.name));
}

std::filesystem::path AppFolder(const std::filesystem::path& root, CategoryId id,
                                const AppFileRecord& file) {
  return CategoryFolder(root, id) / PathOf(SafeName(file.appName));
}

std::filesystem::path AppFileDestination(const std::filesystem::path& root, CategoryId id,
                                         const AppFileRecord& file) {
  return AppFolder(root, id, file) / PathOf(SafeFileName(file.fileName));
}

std::u16string MessageContactName(const MessageRecord& row) {
  return row.contactName.empty() ? std::u16string(u"Unknown") : row.contactName;
}

// In a conversation outside a group chat that has an address, the address is added in parentheses:
// contact "Name" with address "123" gives "Name(123)". An empty contact name gives "Unknown".
std::u16string MessageFileBase(const MessageRecord& row) {
  std::u16string base = MessageContactName(row);
  if (!row.address.empty() && !InGroupChat(row)) base += u"(" + row.address + u")";
  return base;
}

// A member-name list containing a comma is taken as a group and named by chatName. Otherwise the
// name is "names(jids)", or the jids alone when there are no names. An empty result becomes
// "Unknown".
std::u16string WhatsAppChatName(const ChatRecord& row) {
  std::u16string name =
      row.memberNames.empty() ? row.memberJids : row.memberNames + u"(" + row.memberJids + u")";
  if (Contains(row.memberNames, u",")) name = row.chatName;  // a group chat
  if (name.empty()) name = u"Unknown";
  return name;
}

// The folder is the contact name, "-" and the run stamp, without a uniqueness check. Conversations
// whose contact names match therefore share one folder in a run, and their files are told apart by
// address and by UniquePath.
std::filesystem::path MessageConversationFolder(const std::filesystem::path& root,
                                                const MessageRecord& row,
                                                std::u16string_view stamp) {
  return CategoryFolder(root, CategoryId::Messages) /
         PathOf(SafeNameWithSuffix(MessageContactName(row), u"-" + std::u16string(stamp)));
}

ConversationPaths MessageConversationPaths(const std::filesystem::path& root,
                                           const MessageRecord& row, std::u16string_view stamp) {
  ConversationPaths paths;
  paths.folder = MessageConversationFolder(root, row, stamp);
  std::u16string base = MessageFileBase(row);
  // Each path is made unique only against what exists on disk now, and nothing is created here. A
  // later call returns a different name only once the earlier file has been written.
  paths.transcript = UniquePath(paths.folder / PathOf(SafeNameWithSuffix(base, u".txt")));
  paths.page = UniquePath(paths.folder / PathOf(SafeNameWithSuffix(base, u".html")));
  return paths;
}

std::filesystem::path WhatsAppChatFolder(const std::filesystem::path& root, const ChatRecord& row,
                                         std::u16string_view stamp) {
  return CategoryFolder(root, CategoryId::WhatsApp) /
         PathOf(SafeNameWithSuffix(WhatsAppChatName(row), u"-" + std::u16string(stamp)));
}

ConversationPaths WhatsAppChatPaths(const std::filesystem::path& root, const ChatRecord& row,
                                    std::u16string_view stamp) {
  ConversationPaths paths;
  paths.folder = WhatsAppChatFolder(root, row, stamp);
  std::u16string name = WhatsAppChatName(row);
  paths.transcript = UniquePath(paths.folder / PathOf(SafeNameWithSuffix(name, u".txt")));
  paths.table = UniquePath(paths.folder / PathOf(SafeNameWithSuffix(name, u".csv")));
  paths.page = UniquePath(paths.folder / PathOf(SafeNameWithSuffix(name, u".html")));
  return paths;
}

// The stamp is cleaned as a folder name, so each run gets its own contacts folder while the file
// names inside it stay fixed.
std::filesystem::path ContactsFolder(const std::filesystem::path& root, std::u16string_view stamp) {
  return CategoryFolder(root, CategoryId::Contacts) / PathOf(SafeName(stamp));
}

std::filesystem::path ContactsPagePath(const std::filesystem::path& root,
                                       std::u16string_view stamp) {
  return ContactsFolder(root, stamp) / "Contacts.html";
}

std::filesystem::path ContactsTablePath(const std::filesystem::path& root,
                                        std::u16string_view stamp) {
  return ContactsFolder(root, stamp) / "Contacts.csv";
}

std::filesystem::path AddressBookCopyPath(const std::filesystem::path& root,
                                          std::u16string_view stamp) {
  return ContactsFolder(root, stamp) / "AddressBook.sqlitedb";
}

std::filesystem::path CallHistoryPagePath(const std::filesystem::path& root,
                                          std::u16string_view stamp) {
  return CategoryFolder(root, CategoryId::CallHistory) /
         PathOf(SafeNameWithSuffix(u"CallHistory_" + std::u16string(stamp), u".html"));
}

std::filesystem::path NotesPagePath(const std::filesystem::path& root, std::u16string_view stamp) {
  return CategoryFolder(root, CategoryId::Notes) /
         PathOf(SafeNameWithSuffix(u"Notes_" + std::u16string(stamp), u".html"));
}

// These names carry no stamp, so every run into the same root maps to the same paths; the same
// holds for index.html and records.jsonl below.
std::filesystem::path MessagesTablePath(const std::filesystem::path& root) {
  return CategoryFolder(root, CategoryId::Messages) / "sms.csv";
}

std::filesystem::path MessagesDatabaseCopyPath(const std::filesystem::path& root) {
  return CategoryFolder(root, CategoryId::Messages) / "sms.db";
}

// Unlike IndexPagePath, the per-run index page carries the stamp, so each run writes a distinct
// page beside the fixed index.html.
std::filesystem::path RunIndexPagePath(const std::filesystem::path& root,
                                       std::u16string_view stamp) {
  return root / PathOf(SafeNameWithSuffix(u"index-" + std::u16string(stamp), u".html"));
}

std::filesystem::path IndexPagePath(const std::filesystem::path& root) {
  return root / "index.html";
}

std::filesystem::path RecordsListPath(const std::filesystem::path& root) {
  return root / "records.jsonl";
}

}  // namespace salvora
