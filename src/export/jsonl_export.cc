// JSON Lines of exported records (see jsonl_export.h).
#include "export/jsonl_export.h"

#include <cstdio>
#include <utility>

#include "core/text.h"

namespace salvora {
namespace {

// Builds one object: fields are appended in order, the first without a comma.
class JsonObject {
 public:
  // The object always opens with category and isDeleted, so every field appended after it takes
  // its leading comma from Name. Any nonzero mark is written as 1: isDeleted 2 gives "isDeleted":
  // 1.
  JsonObject(CategoryId category, int32_t isDeleted) {
    line_ = "{\"category\": \"";
    line_ += CategoryName(category);  // ASCII code names
    line_ += "\", \"isDeleted\": ";
    line_ += isDeleted != 0 ? "1" : "0";
  }
  JsonObject& Text(const char* name, std::u16string_view value) {
    Name(name);
    AppendJsonString(line_, value);
    return *this;
  }
  JsonObject& Number(const char* name, int64_t value) {
    Name(name);
    line_ += std::to_string(value);
    return *this;
  }
  // The array is written even when the list is empty, so no attachments gives "attachments": [].
  // Items are separated by ", " only from the second one on.
  JsonObject& Attachments(const std::vector<MessageAttachment>& attachments) {
    Name("attachments");
    line_ += "[";
    for (size_t i = 0; i < attachments.size(); ++i) {
      const MessageAttachment& a = attachments[i];
      if (i != 0) line_ += ", ";
      line_ += "{\"name\": ";
      AppendJsonString(line_, a.name);
      line_ += ", \"mimeType\": ";
      AppendJsonString(line_, a.mimeType);
      line_ += ", \"storedPath\": ";
      // Stored paths are bytes from the database; invalid UTF-8 becomes U+FFFD here.
      AppendJsonString(line_, Utf8ToUtf16(a.storedPath));
      line_ += "}";
    }
    line_ += "]";
    return *this;
  }
  // Closes the object and ends the line with LF. The string is moved out, so End is the last call
  // on a builder, as it is at the end of each JsonlLine chain.
  std::string End() {
    line_ += "}\n";
    return std::move(line_);
  }

 private:
  void Name(const char* name) {
    line_ += ", \"";
    line_ += name;
    line_ += "\": ";
  }
  std::string line_;
};

}  // namespace

// Runs of units that need no escape are copied with one UTF-8 conversion each, and `plain` marks
// where the current run starts. For u"a\"b", the run "a" is flushed at index 1, \" is written,
// `plain` becomes 2, and the final flush writes "b". Surrogate halves never need escapes, so both
// halves of a pair stay in one run and are converted together.
void AppendJsonString(std::string& out, std::u16string_view text) {
  out += '"';
  size_t plain = 0;  // start of the run of code units that need no escape
  auto flush = [&](size_t end) {
    if (end > plain) AppendUtf16AsUtf8(out, text.substr(plain, end - plain));
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const char* named = nullptr;
    switch (c) {
      case u'"':
        named = "\\\"";
        break;
      case u'\\':
        named = "\\\\";
        break;
      case u'\b':
        named = "\\b";
        break;
      case u'\f':
        named = "\\f";
        break;
      case u'\n':
        named = "\\n";
        break;
      case u'\r':
        named = "\\r";
        break;
      case u'\t':
        named = "\\t";
        break;
      default:
        break;
    }
    if (named == nullptr && c >= 0x20 && c != 0x2028 && c != 0x2029) continue;
    flush(i);
    if (named != nullptr) {
      out += named;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    }
    plain = i + 1;
  }
  flush(text.size());
  out += '"';
}

// Key order in the line follows the chain, so it is fixed for each record type. For messages, the
// sender fields come after the attachments array.
std::string JsonlLine(CategoryId category, const MessageRecord& r) {
  return JsonObject(category, r.isDeleted)
      .Number("isFromMe", r.isFromMe)
      .Number("rowId", r.rowId)
      .Number("handleId", r.handleId)
      .Text("date", r.date)
      .Text("address", r.address)
      .Text("contactName", r.contactName)
      .Text("text", r.text)
      .Attachments(r.attachments)
      .Text("senderAddress", r.senderAddress)
      .Text("senderName", r.senderName)
      .End();
}

std::string JsonlLine(CategoryId category, const ChatRecord& r) {
  return JsonObject(category, r.isDeleted)
      .Number("isFromMe", r.isFromMe)
      .Number("messageId", r.messageId)
      .Number("chatId", r.chatId)
      .Text("date", r.date)
      .Text("senderName", r.senderName)
      .Text("text", r.text)
      .Text("pushName", r.pushName)
      .Text("memberNames", r.memberNames)
      .Text("memberJids", r.memberJids)
      .Text("chatName", r.chatName)
      .Attachments(r.attachments)
      .End();
}

std::string JsonlLine(CategoryId category, const ContactRecord& r) {
  return JsonObject(category, r.isDeleted)
      .Text("email", r.email)
      .Text("url", r.url)
      .Text("phone", r.phone)
      .Text("organization", r.organization)
      .Text("name", r.name)
      .End();
}

std::string JsonlLine(CategoryId category, const CallRecord& r) {
  return JsonObject(category, r.isDeleted)
      .Number("answered", r.answered)
      .Number("duration", r.duration)
      .Text("date", r.date)
      .Text("address", r.address)
      .Text("contactName", r.contactName)
      .End();
}

std::string JsonlLine(CategoryId category, const NoteRecord& r) {
  return JsonObject(category, r.isDeleted)
      .Text("date", r.date)
      .Text("title", r.title)
      .Text("content", r.content)
      .End();
}

// File records carry no deleted mark, so 0 is passed. `written` is the caller's text, written as
// given, not derived from the record.
std::string JsonlLine(CategoryId category, const FileRecord& r, std::u16string_view written) {
  return JsonObject(category, 0)
      .Number("size", r.size)
      .Text("name", r.name)
      .Text("written", written)
      .End();
}

std::string JsonlLine(CategoryId category, const AppFileRecord& r, std::u16string_view written) {
  return JsonObject(category, 0)
      .Number("size", r.size)
      .Text("appName", r.appName)
      .Text("fileName", r.fileName)
      .Text("written", written)
      .End();
}

}  // namespace salvora
