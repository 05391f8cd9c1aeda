#include "records/sql_status.h"

#include <filesystem>
#include <system_error>

#include <sqlite3.h>

#include "core/text.h"

namespace salvora {
namespace {

// SQLite's messages can quote names from the database's own schema ("malformed database
// schema (<name>)"), which a damaged or hostile file makes as long and as odd as it likes.
constexpr size_t kMaxDetailUnits = 300;

// The message as one line of valid UTF-8 of at most kMaxDetailUnits code units (plus "…").
std::string OneLine(std::string_view message) {
  std::u16string text = Utf8ToUtf16(message);
  for (char16_t& c : text) {
    if (c < 0x20 || c == 0x7F) c = u' ';
  }
  if (text.size() > kMaxDetailUnits) {
    size_t cut = kMaxDetailUnits;
    if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;  // keep a pair whole
    text.resize(cut);
    text += u"\u2026";
  }
  return Utf16ToUtf8(text);
}

}  // namespace

CategoryStatus SqlFailureStatus(int code, std::string_view message) {
  const int primary = code & 0xFF;
  if (primary == SQLITE_OK || primary == SQLITE_INTERRUPT) return {};
  CategoryStatus status;
  status.state = primary == SQLITE_ERROR ? CategoryState::kUnsupported : CategoryState::kUnreadable;
  status.detail = OneLine(message.empty() ? std::string_view(sqlite3_errstr(primary)) : message);
  return status;
}

CategoryStatus DatabaseStatus(CategoryId category, const std::string& path,
                              const CategoryStatus& read) {
  std::error_code ec;
  // A link that leads nowhere is no file either.
  const std::filesystem::file_status file = std::filesystem::status(path, ec);
  if (path.empty() || !std::filesystem::exists(file)) return AbsentStatus(category);
  // A named pipe, socket or device in its place was never opened (SqliteDb::OpenReadOnly).
  if (!std::filesystem::is_regular_file(file)) {
    return {CategoryState::kUnreadable, "not a regular file"};
  }
  return read;
}

void RecordDatabaseStatus(CategoryStatuses& statuses, CategoryId category, const std::string& path,
                          const CategoryStatus& read, bool keepWhenAbsent) {
  const auto i = static_cast<size_t>(category);
  if (i == 0 || i >= statuses.size()) return;
  CategoryStatus status = DatabaseStatus(category, path, read);
  if (keepWhenAbsent && status.state == CategoryState::kAbsent) return;
  statuses[i] = std::move(status);
}

}  // namespace salvora
