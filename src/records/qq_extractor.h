// The QQ chat store of one account (Documents/<account>/QQ.db of the QQ app), read page by
// page with the deleted-row carver and without SQL, so that deleted messages still present in
// the file are found as well as live ones.
//
// Tables read (column numbers from 0):
//   tb_c2cTables        one row per conversation: 0 the name of its message table, for example
//                       "tb_c2cMsg_10001"; the peer's uin is the part after the last "_"
//                       (empty when the name has none)
//   tb_c2cMsg_<uin>     one row per message, 50 columns: 1 the peer's uin (text), 2 the time
//                       (seconds since 1970), 4 the direction (the constant 0 for an own
//                       message), 6 the text
// Live rows come from each table's b-tree, deleted rows from the free space of its pages and
// from free-list pages; a message carved from a free page is kept only when its column 1 names
// the conversation's peer, so a free page of another conversation adds nothing foreign.
#pragma once

#include <filesystem>

#include "core/records.h"

namespace salvora {

class QQExtractor {
 public:
  // Reads the QQ database at `path`. For every conversation table that yields a record,
  // `conversations[peerUin]` is set to its records (live and deleted), sorted by date
  // ascending, records of equal dates in the carver's order; a deleted row found more than once
  // (copies of its cell lie in several places) is listed once. A later table with the same peer
  // replaces an earlier one. Entries of other keys are left alone.
  //
  // Returns 0; the system's error code when the file cannot be opened (ENOENT when nothing is
  // there); kInvalidParameter (87) for a file that is not an SQLite database or not a regular
  // file (a named pipe is never opened); or the error of reading tb_c2cTables, in which case
  // the conversations listed before the error are still read. A conversation table that is
  // missing or damaged contributes what could be read and no error.
  // The file is opened once and closed before Run returns.
  [[nodiscard]] int Run(const std::filesystem::path& path, ChatStoreMap& conversations);
};

}  // namespace salvora
