// The WeChat chat store of one user (Documents/<32 hex digits>/DB/MM.sqlite of the WeChat
// app), read page by page with the deleted-row carver and without SQL, so that deleted
// messages still present in the file are found as well as live ones.
//
// Tables read (column numbers from 0):
//   Friend              13 columns: 1 the friend's user name
//   Chat_<md5>          one message table per friend, named "Chat_" and the MD5 digest of the
//                       user name's UTF-8 bytes in 32 lower-case hexadecimal digits; 9 columns:
//                       3 CreateTime (seconds since 1970), 4 Message (text), 8 Des (the
//                       constant 0 for an own message)
// A friend's messages come from its table's b-tree (live) and from the free space of its pages
// (deleted). Free-list pages cannot be told apart by friend, so message rows found on them are
// listed under the key "Unknown", all deleted.
#pragma once

#include <filesystem>
#include <string>

#include "core/records.h"

namespace salvora {

class WeChatExtractor {
 public:
  // The key of the messages found on free-list pages.
  static constexpr const char16_t* kUnknownKey = u"Unknown";

  // The name of the message table of `userName`: "Chat_" + lower-case hex MD5 of its UTF-8.
  [[nodiscard]] static std::string MessageTableName(const std::u16string& userName);

  // Reads the WeChat database at `path`. For every friend whose table yields a record,
  // `conversations[userName]` is set to its records (live and deleted), sorted by date
  // ascending, records of equal dates in the carver's order; a user name listed twice (a live
  // and a carved Friend row) is read once. `conversations[kUnknownKey]` is
  // set to the message rows of free-list pages, sorted the same way, when there are any. A
  // free-page row that repeats a message listed under a friend is left out: for a live message
  // it is a stale copy left when the b-tree moved cells between pages, not a deleted message.
  // A deleted row found more than once (copies of its cell lie in several places) is listed
  // once. Entries of other keys are left alone.
  //
  // Returns 0; the system's error code when the file cannot be opened (ENOENT when nothing is
  // there); kInvalidParameter (87) for a file that is not an SQLite database or not a regular
  // file (a named pipe is never opened); or the error of reading the Friend table, in which
  // case the friends listed before the error are still read. A message table that is missing
  // or damaged contributes what could be read and no error.
  // The file is opened once and closed before Run returns.
  [[nodiscard]] int Run(const std::filesystem::path& path, ChatStoreMap& conversations);
};

}  // namespace salvora
