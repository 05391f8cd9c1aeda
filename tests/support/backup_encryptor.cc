/*
 * Turns a plain test backup folder into an encrypted one. EncryptBackup first checks the
 * protection classes, then has MakeKeybag derive a key-encryption key from the password with
 * PBKDF2 and wrap eleven random class keys into a keybag. It then takes one of two paths.
 * EncryptModern is used when Manifest.db exists and EncryptLegacy when it does not; each gives
 * every file a fresh 32-byte key, encrypts the file with AES-256-CBC and stores that key wrapped
 * with the chosen class key. Manifest.plist last receives the keybag and, on the modern path, the
 * wrapped Manifest.db key. One ByteSource feeds every random draw in a fixed order, so a seed
 * reproduces the whole output.
 */
#include "support/backup_encryptor.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <plist/plist.h>
#include <sqlite3.h>

#include "support/sample_backup.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Random bytes: OpenSSL's, or SplitMix64's when a seed makes the output reproducible.
class ByteSource {
 public:
  // With no seed, state_ stays 0 and is never read; with a seed, state_ starts at the seed and
  // advances on each draw.
  explicit ByteSource(std::optional<uint64_t> seed)
      : seeded_(seed.has_value()), state_(seed.value_or(0)) {}
  // Seeded draws use whole 64-bit steps: a request for 20 bytes takes three steps and discards the
  // last 4 bytes of the third. The next call therefore starts on a fresh step, and the bytes
  // depend on both the sizes and the order of the requests.
  Bytes operator()(size_t n) {
    Bytes out(n);
    if (!seeded_) {
      RAND_bytes(out.data(), static_cast<int>(n));
      return out;
    }
    for (size_t i = 0; i < n; i += 8) {
      uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      z ^= z >> 31;
      // Low byte first, so out[i] is the least significant byte of z.
      for (size_t j = 0; j < 8 && i + j < n; ++j) out[i + j] = static_cast<uint8_t>(z >> (8 * j));
    }
    return out;
  }

 private:
  bool seeded_;
  uint64_t state_;
};

// Always yields 32 bytes, the AES-256 key size that KeyWrap and EncryptFile expect. Gives nullopt
// only when OpenSSL reports a failure.
std::optional<Bytes> Pbkdf2(const Bytes& password, const Bytes& salt, uint32_t iterations,
                            const EVP_MD* md) {
  Bytes out(32);
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()),
                        static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), md,
                        static_cast<int>(out.size()), out.data()) != 1) {
    return std::nullopt;
  }
  return out;
}

// RFC 3394 key wrap with the default initial value.
Bytes KeyWrap(const Bytes& kek, const Bytes& key) {
  // OpenSSL refuses the wrap ciphers in an EVP context unless the WRAP_ALLOW flag is set. A null
  // IV selects the default initial value. The output is 8 bytes longer than the key, so a 32-byte
  // key becomes 40 bytes.
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(),
                                                                 EVP_CIPHER_CTX_free);
  EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  Bytes out(key.size() + 8);
  int n = 0;
  int m = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_wrap(), nullptr, kek.data(), nullptr) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &n, key.data(), static_cast<int>(key.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &m) != 1) {
    std::abort();  // a test helper with fixed sizes: cannot fail short of a broken library
  }
  // Shrinks the buffer to the length OpenSSL actually wrote, which here is the full key.size() +
  // 8.
  out.resize(static_cast<size_t>(n + m));
  return out;
}

// Little-endian, unlike KeybagInt. For example, class 3 followed by a 40-byte wrapped key gives 03
// 00 00 00 and then the 40 bytes, 44 in all.
Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// The class-prefixed wrapped key of ManifestKey and EncryptionKey.
Bytes ClassWrapped(uint32_t cls, const Bytes& wrapped) {
  Bytes out = Le32(cls);
  out.insert(out.end(), wrapped.begin(), wrapped.end());
  return out;
}

