// Feeds arbitrary bytes as a backup's "Info.plist" (XML or binary property list) to the
// summary reader: names, dates given as dates or as text, versions and numbers of any type or
// length must give a summary or none, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "backup/backup_reader.h"
#include "core/backup_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  salvora::BackupInfo info;
  salvora::BackupReader::ParseSummary(std::string(reinterpret_cast<const char*>(data), size),
                                      info);
  return 0;
}
