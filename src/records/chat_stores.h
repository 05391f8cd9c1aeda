// The QQ and WeChat chat stores of a whole backup: which manifest entries are chat databases,
// the walk that reads them all (ReadQQ and ReadWeChat of both engines), and the text file of
// one conversation (WriteQQChat and WriteWeChatChat). Both engines call these with their own
// manifest index and their own way from an entry to its file, so they cannot drift apart.
//
// Keys of the outer map:
//   QQ       the account folder: the path component right before "/QQ.db" in the entry's key
//            ("AppDomain-com.tencent.mqq-Documents/10001/QQ.db" gives "10001"), cut to at most
//            255 bytes of UTF-8 on a character boundary
//   WeChat   "User1", "User2", ... for the databases ending in "/MM.sqlite", in manifest order
// Only keys that end with "/QQ.db" or "/MM.sqlite" name a database: the journal, WAL and
// shared-memory files beside it ("QQ.db-wal") are not databases, and reading one would replace
// the account's conversations with nothing or count a user twice.
//
// Text file of a conversation (UTF-8, LF line ends), one record per line in list order:
//   <date> <sender>: <text>
//   <date> <sender>: <text> [deleted]        a record carved from free space or a free page
// <date> is "(no date)" when the record has none; <sender> is "Me" for an own message and the
// conversation key otherwise. A line break inside a text (LF, CR LF or CR) is written as LF
// and two blanks, so every record starts at the beginning of a line and its continuation lines
// are indented.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/manifest_entry.h"
#include "core/progress.h"
#include "core/records.h"

namespace salvora {

enum class ChatStoreApp { kQQ, kWeChat };

// True when `key` (a manifest key: domain "-" relative path) names a QQ database; `account`
// then receives the account folder name (see above).
[[nodiscard]] bool QQAccountOfKey(std::string_view key, std::u16string& account);
// True when `key` names a WeChat database.
[[nodiscard]] bool IsWeChatDatabaseKey(std::string_view key);

// Where an engine keeps the file of a manifest entry; empty when it has none.
using ChatStorePathOf = std::function<std::filesystem::path(const ManifestEntry&)>;

// The walk of ReadQQ / ReadWeChat. Clears `kept` (the engine's own outer map), then reads every
// database of `app` in `index` order: an entry whose path is not a regular file (missing, a
// folder, a named pipe) is not opened and keeps an empty map; otherwise the extractor's map is
// stored under the entry's key, replacing an earlier one. After each database the callback of
// `progress` hears progressBase + its number (1, 2, ...). At the end progressBase advances by
// progressSpan and is reported, and `kept` is copied into `out` (keys inserted or replaced).
//
// Returns 0, or the progress callback's non-zero answer, which ends the walk at once; what was
// read until then is still copied into `out` and progressBase is not advanced. A database
// that cannot be read (not a database, damaged) does not end the walk and is not reported in
// the result: the scan goes on with its other stores, and the account is listed with what
// could be read, possibly nothing.
[[nodiscard]] int ReadChatStores(ChatStoreApp app, const ManifestIndex& index,
                                 const ChatStorePathOf& pathOf, ProgressState& progress,
                                 ChatStoreAccounts& kept, ChatStoreAccounts& out);

// Reads the database of one account key (as ReadChatStores names them) into `kept[account]`,
// without progress reports. Returns false when `index` has no database of that key.
[[nodiscard]] bool ReadChatStoreAccount(ChatStoreApp app, const ManifestIndex& index,
                                        const ChatStorePathOf& pathOf,
                                        const std::u16string& account, ChatStoreAccounts& kept);

// The line of one record, with its final LF.
[[nodiscard]] std::string ChatStoreLine(const ChatStoreRecord& record,
                                        std::u16string_view conversation);

// WriteQQChat / WriteWeChatChat: writes conversation `chat` of `account` to `destination`.
// The account is taken from `kept` when it is there; otherwise its database is read into
// `kept` first (ReadChatStoreAccount). The destination's folder is created with its missing
// parents and an existing file is replaced. After each line the callback hears
// (lines * 100 / count, 0, destination).
//
// Returns 0; kInvalidParameter (87) when the account or the conversation is unknown (no file
// is written, nothing is reported) or the destination cannot be created (reported once as
// (100, 87, destination)); an errno when a write fails; or the callback's non-zero answer,
// which ends the writing. A destination left incomplete by a failure or a stop is removed.
[[nodiscard]] int WriteChatStoreConversation(ChatStoreApp app, const ManifestIndex& index,
                                             const ChatStorePathOf& pathOf, ChatStoreAccounts& kept,
                                             const std::u16string& account,
                                             const std::u16string& chat,
                                             const std::filesystem::path& destination,
                                             CopyProgressCallback callback, void* userData);

}  // namespace salvora
