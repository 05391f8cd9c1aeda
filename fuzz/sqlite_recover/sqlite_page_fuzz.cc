// Fuzz entry point: the input is a whole database file, opened with the page reader and read
// the way the QQ and WeChat chat stores are read: tb_c2cTables, Friend, one WeChat message
// table, the WeChat free-page pseudo-table and one QQ message table with a peer, then every
// further message table whose name appears in the file. Whatever the bytes, each run must
// end with a result code (no crash, no hang, no read outside a page or overflow buffer), and
// every row the carver hands back must keep the promises of table_carver.h.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "scratch_folder.h"
#include "sqlite_recover/sqlite_file_reader.h"
#include "sqlite_recover/table_carver.h"

namespace {

// The message table of the seeds' WeChat friend "wxid_fuzzfriend" ("Chat_" and the lowercase
// MD5 of the user name; make_seeds.py writes the same table).
constexpr const char* kWeChatChat = "Chat_9e4a6f22ad9a9f57cedc751e6f084ef0";
constexpr const char* kQQChat = "tb_c2cMsg_10001";

// More names than this add run time, not new paths.
constexpr size_t kMaxScannedTables = 8;
constexpr size_t kMaxNameLength = 64;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "sqlite_page_fuzz: %s\n", what);
  std::abort();
}

void CheckRows(const salvora::ChatStoreList& rows) {
  for (const auto& r : rows) {
    if (r.text.empty()) Broken("a message row with an empty text");
    if (r.isDeleted != 0 && r.isDeleted != 1) Broken("isDeleted is neither 0 nor 1");
    if (r.isFromMe != 0 && r.isFromMe != 1) Broken("isFromMe is neither 0 nor 1");
  }
}

// A cheap stand-in for a schema walk: every "Chat_..." or "tb_c2cMsg..." name spelled
// anywhere in the file (names on schema pages, and also in message texts, which costs only a
// lookup that finds no table).
std::set<std::string> ScanTableNames(const uint8_t* data, size_t size) {
  std::set<std::string> names;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::string_view prefix : {std::string_view("Chat_"), std::string_view("tb_c2cMsg")}) {
    for (size_t at = bytes.find(prefix);
         at != std::string_view::npos && names.size() < kMaxScannedTables;
         at = bytes.find(prefix, at + 1)) {
      size_t end = at + prefix.size();
      while (end < size && end - at < kMaxNameLength) {
        char c = bytes[end];
        bool nameChar =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!nameChar) break;
        ++end;
      }
      names.emplace(bytes.substr(at, end - at));
    }
  }
  return names;
}

// The QQ extractor's peer for a message table: the text after the last '_'.
std::u16string PeerOf(const std::string& table) {
  size_t cut = table.rfind('_');
  if (cut == std::string::npos) return {};
  std::u16string peer;
  for (char c : table.substr(cut + 1)) peer.push_back(static_cast<char16_t>(c));
  return peer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::filesystem::path path = salvora::fuzz::WriteScratchFile("chat.sqlite", data, size);
  if (path.empty()) return 0;
  salvora::SqliteFileReader reader;
  if (reader.OpenDatabase(path) != 0) return 0;

  std::vector<salvora::QQTableEntry> qqTables;
  (void)salvora::CarveTable(reader, qqTables);
  for (const auto& entry : qqTables) {
    size_t cut = entry.tableName.rfind(u'_');
    std::u16string expected = cut == std::u16string::npos ? u"" : entry.tableName.substr(cut + 1);
    if (entry.peerUin != expected) Broken("peerUin is not the text after the last '_'");
  }
  std::vector<salvora::WeChatFriend> friends;
  (void)salvora::CarveTable(reader, friends);

  std::set<std::string> tables = ScanTableNames(data, size);
  tables.emplace(kWeChatChat);
  tables.emplace("Chat_FreePageNumber");
  tables.emplace(kQQChat);
  for (const std::string& table : tables) {
    salvora::ChatStoreList rows;
    const bool qq = table.starts_with("tb_c2cMsg");
    (void)salvora::CarveTable(reader, table, rows, qq ? PeerOf(table) : std::u16string());
    CheckRows(rows);
  }
  return 0;
}