// Uses a zero IV and the given 32-byte key. Input is read in 1 MiB chunks; the enc buffer has 32
// extra bytes because one EVP_EncryptUpdate call can emit up to a block more than it is given.
// With pad false, input whose length is not a multiple of 16 makes EncryptFinal fail, and the
// function returns false.
bool EncryptFile(const fs::path& in_path, const fs::path& out_path, const Bytes& key, bool pad) {
  std::ifstream in(in_path, std::ios::binary);
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  if (!in || !out) return false;
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(),
                                                                 EVP_CIPHER_CTX_free);
  static const uint8_t kIv[16] = {};
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), kIv) != 1) {
    return false;
  }
  EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0);
  std::vector<char> buf(1 << 20);
  std::vector<uint8_t> enc(buf.size() + 32);
  uint64_t total = 0;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    std::streamsize got = in.gcount();
    if (got <= 0) break;
    total += static_cast<uint64_t>(got);
    int n = 0;
    if (EVP_EncryptUpdate(ctx.get(), enc.data(), &n, reinterpret_cast<uint8_t*>(buf.data()),
                          static_cast<int>(got)) != 1) {
      return false;
    }
    out.write(reinterpret_cast<char*>(enc.data()), n);
  }
  // An empty file stays empty, as a phone stores it.
  if (total == 0) return static_cast<bool>(out);
  // With padding on, the final call adds 1 to 16 bytes: a 100-byte file becomes 112 bytes, and a
  // 96-byte file also becomes 112.
  int n = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), enc.data(), &n) != 1) return false;
  out.write(reinterpret_cast<char*>(enc.data()), n);
  return static_cast<bool>(out);
}

// The NSKeyedArchiver MBFile description of one encrypted file.
std::string FileBlob(const std::string& relative_path, uint64_t size, uint32_t cls,
                     const Bytes& encryption_key) {
  // The UIDs index into $objects, so the append order must stay as it is: 0 $null, 1 the file
  // dict, 2 the path, 3 the key data, 4 NSMutableData's class and 5 MBFile's class. Mode 0100644
  // is a regular file with rw-r--r-- permissions.
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "$version", plist_new_uint(100000));
  plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
  plist_t top = plist_new_dict();
  plist_dict_set_item(top, "root", plist_new_uid(1));
  plist_dict_set_item(root, "$top", top);
  plist_t objects = plist_new_array();
  plist_array_append_item(objects, plist_new_string("$null"));
  plist_t file = plist_new_dict();
  plist_dict_set_item(file, "$class", plist_new_uid(5));
  plist_dict_set_item(file, "RelativePath", plist_new_uid(2));
  plist_dict_set_item(file, "EncryptionKey", plist_new_uid(3));
  plist_dict_set_item(file, "Size", plist_new_uint(size));
  plist_dict_set_item(file, "ProtectionClass", plist_new_uint(cls));
  plist_dict_set_item(file, "Mode", plist_new_uint(0100644));
  plist_dict_set_item(file, "Flags", plist_new_uint(0));
  plist_array_append_item(objects, file);
  plist_array_append_item(objects, plist_new_string(relative_path.c_str()));
  plist_t data = plist_new_dict();
  plist_dict_set_item(data, "$class", plist_new_uid(4));
  plist_dict_set_item(
      data, "NS.data",
      plist_new_data(reinterpret_cast<const char*>(encryption_key.data()), encryption_key.size()));
  plist_array_append_item(objects, data);
  // Appends the two class descriptions at indices 4 and 5. The nullptr fills out MBFile's shorter
  // class chain and is skipped.
  for (auto [name, classes] :
       {std::pair{"NSMutableData",
                  std::array<const char*, 3>{"NSMutableData", "NSData", "NSObject"}},
        std::pair{"MBFile", std::array<const char*, 3>{"MBFile", "NSObject", nullptr}}}) {
    plist_t cls_obj = plist_new_dict();
    plist_t list = plist_new_array();
    for (const char* c : classes) {
      if (c != nullptr) plist_array_append_item(list, plist_new_string(c));
    }
    plist_dict_set_item(cls_obj, "$classes", list);
    plist_dict_set_item(cls_obj, "$classname", plist_new_string(name));
    plist_array_append_item(objects, cls_obj);
  }
  plist_dict_set_item(root, "$objects", objects);
  char* bin = nullptr;
  uint32_t length = 0;
  // If no buffer comes back, the result is an empty string.
  plist_to_bin(root, &bin, &length);
  std::string out(bin != nullptr ? bin : "", length);
  free(bin);
  plist_free(root);
  return out;
}

