/*
 * Turns message, WhatsApp chat and contact records held as UTF-16 into UTF-8 transcripts and CSV
 * tables. Every writer creates an OutputFile, writes the byte-order mark and a header line, then
 * appends rows or entries to a buffer that is flushed in pieces, and returns the result of Create
 * or Close. The single-conversation writers share WriteFile, which finds the conversation's
 * message list in the map by key and formats each message through a callback. Below these,
 * AppendCrLf and AppendCsvField turn every line break into CR LF, and Lines with AppendColumns
 * spread a contact's multi-line phone and e-mail text over four columns.
 */
#include "export/text_export.h"

#include <cerrno>
#include <initializer_list>

#include "core/text.h"
#include "export/output_file.h"

namespace salvora {
namespace {

// The Type column gets "Send" or "Received" here, while the messages table writes "Sent" or
// "Received".
constexpr std::string_view kWhatsAppTableHeader = "Chats,Name/Phone,Date,Type,Content,Deleted\r\n";
constexpr std::string_view kMessagesTableHeader = "Contact,Address,Date,Direction,Text,Deleted\r\n";
constexpr std::string_view kContactsHeader =
    "Name,PhoneOne,PhoneTwo,PhoneThree,PhoneFour,EmailOne,EmailTwo,EmailThree,EmailFour,"
    "Address,Url,Social,Company,Department,Job Title,Birthday,Note,Deleted,\r\n";
// The number of phone columns and of e-mail columns; AppendColumns always pushes exactly this many
// fields.
constexpr size_t kContactColumns = 4;
// The check runs after a whole message is appended, so a piece can exceed this by one message's
// output.
constexpr size_t kPieceBytes = 64 * 1024;

// Such a name counts as absent, so the transcript shows only the address or push name without
// parentheses.
bool IsUnnamed(const std::u16string& name) { return name.empty() || name == u"Unknown"; }

// The "Deleted" column of the tables.
std::u16string_view DeletedField(int32_t isDeleted) { return isDeleted != 0 ? u"Yes" : u"No"; }

// The transcript's content of a message: its text and attachments, after "[deleted] " when
// the message carries the deleted mark.
std::u16string TranscriptContent(int32_t isDeleted, std::u16string_view text,
                                 const std::vector<MessageAttachment>& attachments) {
  // The marker goes in front of everything, so a message with only an attachment reads "[deleted]
  // [attachment: a.jpg]".
  std::u16string content = TextWithAttachments(text, attachments);
  if (isDeleted != 0) content.insert(0, kDeletedMarker);
  return content;
}

// UTF-8 of `text` with every line break as CR LF, appended; the runs between breaks are
// converted in one go.
void AppendCrLf(std::string& out, std::u16string_view text) {
  // `run` is where the text not yet converted starts; for "a\r\nb" the loop writes "a", skips the
  // LF after the CR, sets run to 3, and the tail writes "b", giving "a\r\nb"; "\r\r" gives two
  // breaks.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c != u'\r' && c != u'\n') continue;
    AppendUtf16AsUtf8(out, text.substr(run, i - run));
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    out += "\r\n";
    run = i + 1;
  }
  AppendUtf16AsUtf8(out, text.substr(run));
}

// One CSV field, appended.
void AppendCsvField(std::string& out, std::u16string_view value) {
  // A value with no comma, quote, CR or LF goes out unquoted, and so does an empty value.
  if (value.find_first_of(u",\"\r\n") == std::u16string_view::npos) {
    AppendUtf16AsUtf8(out, value);
    return;
  }
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const char16_t c = value[i];
    if (c != u'"' && c != u'\r' && c != u'\n') continue;
    AppendUtf16AsUtf8(out, value.substr(run, i - run));
    if (c == u'"') {
      out += "\"\"";
    } else {
      // A CR LF pair stays one break; `say "hi"` becomes "say ""hi""" with the quotes doubled
      // inside the enclosing pair.
      if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') ++i;
      out += "\r\n";
    }
    run = i + 1;
  }
  AppendUtf16AsUtf8(out, value.substr(run));
  out += '"';
}

// "%10s: " with the label right-aligned.
void AppendLabel(std::string& out, std::string_view label) {
  // A label of ten or more characters is written whole; "Content" gets three leading spaces.
  if (label.size() < 10) out.append(10 - label.size(), ' ');
  out += label;
  out += ": ";
}

// "%10s: %s" with the label right-aligned.
void AppendLabelled(std::string& out, std::string_view label, std::u16string_view value) {
  AppendLabel(out, label);
  AppendCrLf(out, value);
  out += "\r\n";
}

