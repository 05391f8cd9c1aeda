// Text transcripts and CSV tables of the export.
//
// Every file starts with the UTF-8 byte-order mark and ends each line with CR LF; a line
// break inside a value is written as CR LF too (a value's own CR LF stays one break).
//
// Transcript: per message three lines and a blank one, each label right-aligned in ten
// columns; the second label is "Data" as it always was:
//         To: Ann(555-12-12)
//       Data: 2015-03-07 09:05:02
//    Content: Hello [attachment: IMG_0001.HEIC]
//
// A message with the deleted mark has "[deleted] " before its content.
//
// A message's attachments are named after its text, each as " [attachment: <name>]" (without
// the blank when the text is empty); the "Content" column of the tables does the same.
//
// Tables follow RFC 4180: a field holding a comma, a double quote, CR or LF is enclosed in
// double quotes and its own quotes are doubled, so a value never shifts the columns.
//   <chat>.csv    Chats,Name/Phone,Date,Type,Content,Deleted   (sender, push name, date, Send
//                 or Received, text, deleted mark)
//   sms.csv       Contact,Address,Date,Direction,Text,Deleted (contact name, address, date,
//                 Sent or Received, text, deleted mark), one row per message of every
//                 exported conversation
//   Contacts.csv  Name,PhoneOne..PhoneFour,EmailOne..EmailFour,Address,Url,Social,Company,
//                 Department,Job Title,Birthday,Note,Deleted, (the line ends with a comma, and
//                 so does every row): one line per phone and e-mail text fill the four
//                 columns; a fifth and further ones go into the fourth column, one per line.
// The "Deleted" column, always the last, holds "Yes" for a record with the deleted mark and
// "No" otherwise; the columns before it keep their places for readers of the older tables.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"

namespace salvora {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// What a transcript writes before the content of a deleted message.
inline constexpr std::u16string_view kDeletedMarker = u"[deleted] ";

// UTF-8 of `text` with every line break (LF, CR LF, CR) written as CR LF.
[[nodiscard]] std::string WithCrLf(std::u16string_view text);
// One CSV field (RFC 4180 quoting; line breaks as CR LF inside the quotes).
[[nodiscard]] std::string CsvField(std::u16string_view value);

// The transcript party of a message: <contactName>(<address>), or the address alone when
// the contact name is empty or "Unknown" (a received message of a group chat names its
// sender instead: <senderName>(<senderAddress>), PartyOf); of a WhatsApp message
// <senderName>(<pushName>), or the push name alone likewise.
[[nodiscard]] std::u16string TranscriptParty(const MessageRecord& message);
[[nodiscard]] std::u16string TranscriptParty(const ChatRecord& message);

// The message text followed by "[attachment: <name>]" for each attachment, separated by
// one blank; the text alone when there are none.
[[nodiscard]] std::u16string TextWithAttachments(std::u16string_view text,
                                                 const std::vector<MessageAttachment>& attachments);

// The three lines and the blank line of one message.
[[nodiscard]] std::string TranscriptEntry(bool from_me, std::u16string_view party,
                                          std::u16string_view date, std::u16string_view text);

// Write the transcript of the conversation of `row` (looked up by `handleId` or `chatId`;
// a key without a list gives a file without message lines), or the WhatsApp table. Each
// creates the parent folder. Returns 0 or the errno of the failed folder creation, open or
// write.
[[nodiscard]] int WriteMessageTranscript(const MessageRecord& row, const MessageMap& messages,
                                         const std::filesystem::path& path);
[[nodiscard]] int WriteWhatsAppTranscript(const ChatRecord& row, const ChatMap& chats,
                                          const std::filesystem::path& path);
[[nodiscard]] int WriteWhatsAppTable(const ChatRecord& row, const ChatMap& chats,
                                     const std::filesystem::path& path);

// sms.csv: one row per message of the conversations of `rows`, in that order; its contact and
// address are the message's party (PartyOf: a group's sender for a received message). Returns
// 0 or the errno of the failure.
[[nodiscard]] int WriteMessagesTable(const std::vector<const MessageRecord*>& rows,
                                     const MessageMap& messages, const std::filesystem::path& path);

// Contacts.csv: the header line, then one row per contact. Returns 0 or the errno.
[[nodiscard]] std::string ContactsTableHeader();
[[nodiscard]] std::string ContactsTableRow(const ContactRecord& contact);
[[nodiscard]] int WriteContactsTable(const std::vector<const ContactRecord*>& contacts,
                                     const std::filesystem::path& path);

}  // namespace salvora
