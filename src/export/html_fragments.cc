/*
 * Turns record values into escaped HTML pieces for the export pages: table rows for contacts,
 * calls and notes, message and chat blocks with their attachments, and percent-encoded relative
 * URLs. Every text value passes through AppendEscaped, which copies runs of ordinary characters in
 * one step and replaces the five markup characters and, for multi-line cells, line breaks.
 * Attachments are classified by MIME type and then by extension. An attachment whose copy is found
 * in the AttachmentLinks map is rendered as an image, video, audio element or plain link; any
 * other is named as text.
 */
#include "export/html_fragments.h"

#include <type_traits>

#include "core/format.h"
#include "core/text.h"

namespace salvora {
namespace {

// The character reference of a markup character, or nullptr for any other.
const char* Reference(char32_t c) {
  // Both quote characters are replaced, so escaped text can stand inside attribute values in
  // either quote style as well as in element content.
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return nullptr;
  }
}

// Appends `text` escaped, converting the runs between markup characters (and, with `lines`,
// line breaks) to UTF-8 in one go.
template <typename Char, typename AppendRun>
void AppendEscaped(std::string& out, std::basic_string_view<Char> text, bool lines,
                   AppendRun append_run) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Widening through the unsigned type keeps UTF-8 bytes of 0x80 and above, and UTF-16 units, as
    // positive values, so none of them can equal a markup character.
    const char32_t c = static_cast<std::make_unsigned_t<Char>>(text[i]);
    const char* ref = Reference(c);
    // Only with lines set: CR, LF and CR LF each become one <br />, so "x\r\ny" gives "x<br />y"
    // while "x\n\ny" gives two breaks.
    const bool brk = lines && (c == '\r' || c == '\n');
    if (ref == nullptr && !brk) continue;
    // The pending run is flushed before each replacement: "a<b" appends "a", then "&lt;", and the
    // call after the loop appends "b". Text without markup is appended by that final call alone.
    append_run(out, text.substr(run, i - run));
    if (ref != nullptr) {
      out += ref;
    } else {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;  // CR LF is one break
      out += "<br />";
    }
    run = i + 1;
  }
  append_run(out, text.substr(run));
}

// The two run appenders let one loop serve UTF-16 text, converted to UTF-8, and UTF-8 text, copied
// as is.
void AppendRun16(std::string& out, std::u16string_view run) { AppendUtf16AsUtf8(out, run); }
void AppendRun8(std::string& out, std::string_view run) { out.append(run); }

// Multi-line cells turn the value's line breaks into <br />; single-line cells only escape markup.
void Cell(std::string& row, std::u16string_view value, bool lines = false) {
  row += "<td>";
  if (lines) {
    AppendHtmlLines(row, value);
  } else {
    AppendHtml(row, value);
  }
  row += "</td>";
}

// "Unknown" is what the extractors write for a party they could not name; the address
// says more then.
bool IsUnnamed(const std::u16string& name) { return name.empty() || name == u"Unknown"; }

// Lower-case ASCII of a short piece of UTF-16 text (extensions and MIME types).
std::string LowerAscii(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    // Any non-ASCII unit becomes '?', so the result never matches one of the ASCII types or
    // extensions it is compared with.
    out += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return out;
}

// The extension after the last dot of the last component, lower-case, or "".
std::string ExtensionOf(std::u16string_view name) {
  const size_t slash = name.find_last_of(u"/\\");
  if (slash != std::u16string_view::npos) name.remove_prefix(slash + 1);
  const size_t dot = name.rfind(u'.');
  // Extensions longer than seven characters count as none: "photo.jpeg" (size 10, dot at 5) gives
  // "jpeg", but "a.verylongext" (13 - 1 = 12 > 8) gives "". A trailing dot also gives "".
  if (dot == std::u16string_view::npos || name.size() - dot > 8) return {};
  return LowerAscii(name.substr(dot + 1));
}

std::string AttachmentExtension(const MessageAttachment& a) {
  std::string ext = ExtensionOf(a.name);
  // The shown name wins; the stored path, held as UTF-8, is consulted only when the name has no
  // usable extension.
  if (ext.empty()) ext = ExtensionOf(Utf8ToUtf16(a.storedPath));
  return ext;
}

bool OneOf(const std::string& value, std::initializer_list<std::string_view> list) {
  for (std::string_view item : list) {
    if (value == item) return true;
  }
  return false;
}

void AppendAttachmentName(std::string& out, const MessageAttachment& a) {
  AppendHtml(out, a.name.empty() ? std::u16string_view(u"attachment") : a.name);
}

