#include "records/wechat_extractor.h"

#include <openssl/evp.h>

#include <set>
#include <utility>
#include <vector>

#include "core/result_codes.h"
#include "core/text.h"
#include "records/internal/chat_store_common.h"
#include "sqlite_recover/sqlite_file_reader.h"
#include "sqlite_recover/table_carver.h"

namespace salvora {
namespace {

// The pseudo-table whose reading gives the message rows of free-list pages: no table of that
// name exists, so the carver's main pass finds nothing and only its free-page pass contributes.
constexpr const char* kFreePageTable = "Chat_FreePageNumber";

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

std::string WeChatExtractor::MessageTableName(const std::u16string& userName) {
  const std::string bytes = Utf16ToUtf8(userName);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  std::string name = "Chat_";
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1 ||
      length != 16) {
    return name;  // no digest: a name no table has, so the friend's table reads as missing
  }
  for (unsigned int i = 0; i < length; ++i) {
    name += kHexDigits[digest[i] >> 4];
    name += kHexDigits[digest[i] & 0x0F];
  }
  return name;
}

int WeChatExtractor::Run(const std::filesystem::path& path, ChatStoreMap& conversations) {
  SqliteFileReader reader;
  if (int rc = internal::OpenChatDatabase(reader, path); rc != kOk) return rc;

  // The friends, live rows first, then rows carved from the table's pages and free pages. A
  // read error keeps the friends found before it: their tables are still worth reading.
  std::vector<WeChatFriend> friends;
  const int friendResult = CarveTable(reader, friends);

  // Every message listed under a friend, live or deleted: a free-page row that repeats one is
  // a copy (a live message's cell left on a page freed when the b-tree merged siblings, or a
  // deleted row already found in its table) and would be listed twice, or as deleted although
  // live, under "Unknown".
  std::set<internal::MessageKey> listed;
  std::set<std::u16string> read;
  for (const WeChatFriend& person : friends) {
    // A stale copy of a Friend row names the same table again, which would read the same.
    if (!read.insert(person.userName).second) continue;
    ChatStoreList records;
    // A missing or damaged message table adds what could be read; its code is not reported.
    (void)CarveTable(reader, MessageTableName(person.userName), records);
    std::set<internal::MessageKey> own;
    internal::DropRepeatedDeleted(records, own);
    if (records.empty()) continue;
    listed.insert(own.begin(), own.end());
    internal::SortByDate(records);
    conversations[person.userName] = std::move(records);
  }

  ChatStoreList unknown;
  (void)CarveTable(reader, kFreePageTable, unknown);
  reader.Close();
  std::erase_if(unknown, [&listed](const ChatStoreRecord& r) {
    return listed.count(internal::KeyOf(r)) != 0;
  });
  internal::DropRepeatedDeleted(unknown, listed);
  if (!unknown.empty()) {
    internal::SortByDate(unknown);
    conversations[kUnknownKey] = std::move(unknown);
  }
  return friendResult;
}

}  // namespace salvora
