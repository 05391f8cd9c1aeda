// Feeds arbitrary bytes as a backup's "Manifest.plist" to both of its readers: the summary's
// encryption probe and the decryptor's reader, whose keybag and manifest key are then parsed
// as the decryptor would before asking for the password.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "backup/backup_reader.h"
#include "decryptor/keybag.h"
#include "decryptor/manifest_plist.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::filesystem::path path = salvora::fuzz::WriteScratchFile("Manifest.plist", data, size);
  if (path.empty()) return 0;
  (void)salvora::BackupReader::ProbeEncryption(path.parent_path());
  std::optional<salvora::decryptor::ManifestPlist> manifest =
      salvora::decryptor::ReadManifestPlist(path);
  if (manifest) {
    (void)salvora::decryptor::Keybag::Parse(manifest->backupKeyBag);
    if (manifest->manifestKey) {
      (void)salvora::decryptor::SplitClassWrappedKey(*manifest->manifestKey);
    }
  }
  return 0;
}
