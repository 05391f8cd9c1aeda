// What the QQ and WeChat extractors share: opening a chat database for the carver, the
// sameness of two messages, and the date order of a conversation.
#pragma once

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>

#include "core/records.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "platform/regular_file.h"
#include "sqlite_recover/sqlite_file_reader.h"

namespace salvora::internal {

// Opens `path` with `reader`. Anything but a regular file is refused before the reader opens
// it, so a named pipe or a device standing in a backup never blocks the extractor: ENOENT for
// nothing there, kInvalidParameter for the rest. Otherwise the reader's own code.
[[nodiscard]] inline int OpenChatDatabase(SqliteFileReader& reader,
                                          const std::filesystem::path& path) {
  switch (platform::KindOf(path)) {
    case platform::FileKind::kRegular:
      return reader.OpenDatabase(path);
    case platform::FileKind::kMissing:
      return ENOENT;
    case platform::FileKind::kUnknown:
      return EACCES;  // stat failed for another reason: permissions or an I/O error
    default:
      return kInvalidParameter;
  }
}

// What makes two message rows the same message: date, text and direction.
using MessageKey = std::tuple<std::u16string, std::u16string, int32_t>;
inline MessageKey KeyOf(const ChatStoreRecord& r) { return {r.date, r.text, r.isFromMe}; }

// Drops every deleted record that repeats an earlier one of `records` or a message in `seen`,
// and adds the keys of the records kept to `seen`. The carver finds one deleted row more than
// once when copies of its cell lie in several places (a freeblock, the unallocated gap of a
// page that was rebuilt, a free page): it is one deleted message and is listed once. Live
// records are all kept (the carver already drops carved copies of them).
inline void DropRepeatedDeleted(ChatStoreList& records, std::set<MessageKey>& seen) {
  std::erase_if(records, [&seen](const ChatStoreRecord& r) {
    return !seen.insert(KeyOf(r)).second && r.isDeleted != 0;
  });
}

// Ascending by date text (A to Z folded, then code units); records of equal dates keep their
// order. Every date has the "YYYY-MM-DD HH:MM:SS" layout or is empty, so this is time order
// with undated records first.
inline void SortByDate(ChatStoreList& records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const ChatStoreRecord& a, const ChatStoreRecord& b) {
                     return CompareNoCase(a.date, b.date) < 0;
                   });
}

}  // namespace salvora::internal
