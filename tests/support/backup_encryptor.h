// Turns a plain backup into an encrypted one the way a phone does, so that the decryptor, the
// engine and the command line can be run end to end on backups of any size and shape. Used
// by the tests, the benchmarks and `make-sample-backup --encrypted`.
//
// The encrypted backup gets a fresh backup keybag (class keys 1 to 11 wrapped with the
// password's KEK) and every regular file encrypted with its own key (AES-256-CBC, zero IV,
// PKCS#7 padding):
//   Manifest.db backups   two-level layout; the manifest's `file` blobs carry each file's
//                         EncryptionKey, the manifest itself is encrypted with a ManifestKey
//                         of class `manifestClass`
//   Manifest.mbdb backups flat layout; each file record carries its class-prefixed wrapped
//                         key, the record file stays plain (as on iOS 9 and older)
// Other top-level files (Info.plist, Status.plist) are copied; Manifest.plist keeps the plain
// one's keys and form (XML or binary) and gains IsEncrypted, BackupKeyBag and ManifestKey.
// The key derivation and wrapping are written here on OpenSSL alone, independently of the
// decryptor, so that a test of the decryptor checks it against a second implementation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace salvora::testing {

// Appends one keybag TLV record (4-byte tag, 4-byte big-endian length, value) to `bag`.
void AppendKeybagRecord(std::vector<uint8_t>& bag, const char* tag,
                        const std::vector<uint8_t>& value);
// A keybag integer: 4 bytes big-endian.
[[nodiscard]] std::vector<uint8_t> KeybagInt(uint32_t value);

// One file of a small plain backup written by WritePlainBackup.
struct PlainFile {
  std::string domain;
  std::string relativePath;
  std::string content;
};

// Writes a plain backup with the two-level layout into `folder` (created): Manifest.db with
// a Files table (fileID, domain, relativePath, flags, file) holding one row per file, each
// file under xx/<file id>, and a minimal Info.plist. Returns false on an I/O failure.
[[nodiscard]] bool WritePlainBackup(const std::filesystem::path& folder,
                                    const std::vector<PlainFile>& files);

// Damage written on purpose, for the tests of what a reader does with it.
enum class EncryptDamage {
  kNone,
  kKeybagTruncated,  // the keybag's last record runs past its end
  kClassKey,         // the wrapped key of class 1 has one byte flipped (files use others)
  kFileKeys,         // every file's wrapped key has one byte flipped
};

struct EncryptOptions {
  std::string password;
  uint32_t iterations = 10;     // ITER, PBKDF2-HMAC-SHA1
  uint32_t dpIterations = 100;  // DPIC, PBKDF2-HMAC-SHA256; 0 leaves DPSL and DPIC out
  uint32_t manifestClass = 3;
  uint32_t fileClass = 3;
  bool padManifest = true;  // false: Manifest.db encrypted without PKCS#7 padding
  EncryptDamage damage = EncryptDamage::kNone;
  // Salts and keys from a generator seeded with this (same seed, same bytes); nullopt: from
  // OpenSSL's random source.
  std::optional<uint64_t> seed;
};

// Encrypts the plain backup in `plain` (Manifest.db with the two-level layout, or
// Manifest.mbdb with the flat layout) into `out` (created). Rows or records that are not
// regular files or whose file is missing are kept without a key. Returns false and fills
// `error` on failure.
[[nodiscard]] bool EncryptBackup(const std::filesystem::path& plain,
                                 const std::filesystem::path& out, const EncryptOptions& options,
                                 std::string* error = nullptr);

}  // namespace salvora::testing
