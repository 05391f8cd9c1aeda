// One table of an SQLite file read the way the QQ and WeChat chat stores need it: every live
// row of the table's b-tree, every record the candidate scanners find in the free parts of
// its pages and, for most tables, the rows still present on free-list pages. Live rows are
// marked isDeleted 0, all others 1.
//
// Table kinds, told by the name:
//   "Friend"                 WeChat friends        -> WeChatFriend      free pages: yes
//   "Chat_" + 32 hex digits  WeChat messages       -> ChatStoreRecord   free pages: no
//   "Chat_FreePageNumber"    WeChat free pages     -> ChatStoreRecord   free pages only
//   "tb_c2cTables"           QQ conversation list  -> QQTableEntry      free pages: yes
//   "tb_c2cMsg..."           QQ messages           -> ChatStoreRecord   free pages: yes, only
//                                                     rows naming the expected peer
//
// Output order: per root page its live rows in b-tree order and then its carved rows; then,
// per usable free page (a free leaf page whose first cell has the table's column count), its
// rows and its carved rows; then the old cells left on free-list trunk pages. A carved
// record is taken for a row only when it is whole and looks like the table's live rows
// (row_decoders.h). A carved message equal to a live row
// of the same table (date, text and direction) is a stale copy, not a deleted message, and
// is dropped; so is a message of "Chat_FreePageNumber" equal to a live row of any "Chat_"
// table. A friend or conversation-table row whose name was listed before is dropped too.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"
#include "sqlite_recover/sqlite_file_reader.h"

namespace salvora {

// One row of tb_c2cTables: one QQ conversation's message table.
struct QQTableEntry {
  std::u16string tableName;
  std::u16string peerUin;  // the part of tableName after its last '_'; empty when none
};

// One row of WeChat's Friend table.
struct WeChatFriend {
  std::u16string userName;  // the row's second column
};

// Each returns 0; kInvalidParameter when the reader is not open; a read error, or
// kDatabaseDamaged for a damaged b-tree (a child chain that loops, a page outside the file, a
// tree deeper than SQLite builds), which ends the read (rows appended before it stay). A
// damaged overflow chain only loses its own row: the read goes on and kDatabaseDamaged is
// returned at the end.
[[nodiscard]] int CarveTable(SqliteFileReader& reader, std::vector<QQTableEntry>& out);
[[nodiscard]] int CarveTable(SqliteFileReader& reader, std::vector<WeChatFriend>& out);
// A message table: a WeChat "Chat_..." table (the pseudo-table "Chat_FreePageNumber" reads
// the free pages only) or a QQ "tb_c2cMsg..." table, whose free-page rows must name
// `expectedPeer` when it is not empty.
[[nodiscard]] int CarveTable(SqliteFileReader& reader, const std::string& table, ChatStoreList& out,
                             const std::u16string& expectedPeer = {});

}  // namespace salvora