void AppendBlock(std::string& out, bool from_me, bool deleted, std::u16string_view date,
                 std::u16string_view sender, std::u16string_view text,
                 const std::vector<MessageAttachment>& attachments, const AttachmentLinks* links) {
  // Date and sender are escaped; a block from the owner shows "Me" in place of any sender, and the
  // bubble's class is one of four, chosen by direction and the deleted flag.
  out += "<div class=\"date\">Date: ";
  AppendHtml(out, date);
  out += ' ';
  if (from_me) {
    out += "Me";
  } else {
    AppendHtml(out, sender);
  }
  out += ":</div>\r\n";
  if (from_me) {
    out += deleted ? "<div class=\"del_send_msg\">" : "<div class=\"send_msg\">";
  } else {
    out += deleted ? "<div class=\"del_recv_msg\">" : "<div class=\"recv_msg\">";
  }
  // The attachments show their names; a text that only names them is not repeated.
  if (attachments.empty() || text != AttachmentNamesText(attachments)) AppendHtml(out, text);
  AppendAttachments(out, attachments, links);
  out += "</div>\r\n";
}

// The start of a category page's row: a deleted record's row carries the class "deleted",
// which the templates tint, so the mark shows without reading the last column.
std::string RowStart(int32_t isDeleted) {
  return isDeleted != 0 ? "\t<tr class=\"deleted\">" : "\t<tr>";
}

// The last cell of a category page's row, under the templates' "Deleted" header.
void DeletedCell(std::string& row, int32_t isDeleted) {
  row += isDeleted != 0 ? "<td>Yes</td>" : "<td>No</td>";
}

}  // namespace

AttachmentKind AttachmentKindOf(const MessageAttachment& a) {
  const std::string mime = LowerAscii(a.mimeType);
  // The MIME type decides first, lower-cased and matched by prefix, so "IMAGE/JPEG" is a picture.
  // Any other non-empty type except application/octet-stream is kOther without checking the
  // extension. Only an empty or generic type falls back to the extension, so an empty type with
  // the name "clip.MOV" is a video.
  if (mime.rfind("image/", 0) == 0) return AttachmentKind::kPicture;
  if (mime.rfind("video/", 0) == 0) return AttachmentKind::kVideo;
  if (mime.rfind("audio/", 0) == 0) return AttachmentKind::kAudio;
  if (!mime.empty() && mime != "application/octet-stream") return AttachmentKind::kOther;
  const std::string ext = AttachmentExtension(a);
  if (OneOf(ext, {"jpg", "jpeg", "png", "gif", "heic", "heif"})) return AttachmentKind::kPicture;
  if (OneOf(ext, {"mp4", "mov", "m4v"})) return AttachmentKind::kVideo;
  if (OneOf(ext, {"m4a", "mp3", "wav", "caf", "amr", "aac"})) return AttachmentKind::kAudio;
  return AttachmentKind::kOther;
}

bool IsHeicAttachment(const MessageAttachment& a) {
  const std::string mime = LowerAscii(a.mimeType);
  // Matches the two exact MIME types, case-insensitively, or either extension.
  if (mime == "image/heic" || mime == "image/heif") return true;
  const std::string ext = AttachmentExtension(a);
  return ext == "heic" || ext == "heif";
}

std::string RelativeUrl(const std::filesystem::path& relative) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Each path component is encoded on its own and joined with '/'. Every byte outside the
  // unreserved set (letters, digits, - . _ ~) becomes %XX in upper-case hex, so "my file.html"
  // becomes "my%20file.html" and UTF-8 "é" becomes "%C3%A9".
  for (const std::filesystem::path& part : relative) {
    if (!out.empty()) out += '/';
    for (unsigned char c : part.native()) {
      const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                              c == '~';
      if (unreserved) {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
    }
  }
  return out;
}

void AppendAttachments(std::string& out, const std::vector<MessageAttachment>& attachments,
                       const AttachmentLinks* links) {
  for (const MessageAttachment& a : attachments) {
    // No line break between the pieces: the bubble keeps the text's own breaks.
    out += "<div class=\"attachment\">";
    const AttachmentLink* link = nullptr;
    if (links != nullptr) {
      // Links are looked up by the attachment's address, so the map must point at the very
      // MessageAttachment objects being rendered; a copy of the record finds no link.
      if (auto it = links->find(&a); it != links->end()) link = &it->second;
    }
    if (link == nullptr) {
      AppendAttachmentName(out, a);
      // An empty path gives "not in the backup"; any other attachment without a link gives "not
      // copied".
      out += a.path.empty() ? " (not in the backup)" : " (not copied)";
      out += "</div>";
      continue;
    }
    // The URL is percent-encoded already; escaping it again costs nothing and keeps the
    // attribute safe whatever produced it.
    const std::string url = EscapeHtml8(link->url);
    switch (link->kind) {
      case AttachmentKind::kPicture:
        // The name goes into alt, title or the link text escaped, like every other value.
        out += "<img src=\"" + url + "\" loading=\"lazy\" alt=\"";
        AppendAttachmentName(out, a);
        out += "\">";
        break;
      case AttachmentKind::kVideo:
        out += "<video controls preload=\"none\" src=\"" + url + "\" title=\"";
        AppendAttachmentName(out, a);
        out += "\"></video>";
        break;
      case AttachmentKind::kAudio:
        out += "<audio controls preload=\"none\" src=\"" + url + "\" title=\"";
        AppendAttachmentName(out, a);
        out += "\"></audio>";
        break;
      case AttachmentKind::kOther:
        out += "<a href=\"" + url + "\">";
        AppendAttachmentName(out, a);
        out += "</a>";
        break;
    }
    out += "</div>";
  }
}

