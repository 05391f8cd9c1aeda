#include "records/qq_extractor.h"

#include <set>
#include <utility>
#include <vector>

#include "core/result_codes.h"
#include "core/text.h"
#include "records/internal/chat_store_common.h"
#include "sqlite_recover/sqlite_file_reader.h"
#include "sqlite_recover/table_carver.h"

namespace salvora {

int QQExtractor::Run(const std::filesystem::path& path, ChatStoreMap& conversations) {
  SqliteFileReader reader;
  if (int rc = internal::OpenChatDatabase(reader, path); rc != kOk) return rc;

  // The conversation list, live rows first, then rows carved from its pages and free pages.
  // A read error keeps the entries found before it: their tables are still worth reading.
  std::vector<QQTableEntry> tables;
  const int listResult = CarveTable(reader, tables);

  for (const QQTableEntry& entry : tables) {
    ChatStoreList records;
    // A missing or damaged message table adds what could be read; its code is not reported.
    (void)CarveTable(reader, Utf16ToUtf8(entry.tableName), records, entry.peerUin);
    std::set<internal::MessageKey> seen;
    internal::DropRepeatedDeleted(records, seen);
    if (records.empty()) continue;
    internal::SortByDate(records);
    conversations[entry.peerUin] = std::move(records);
  }
  reader.Close();
  return listResult;
}

}  // namespace salvora