// Flips one byte in the middle of a wrapped key, which then fails its integrity check.
Bytes Damaged(Bytes wrapped) {
  // For a 40-byte wrapped key the flipped byte is index 20.
  wrapped[wrapped.size() / 2] ^= 0x5A;
  return wrapped;
}

// Reads a whole file; empty when it cannot be read.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Always returns false, so a caller can write return Fail(...).
bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

// Holds one Files row. All rows are read before any update, so the SELECT has finished before the
// same table is written.
struct Row {
  std::string fileId;
  std::string relativePath;
  int flags = 0;
};

}  // namespace

// A record is a 4-character tag, a big-endian 4-byte length and the value. An ITER record with a
// 4-byte value takes 12 bytes. The tag must point to at least 4 chars.
void AppendKeybagRecord(Bytes& bag, const char* tag, const Bytes& value) {
  bag.insert(bag.end(), tag, tag + 4);
  uint32_t n = static_cast<uint32_t>(value.size());
  for (int shift = 24; shift >= 0; shift -= 8) bag.push_back(static_cast<uint8_t>(n >> shift));
  bag.insert(bag.end(), value.begin(), value.end());
}

// Big-endian, the byte order of keybag integers and lengths.
Bytes KeybagInt(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// Every file goes into Files with flags 1, which is the only value EncryptModern encrypts. Its
// content is stored at folder/<first two chars of id>/<id>. Directory errors land in ec and are
// ignored. After the first failed insert the loop stops and the result is false.
bool WritePlainBackup(const fs::path& folder, const std::vector<PlainFile>& files) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  sqlite3* db = nullptr;
  // sqlite3_open can return a handle even when it fails, so the handle is closed on this path too.
  if (sqlite3_open((folder / "Manifest.db").c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  bool ok = sqlite3_exec(db,
                         "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath "
                         "TEXT, flags INTEGER, file BLOB);"
                         "CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* stmt = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO Files VALUES (?, ?, ?, 1, NULL)", -1, &stmt,
                                nullptr) == SQLITE_OK;
  for (const PlainFile& f : files) {
    if (!ok) break;
    std::string id = sample::FileId(f.domain, f.relativePath);
    sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, f.domain.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, f.relativePath.c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(stmt) == SQLITE_DONE;
    // Resets the statement so the next file can bind to it and step again.
    sqlite3_reset(stmt);
    fs::create_directories(folder / id.substr(0, 2), ec);
    std::ofstream(folder / id.substr(0, 2) / id, std::ios::binary) << f.content;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  std::ofstream(folder / "Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>Display Name</key><string>Test iPhone</string>"
         "<key>Product Version</key><string>17.5</string></dict></plist>\n";
  return ok;
}

namespace {

// classKeys[0] is never set; index cls holds the key of class cls.
struct Keys {
  Bytes bag;
  std::array<Bytes, 12> classKeys;  // by protection class, 1 to 11
};

// The keybag: header, then one record per class key, each wrapped with the KEK.
bool MakeKeybag(const EncryptOptions& options, ByteSource& random, Keys& keys) {
  // Both salts are drawn every time, so the draws that follow come in the same order whether or
  // not a DPSL record is written.
  Bytes salt = random(20);
  Bytes dpsl = random(20);
  Bytes& bag = keys.bag;
  // Version 5 marks the two-stage derivation below; version 3 uses a single SHA-1 stage.
  AppendKeybagRecord(bag, "VERS", KeybagInt(options.dpIterations != 0 ? 5 : 3));
  AppendKeybagRecord(bag, "TYPE", KeybagInt(1));
  AppendKeybagRecord(bag, "UUID", random(16));
  AppendKeybagRecord(bag, "HMCK", Bytes(40, 0));
  AppendKeybagRecord(bag, "WRAP", KeybagInt(0));
  AppendKeybagRecord(bag, "SALT", salt);
  AppendKeybagRecord(bag, "ITER", KeybagInt(options.iterations));
  const Bytes password(options.password.begin(), options.password.end());
  std::optional<Bytes> kek;
  // Stage one runs PBKDF2-SHA256 over the password with DPSL for dpIterations rounds. Stage two
  // runs PBKDF2-SHA1 over that 32-byte result with SALT for iterations rounds and gives the KEK.
  if (options.dpIterations != 0) {
    AppendKeybagRecord(bag, "DPWT", KeybagInt(1));
    AppendKeybagRecord(bag, "DPIC", KeybagInt(options.dpIterations));
    AppendKeybagRecord(bag, "DPSL", dpsl);
    std::optional<Bytes> stage = Pbkdf2(password, dpsl, options.dpIterations, EVP_sha256());
    if (stage) kek = Pbkdf2(*stage, salt, options.iterations, EVP_sha1());
  } else {
    kek = Pbkdf2(password, salt, options.iterations, EVP_sha1());
  }
  if (!kek) return false;
  // Each class adds UUID, CLAS, WRAP 2, KTYP 0 and WPKY. Only class 1 is damaged by kClassKey.
  for (uint32_t cls = 1; cls <= 11; ++cls) {
    keys.classKeys[cls] = random(32);
    Bytes wrapped = KeyWrap(*kek, keys.classKeys[cls]);
    if (cls == 1 && options.damage == EncryptDamage::kClassKey) wrapped = Damaged(wrapped);
    AppendKeybagRecord(bag, "UUID", random(16));
    AppendKeybagRecord(bag, "CLAS", KeybagInt(cls));
    AppendKeybagRecord(bag, "WRAP", KeybagInt(2));
    AppendKeybagRecord(bag, "KTYP", KeybagInt(0));
    AppendKeybagRecord(bag, "WPKY", wrapped);
  }
  // Dropping 7 bytes cuts into the value of the last record, class 11's WPKY.
  if (options.damage == EncryptDamage::kKeybagTruncated) bag.resize(bag.size() - 7);
  return true;
}

// A file's class-prefixed wrapped key, damaged when the options ask for it.
Bytes FileKeyRecord(const EncryptOptions& options, const Keys& keys, const Bytes& file_key) {
  // options.fileClass is in 1..11 here, because EncryptBackup checks it before any key is made.
  Bytes wrapped = KeyWrap(keys.classKeys[options.fileClass], file_key);
  if (options.damage == EncryptDamage::kFileKeys) wrapped = Damaged(wrapped);
  return ClassWrapped(options.fileClass, wrapped);
}

// Manifest.db: a working copy gets the EncryptionKey blobs, then is encrypted into `out`.
bool EncryptModern(const fs::path& plain, const fs::path& out, const EncryptOptions& options,
                   const Keys& keys, ByteSource& random, Bytes& manifest_key) {
  std::error_code ec;
  // The blobs are written into a copy inside `out`, so the plain backup is left as it is; the copy
  // is removed at the end.
  fs::path work = out / ".Manifest.db.work";
  fs::copy_file(plain / "Manifest.db", work, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  sqlite3* db = nullptr;
  if (sqlite3_open(work.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  std::vector<Row> rows;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT fileID, relativePath, flags FROM Files", -1, &stmt, nullptr);
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    auto text = [&](int c) {
      const unsigned char* t = sqlite3_column_text(stmt, c);
      return t != nullptr ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    rows.push_back({text(0), text(1), sqlite3_column_int(stmt, 2)});
  }
  sqlite3_finalize(stmt);
  // All updates go into one transaction. COMMIT is sent even after a failure, and its result is
  // combined with ok.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(db, "UPDATE Files SET file = ? WHERE fileID = ?", -1, &stmt, nullptr);
  bool ok = stmt != nullptr;
  for (const Row& row : rows) {
    if (!ok) break;
    // Only rows with flags 1 and an id of at least 2 chars are encrypted. A row whose source file
    // is missing keeps its NULL blob and gets no output file.
    if (row.flags != 1 || row.fileId.size() < 2) continue;
    fs::path source = plain / row.fileId.substr(0, 2) / row.fileId;
    if (!fs::is_regular_file(source, ec)) continue;
    uint64_t size = fs::file_size(source, ec);
    Bytes file_key = random(32);
    fs::create_directories(out / row.fileId.substr(0, 2), ec);
    if (!EncryptFile(source, out / row.fileId.substr(0, 2) / row.fileId, file_key, true)) {
      ok = false;
      break;
    }
    std::string blob =
        FileBlob(row.relativePath, size, options.fileClass, FileKeyRecord(options, keys, file_key));
    sqlite3_bind_blob(stmt, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, row.fileId.c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
  sqlite3_close(db);
  // This key is drawn after every file key. With padManifest false, the copy's length must be a
  // multiple of 16 or EncryptFile fails.
  manifest_key = random(32);
  ok = ok && EncryptFile(work, out / "Manifest.db", manifest_key, options.padManifest);
  fs::remove(work, ec);
  return ok;
}

// Reads the 2-byte length and the bytes of one Manifest.mbdb string at `at`; 0xFFFF is an
// absent string. False when the record file ends first.
bool SkipMbdbString(const std::string& mbdb, size_t& at, std::string* value) {
  // The length is big-endian. Bytes 00 05 "hello" give "hello" and move `at` by 7; FF FF moves it
  // by 2 and leaves `value` untouched.
  if (mbdb.size() - at < 2) return false;
  size_t n = static_cast<uint8_t>(mbdb[at]) << 8 | static_cast<uint8_t>(mbdb[at + 1]);
  at += 2;
  if (n == 0xFFFF) return true;
  if (mbdb.size() - at < n) return false;
  if (value != nullptr) *value = mbdb.substr(at, n);
  at += n;
  return true;
}

// Manifest.mbdb: every regular file that is present is encrypted into the flat layout and
// its record gets the class-prefixed wrapped key; the rest of each record is kept.
bool EncryptLegacy(const fs::path& plain, const fs::path& out, const EncryptOptions& options,
                   const Keys& keys, ByteSource& random) {
  const std::string mbdb = ReadAll(plain / "Manifest.mbdb");
  // The header is "mbdb" plus two more bytes, and all six are copied as they are.
  if (mbdb.compare(0, 4, "mbdb") != 0 || mbdb.size() < 6) return false;
  std::string rewritten = mbdb.substr(0, 6);
  std::error_code ec;
  size_t at = 6;
  // The fixed fields after the key string total 39 bytes; the +1 below covers the property-count
  // byte that follows them.
  constexpr size_t kFixed = 2 + 8 + 4 + 4 + 4 + 4 + 4 + 8 + 1;  // mode .. protection class
  while (at < mbdb.size()) {
    const size_t start = at;
    std::string domain;
    std::string path;
    // Only domain and path are kept, since they make the file id; the two strings after them are
    // skipped.
    if (!SkipMbdbString(mbdb, at, &domain) || !SkipMbdbString(mbdb, at, &path) ||
        !SkipMbdbString(mbdb, at, nullptr) || !SkipMbdbString(mbdb, at, nullptr)) {
      return false;
    }
    // key_at is where the key string starts; only that string is replaced in the rewritten record.
    const size_t key_at = at;
    if (!SkipMbdbString(mbdb, at, nullptr) || mbdb.size() - at < kFixed + 1) return false;
    const size_t fixed_at = at;
    // The first two bytes of the fixed block are the big-endian mode; 0x8000 in its top four bits
    // marks a regular file.
    const uint16_t mode = static_cast<uint16_t>(static_cast<uint8_t>(mbdb[at]) << 8 |
                                                static_cast<uint8_t>(mbdb[at + 1]));
    at += kFixed;
    const int properties = static_cast<uint8_t>(mbdb[at++]);
    // Each property is a name string and a value string, hence 2 * properties.
    for (int i = 0; i < 2 * properties; ++i) {
      if (!SkipMbdbString(mbdb, at, nullptr)) return false;
    }
    const std::string id = sample::FileId(domain, path);
    const fs::path source = plain / id;
    Bytes record_key;
    // Sources use the flat layout plain/<id>. A present, non-empty file with a regular mode is
    // encrypted under a new key. Any other present file is copied unchanged and its record gets an
    // absent key.
    if ((mode & 0xF000) == 0x8000 && fs::is_regular_file(source, ec) &&
        fs::file_size(source, ec) > 0) {
      Bytes file_key = random(32);
      if (!EncryptFile(source, out / id, file_key, true)) return false;
      record_key = FileKeyRecord(options, keys, file_key);
    } else if (fs::is_regular_file(source, ec)) {
      fs::copy_file(source, out / id, fs::copy_options::overwrite_existing, ec);
    }
    // The record is rebuilt from the original bytes up to the key, the new key string, and the
    // fixed fields and properties copied unchanged. A 44-byte key record is written as 00 2C
    // followed by the 44 bytes.
    rewritten.append(mbdb, start, key_at - start);
    if (record_key.empty()) {
      rewritten.append("\xFF\xFF", 2);
    } else {
      rewritten += static_cast<char>(record_key.size() >> 8);
      rewritten += static_cast<char>(record_key.size() & 0xFF);
      rewritten.append(record_key.begin(), record_key.end());
    }
    rewritten.append(mbdb, fixed_at, at - fixed_at);
  }
  std::ofstream file(out / "Manifest.mbdb", std::ios::binary | std::ios::trunc);
  file.write(rewritten.data(), static_cast<std::streamsize>(rewritten.size()));
  return static_cast<bool>(file);
}

}  // namespace

// Any step that fails returns through Fail and leaves whatever was already written in `out`.
// Random draws happen in this order: keybag, then file keys, then the Manifest.db key.
bool EncryptBackup(const fs::path& plain, const fs::path& out, const EncryptOptions& options,
                   std::string* error) {
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) return Fail(error, "cannot create " + out.string());
  if (options.manifestClass < 1 || options.manifestClass > 11 || options.fileClass < 1 ||
      options.fileClass > 11) {
    return Fail(error, "protection classes are 1 to 11");
  }
  ByteSource random(options.seed);
  Keys keys;
  if (!MakeKeybag(options, random, keys)) return Fail(error, "key derivation failed");

  // The presence of Manifest.db decides the path: it holds per-file blobs, while Manifest.mbdb
  // holds per-record keys.
  const bool modern = fs::exists(plain / "Manifest.db", ec);
  Bytes manifest_key;
  if (modern) {
    if (!EncryptModern(plain, out, options, keys, random, manifest_key)) {
      return Fail(error, "cannot encrypt the files or Manifest.db");
    }
  } else if (!EncryptLegacy(plain, out, options, keys, random)) {
    return Fail(error, "cannot read Manifest.mbdb or encrypt the files");
  }

  // Manifest.plist: the plain one's keys and form, plus what an encrypted backup adds.
  const std::string plain_plist = ReadAll(plain / "Manifest.plist");
  // A missing, empty or bplist00 file is written back as binary; anything else is written as XML.
  const bool binary = plain_plist.empty() || plain_plist.compare(0, 8, "bplist00") == 0;
  plist_t root = nullptr;
  // Text that does not parse, or that parses to something other than a dict, is replaced by an
  // empty dict, so the keys below are always set.
  plist_from_memory(plain_plist.data(), static_cast<uint32_t>(plain_plist.size()), &root);
  if (root != nullptr && plist_get_node_type(root) != PLIST_DICT) {
    plist_free(root);
    root = nullptr;
  }
  if (root == nullptr) root = plist_new_dict();
  plist_dict_set_item(root, "IsEncrypted", plist_new_bool(1));
  if (modern) plist_dict_set_item(root, "Version", plist_new_string("10.0"));
  plist_dict_set_item(
      root, "BackupKeyBag",
      plist_new_data(reinterpret_cast<const char*>(keys.bag.data()), keys.bag.size()));
  if (modern) {
    // The Manifest.db key is wrapped with the manifestClass key and prefixed with that class in
    // little-endian order, like the file keys.
    Bytes wrapped_manifest = ClassWrapped(
        options.manifestClass, KeyWrap(keys.classKeys[options.manifestClass], manifest_key));
    plist_dict_set_item(root, "ManifestKey",
                        plist_new_data(reinterpret_cast<const char*>(wrapped_manifest.data()),
                                       wrapped_manifest.size()));
  }
  char* data = nullptr;
  uint32_t length = 0;
  if (binary) {
    plist_to_bin(root, &data, &length);
  } else {
    plist_to_xml(root, &data, &length);
  }
  plist_free(root);
  std::ofstream(out / "Manifest.plist", std::ios::binary | std::ios::trunc).write(data, length);
  free(data);

  // These plists are copied unchanged when present; the plain Info.plist is the one
  // WritePlainBackup writes.
  for (const char* name : {"Info.plist", "Status.plist"}) {
    if (fs::exists(plain / name, ec)) {
      fs::copy_file(plain / name, out / name, fs::copy_options::overwrite_existing, ec);
    }
  }
  return true;
}

}  // namespace salvora::testing
