// Feeds arbitrary bytes as a backup's "Manifest.db" to the manifest check and the SQLite
// manifest reader: a damaged or hostile database must end with a result code, and every row
// it delivers, whatever its column types, must become an entry.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "backup/manifest_reader.h"
#include "core/manifest_entry.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::filesystem::path path = salvora::fuzz::WriteScratchFile("Manifest.db", data, size);
  if (path.empty()) return 0;
  (void)salvora::CheckManifestFile(path, /*isManifestDb=*/true);
  salvora::ManifestIndex index;
  (void)salvora::ReadManifestDb(path, index);
  return 0;
}