// A named party appears as name(detail); an empty or "Unknown" name leaves the detail alone. The
// label is "To" for one's own message and "From" otherwise.
void AppendEntry(std::string& out, bool from_me, const std::u16string& name,
                 std::u16string_view detail, std::u16string_view date, std::u16string_view text) {
  AppendLabel(out, from_me ? "To" : "From");
  if (!IsUnnamed(name)) {
    AppendCrLf(out, name);
    out += '(';
    AppendCrLf(out, detail);
    out += ')';
  } else {
    AppendCrLf(out, detail);
  }
  out += "\r\n";
  AppendLabelled(out, "Data", date);
  AppendLabelled(out, "Content", text);
  out += "\r\n";
}

// Splits a multi-line value at its line breaks (LF, CR LF, CR).
std::vector<std::u16string> Lines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  // Empty text gives no lines, so all four columns stay empty; a trailing break gives a final
  // empty line, e.g. "a\n" becomes {"a", ""}.
  if (text.empty()) return lines;
  std::u16string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  lines.push_back(std::move(line));
  return lines;
}

// Four columns of a multi-line value; lines past the fourth join the fourth column.
void AppendColumns(std::vector<std::u16string>& fields, std::u16string_view value) {
  std::vector<std::u16string> lines = Lines(value);
  for (size_t i = 0; i < kContactColumns; ++i) {
    // Only the fourth column, and only when there are more than four lines, collects the rest; six
    // lines p1..p6 give p1, p2, p3 and "p4\np5\np6", whose LFs AppendCsvField later writes as CR
    // LF inside quotes.
    if (i + 1 < kContactColumns || lines.size() <= kContactColumns) {
      fields.push_back(i < lines.size() ? lines[i] : std::u16string());
      continue;
    }
    std::u16string rest = lines[i];
    for (size_t j = i + 1; j < lines.size(); ++j) rest += u"\n" + lines[j];
    fields.push_back(std::move(rest));
  }
}

// `end` lets a contact row finish with ",\r\n" to match its header.
template <typename Fields>
void AppendCsvLine(std::string& out, const Fields& fields, std::string_view end = "\r\n") {
  bool first = true;
  for (std::u16string_view field : fields) {
    if (!first) out += ',';
    first = false;
    AppendCsvField(out, field);
  }
  out += end;
}

// A braced list cannot deduce the template's Fields, so the `{...}` calls land here; temporaries
// in the list live until the end of the calling statement.
void AppendCsvLine(std::string& out, std::initializer_list<std::u16string_view> fields) {
  AppendCsvLine<std::initializer_list<std::u16string_view>>(out, fields);
}

// If Create fails, its code is returned and nothing is written; a key missing from the map leaves
// a file with only the mark and `first_line`, which transcripts pass empty.
template <typename Map, typename Fill>
int WriteFile(const std::filesystem::path& path, std::string_view first_line, const Map& map,
              int32_t key, Fill fill) {
  OutputFile file;
  if (int rc = file.Create(path); rc != 0) return rc;
  file.Write(kUtf8Bom);
  file.Write(first_line);
  if (auto it = map.find(key); it != map.end()) {
    // Messages are assembled in one reused buffer and handed over in large pieces.
    std::string piece;
    for (const auto& message : it->second) {
      fill(piece, message);
      if (piece.size() >= kPieceBytes) {
        file.Write(piece);
        piece.clear();
      }
    }
    // Writes whatever is left below the threshold; the piece may be empty.
    file.Write(piece);
  }
  return file.Close();
}

}  // namespace

std::u16string TextWithAttachments(std::u16string_view text,
                                   const std::vector<MessageAttachment>& attachments) {
  // A text that only names the attachments would name them twice.
  std::u16string out(!attachments.empty() && text == AttachmentNamesText(attachments)
                         ? std::u16string_view()
                         : text);
  // When the text was dropped or is empty, the first attachment gets no leading blank; "hi" with
  // attachments "a.jpg" and an unnamed one gives "hi [attachment: a.jpg] [attachment:
  // attachment]".
  for (const MessageAttachment& a : attachments) {
    if (!out.empty()) out += u' ';
    out += u"[attachment: ";
    out += a.name.empty() ? std::u16string_view(u"attachment") : std::u16string_view(a.name);
    out += u']';
  }
  return out;
}

std::string WithCrLf(std::u16string_view text) {
  std::string out;
  AppendCrLf(out, text);
  return out;
}

std::string CsvField(std::u16string_view value) {
  std::string out;
  AppendCsvField(out, value);
  return out;
}

std::u16string TranscriptParty(const MessageRecord& m) {
  const MessageParty party = PartyOf(m);
  // Gives "Ann(555)" for a named party and just "555" when the name is empty or "Unknown".
  return IsUnnamed(party.name) ? party.address : party.name + u"(" + party.address + u")";
}