void AppendHtml(std::string& out, std::u16string_view text) {
  AppendEscaped(out, text, false, AppendRun16);
}

void AppendHtmlLines(std::string& out, std::u16string_view text) {
  AppendEscaped(out, text, true, AppendRun16);
}

std::string EscapeHtml8(std::string_view utf8) {
  std::string out;
  AppendEscaped(out, utf8, false, AppendRun8);
  return out;
}

std::string EscapeHtml(std::u16string_view text) {
  std::string out;
  AppendHtml(out, text);
  return out;
}

std::string EscapeHtmlLines(std::u16string_view text) {
  std::string out;
  AppendHtmlLines(out, text);
  return out;
}

std::u16string CallTypeText(const CallRecord& call) {
  return call.answered != 0 ? u"Incoming" : u"Outgoing";
}

std::u16string CallDurationText(const CallRecord& call) {
  // A zero duration replaces the time: a nonzero answered gives "Missed" and zero gives
  // "Canceled"; any other duration goes to FormatDuration.
  if (call.duration == 0) return call.answered != 0 ? u"Missed" : u"Canceled";
  return FormatDuration(call.duration);
}

std::string ContactRow(const ContactRecord& c) {
  // Every row kind opens with RowStart and closes with the Yes/No cell, so all three share the
  // deleted styling and the last column.
  std::string row = RowStart(c.isDeleted);
  Cell(row, c.name, true);
  Cell(row, c.phone, true);
  Cell(row, c.email, true);
  Cell(row, {});  // the record has no value for this column
  Cell(row, c.url, true);
  Cell(row, {});
  Cell(row, c.organization, true);
  DeletedCell(row, c.isDeleted);
  row += "</tr>\r\n";
  return row;
}

std::string CallRow(const CallRecord& c) {
  std::string row = RowStart(c.isDeleted);
  // Call cells are single-line; contact and note fields that may span lines use the line-break
  // form.
  Cell(row, c.contactName);
  Cell(row, c.address);
  Cell(row, c.date);
  Cell(row, CallTypeText(c));
  Cell(row, CallDurationText(c));
  DeletedCell(row, c.isDeleted);
  row += "</tr>\r\n";
  return row;
}

std::string NoteRow(const NoteRecord& n) {
  std::string row = RowStart(n.isDeleted);
  Cell(row, n.title, true);
  Cell(row, n.date);
  Cell(row, n.content, true);
  DeletedCell(row, n.isDeleted);
  row += "</tr>\r\n";
  return row;
}

std::string MessagePersonLine(const MessageRecord& row) {
  // An empty contact name shows as "Unknown"; the address is printed as it is, even when empty.
  std::u16string name = row.contactName.empty() ? std::u16string(u"Unknown") : row.contactName;
  return "Name: " + EscapeHtml(name) + ", Phone: " + EscapeHtml(row.address);
}

std::string ChatPersonLine(const ChatRecord& row) {
  return "Name: " + EscapeHtml(row.memberNames) + ", Phone: " + EscapeHtml(row.memberJids);
}

void AppendMessageBlock(std::string& out, const MessageRecord& m, const AttachmentLinks* links) {
  // In a group chat a received block names its sender, not the conversation.
  const MessageParty party = PartyOf(m);
  // The sender falls back to the party's address when its name is empty or "Unknown"; AppendBlock
  // shows it only on received blocks.
  AppendBlock(out, m.isFromMe != 0, m.isDeleted != 0, m.date,
              IsUnnamed(party.name) ? party.address : party.name, m.text, m.attachments, links);
}

void AppendChatBlock(std::string& out, const ChatRecord& m, const AttachmentLinks* links) {
  // Chats fall back from senderName to pushName under the same test.
  AppendBlock(out, m.isFromMe != 0, m.isDeleted != 0, m.date,
              IsUnnamed(m.senderName) ? m.pushName : m.senderName, m.text, m.attachments, links);
}

// Builds one block into a fresh string, passing no links argument.
std::string MessageBlock(const MessageRecord& m) {
  std::string out;
  AppendMessageBlock(out, m);
  return out;
}

std::string ChatBlock(const ChatRecord& m) {
  std::string out;
  AppendChatBlock(out, m);
  return out;
}

}  // namespace salvora
