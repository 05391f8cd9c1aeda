// The pieces of markup the export and the print page generate around record values.
//
// Every value from a record is escaped before it enters a page: "&", "<", ">", '"' and "'"
// become character references, so a message that holds markup or script shows as text and
// never runs in the reader's browser. In contacts and notes, line breaks (LF, CR LF or CR)
// become "<br />". All results are UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/records.h"

namespace salvora {

// The value as HTML text.
[[nodiscard]] std::string EscapeHtml(std::u16string_view text);
[[nodiscard]] std::string EscapeHtml8(std::string_view utf8);
// As EscapeHtml, with every line break written as "<br />".
[[nodiscard]] std::string EscapeHtmlLines(std::u16string_view text);

// "Incoming" when the call was answered, else "Outgoing".
[[nodiscard]] std::u16string CallTypeText(const CallRecord& call);
// The duration text of a call: "Missed" (answered) or "Canceled" (not answered) for 0
// seconds, else "59 Sec", "1 Min 0 Sec", "1 Hour 0 Min" (FormatDuration).
[[nodiscard]] std::u16string CallDurationText(const CallRecord& call);

// Table rows of the category pages, each "\t<tr>" + cells + "</tr>\r\n":
// contacts: name, phone, email, (empty), url, (empty), organization, deleted;
// calls: contact name, address, date, type, duration, deleted;
// notes: title, date, content, deleted.
// The last cell says "Yes" for a record with the deleted mark and "No" otherwise, and the row
// of such a record opens as "\t<tr class=\"deleted\">" (the templates tint it).
[[nodiscard]] std::string ContactRow(const ContactRecord& contact);
[[nodiscard]] std::string CallRow(const CallRecord& call);
[[nodiscard]] std::string NoteRow(const NoteRecord& note);

// The person line of a conversation page: "Name: <contact>, Phone: <address>" with "Unknown"
// for an empty contact name; for a WhatsApp chat "Name: <memberNames>, Phone: <memberJids>".
[[nodiscard]] std::string MessagePersonLine(const MessageRecord& row);
[[nodiscard]] std::string ChatPersonLine(const ChatRecord& row);

// One message of a conversation page: a "date" line naming the sender ("Me" for own
// messages; the contact name, or the address when that is empty or "Unknown"; in a group chat
// the sender's name or address likewise, PartyOf), then the text and attachments in a bubble of
// class "send_msg" or "recv_msg", "del_send_msg" / "del_recv_msg" for a deleted message. WhatsApp
// names a received message's sender by `senderName`, or by `pushName` when that is empty or
// "Unknown".
[[nodiscard]] std::string MessageBlock(const MessageRecord& message);
[[nodiscard]] std::string ChatBlock(const ChatRecord& message);

// How an attachment shows on a page: a picture inline, a video or a sound with its controls,
// anything else as a link.
enum class AttachmentKind { kPicture, kVideo, kAudio, kOther };

// The kind of an attachment by its MIME type ("image/jpeg", "video/quicktime", ...), else by
// the extension of its name or stored path: jpg/jpeg/png/gif/heic/heif pictures, mp4/mov/m4v
// videos, m4a/mp3/wav/caf/amr/aac sounds.
[[nodiscard]] AttachmentKind AttachmentKindOf(const MessageAttachment& attachment);
// Whether the attachment is a HEIC/HEIF picture (by MIME type or extension).
[[nodiscard]] bool IsHeicAttachment(const MessageAttachment& attachment);

// A relative path as a URL: each component's UTF-8 bytes percent-encoded except the
// unreserved ones (letters, digits, "-", ".", "_", "~"), joined with "/". No component can
// then start a scheme, a query or a fragment.
[[nodiscard]] std::string RelativeUrl(const std::filesystem::path& relative);

// Where the copy of one attachment is, relative to its page, and how to show it (a HEIC
// converted to JPEG shows as a picture; one kept as HEIC as a link).
struct AttachmentLink {
  std::string url;  // RelativeUrl of the copy
  AttachmentKind kind = AttachmentKind::kOther;
};
// The copies of a conversation's attachments, by the attachment record they came from.
using AttachmentLinks = std::unordered_map<const MessageAttachment*, AttachmentLink>;

// The attachments of a message as bubble content, each in a <div class="attachment">:
// <img src loading="lazy" alt>, <video controls preload="none" src>, <audio controls
// preload="none" src> or <a href>name</a>. An attachment without a link is named as text:
// "name (not in the backup)" when the record has no path, else "name (not copied)". Nothing
// is appended for an empty list.
void AppendAttachments(std::string& out, const std::vector<MessageAttachment>& attachments,
                       const AttachmentLinks* links);

// Appending forms for writers that assemble large pages. With `links`, attachments show
// their copies; without, they are named as text.
void AppendHtml(std::string& out, std::u16string_view text);
void AppendHtmlLines(std::string& out, std::u16string_view text);
void AppendMessageBlock(std::string& out, const MessageRecord& message,
                        const AttachmentLinks* links = nullptr);
void AppendChatBlock(std::string& out, const ChatRecord& message,
                     const AttachmentLinks* links = nullptr);

}  // namespace salvora