std::u16string TranscriptParty(const ChatRecord& m) {
  return IsUnnamed(m.senderName) ? m.pushName : m.senderName + u"(" + m.pushName + u")";
}

std::string TranscriptEntry(bool from_me, std::u16string_view party, std::u16string_view date,
                            std::u16string_view text) {
  std::string out;
  // The empty name makes AppendEntry write `party` as given, already formatted by TranscriptParty,
  // with no extra parentheses.
  AppendEntry(out, from_me, std::u16string(), party, date, text);
  return out;
}

int WriteMessageTranscript(const MessageRecord& row, const MessageMap& messages,
                           const std::filesystem::path& path) {
  // The conversation is the list stored under the row's handleId; each entry's party comes from
  // PartyOf.
  return WriteFile(path, {}, messages, row.handleId, [](std::string& out, const MessageRecord& m) {
    const MessageParty party = PartyOf(m);
    AppendEntry(out, m.isFromMe != 0, party.name, party.address, m.date,
                TranscriptContent(m.isDeleted, m.text, m.attachments));
  });
}

int WriteWhatsAppTranscript(const ChatRecord& row, const ChatMap& chats,
                            const std::filesystem::path& path) {
  return WriteFile(path, {}, chats, row.chatId, [](std::string& out, const ChatRecord& m) {
    AppendEntry(out, m.isFromMe != 0, m.senderName, m.pushName, m.date,
                TranscriptContent(m.isDeleted, m.text, m.attachments));
  });
}

int WriteWhatsAppTable(const ChatRecord& row, const ChatMap& chats,
                       const std::filesystem::path& path) {
  return WriteFile(
      path, kWhatsAppTableHeader, chats, row.chatId, [](std::string& out, const ChatRecord& m) {
        // The content keeps no "[deleted] " prefix; the deleted mark goes only to the last column.
        AppendCsvLine(out,
                      {m.senderName, m.pushName, m.date, m.isFromMe != 0 ? u"Send" : u"Received",
                       TextWithAttachments(m.text, m.attachments), DeletedField(m.isDeleted)});
      });
}

// This writer does not use WriteFile because it puts many conversations into one file. A row whose
// handleId has no list adds no lines.
int WriteMessagesTable(const std::vector<const MessageRecord*>& rows, const MessageMap& messages,
                       const std::filesystem::path& path) {
  OutputFile file;
  if (int rc = file.Create(path); rc != 0) return rc;
  file.Write(kUtf8Bom);
  file.Write(kMessagesTableHeader);
  std::string piece;
  for (const MessageRecord* row : rows) {
    auto it = messages.find(row->handleId);
    if (it == messages.end()) continue;
    for (const MessageRecord& m : it->second) {
      const MessageParty party = PartyOf(m);
      AppendCsvLine(piece,
                    {party.name, party.address, m.date, m.isFromMe != 0 ? u"Sent" : u"Received",
                     TextWithAttachments(m.text, m.attachments), DeletedField(m.isDeleted)});
      if (piece.size() >= kPieceBytes) {
        file.Write(piece);
        piece.clear();
      }
    }
  }
  file.Write(piece);
  return file.Close();
}

std::string ContactsTableHeader() { return std::string(kContactsHeader); }

std::string ContactsTableRow(const ContactRecord& c) {
  std::vector<std::u16string> fields;
  // 18 fields: name, four phones, four e-mails, address, url, social, company, four empty ones and
  // Deleted, matching the 18 named header columns.
  fields.reserve(18);
  fields.push_back(c.name);
  AppendColumns(fields, c.phone);
  AppendColumns(fields, c.email);
  fields.emplace_back();  // Address: the record has none
  fields.push_back(c.url);
  fields.emplace_back();  // Social
  fields.push_back(c.organization);
  for (int i = 0; i < 4; ++i) fields.emplace_back();  // Department, Job Title, Birthday, Note
  fields.emplace_back(DeletedField(c.isDeleted));
  std::string line;
  AppendCsvLine(line, fields, ",\r\n");  // the header ends with a comma; so does every row
  return line;
}

int WriteContactsTable(const std::vector<const ContactRecord*>& contacts,
                       const std::filesystem::path& path) {
  OutputFile file;
  if (int rc = file.Create(path); rc != 0) return rc;
  file.Write(kUtf8Bom);
  file.Write(kContactsHeader);
  // Each row is built whole and written straight away, without the piece buffer.
  for (const ContactRecord* c : contacts) file.Write(ContactsTableRow(*c));
  return file.Close();
}

}  // namespace salvora
