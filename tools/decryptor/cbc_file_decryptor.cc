/*
 * Decrypts one backup file with AES-256-CBC under a zero IV, streaming it through an input buffer
 * and an output buffer owned by the object, or copies a file stored plain through the same input
 * buffer. DecryptFile keeps the last decrypted block of each chunk back until it knows whether
 * more ciphertext follows, so PKCS#7 padding is judged only at the very end. Every failure after
 * the output is opened closes and unlinks the partial output. The cipher context and buffers are
 * shared by all calls, so one object must not work on two files at once.
 */
#include "decryptor/cbc_file_decryptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace salvora::decryptor {
namespace {

constexpr size_t kBlock = 16;
constexpr uint64_t kSqliteUnit = 512;  // the smallest SQLite page size

using platform::ReadFully;
using platform::UniqueFd;

bool WriteFull(int fd, const uint8_t* data, size_t size) {
  return platform::WriteFully(fd, data, size) == 0;
}

// The PKCS#7 padding length of the last plaintext block, or 0 when it is not valid padding.
size_t PaddingOf(const uint8_t* last_block) {
  // The last byte gives the length, and every byte it covers must equal it: a block ending in 04
  // 04 04 04 gives 4, while a final byte of 0 or above 16 gives 0.
  size_t pad = last_block[kBlock - 1];
  if (pad == 0 || pad > kBlock) return 0;
  for (size_t i = kBlock - pad; i < kBlock; ++i) {
    if (last_block[i] != pad) return 0;
  }
  return pad;
}

}  // namespace

void CbcFileDecryptor::CtxDeleter::operator()(evp_cipher_ctx_st* ctx) const {
  EVP_CIPHER_CTX_free(ctx);
}

// The input buffer is rounded down to whole blocks, at least one: a buffer_size of 1000 gives 992.
// The output buffer has one extra block in front for the held block, here 1008 bytes.
CbcFileDecryptor::CbcFileDecryptor(size_t buffer_size)
    : ctx_(EVP_CIPHER_CTX_new()),
      in_(std::max(kBlock, buffer_size / kBlock * kBlock)),
      out_(kBlock + in_.size()) {}

CbcFileDecryptor::~CbcFileDecryptor() = default;

CbcFileDecryptor::Result CbcFileDecryptor::DecryptFile(const std::filesystem::path& input,
                                                       const std::filesystem::path& output,
                                                       const Bytes& key, Padding padding) {
  Result result;
  // A key of any size other than 32 bytes fails before any output file is created.
  if (!ctx_ || key.size() != 32) return {Status::kCipherError, 0};
  UniqueFd in = platform::OpenRegularFileForReading(input);
  if (in.get() < 0) return {Status::kCannotOpenInput, 0};
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  // O_NOFOLLOW refuses a symbolic link at the output path, and O_TRUNC replaces an existing file.
  UniqueFd out(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (out.get() < 0) return {Status::kCannotOpenOutput, 0};

  auto fail = [&](Status status) {
    (void)out.Close();
    ::unlink(output.c_str());
    return Result{status, 0};
  };

  static const uint8_t kZeroIv[kBlock] = {};
  // OpenSSL's own padding is off because padding is judged by PaddingOf below, which is what lets
  // kOptional keep a final block that only looks like padding.
  if (EVP_DecryptInit_ex(ctx_.get(), EVP_aes_256_cbc(), nullptr, key.data(), kZeroIv) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx_.get(), 0) != 1) {
    return fail(Status::kCipherError);
  }

  // out_[0..16) holds the last decrypted block of the previous chunk: it may be padding, so
  // it is written only once more data follows or the padding has been looked at.
  bool holding = false;
  uint64_t total = 0;
  uint64_t written = 0;
  while (true) {
    ssize_t got = ReadFully(in.get(), in_.data(), in_.size());
    if (got < 0) return fail(Status::kReadError);
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    if (static_cast<size_t>(got) % kBlock != 0) return fail(Status::kNotBlockAligned);
    int n = 0;
    // Plaintext goes in after the held-block slot; with padding off, CBC returns exactly as many
    // bytes as it was given.
    if (EVP_DecryptUpdate(ctx_.get(), out_.data() + kBlock, &n, in_.data(),
                          static_cast<int>(got)) != 1 ||
        n != got) {
      return fail(Status::kCipherError);
    }
    const uint8_t* from = holding ? out_.data() : out_.data() + kBlock;
    // With a 992-byte buffer, the first chunk writes 976 bytes from offset 16 and keeps its last
    // block. Each later chunk writes the held block plus 976 new bytes, 992 from offset 0.
    size_t count = static_cast<size_t>(n) + (holding ? kBlock : 0) - kBlock;
    if (!WriteFull(out.get(), from, count)) return fail(Status::kWriteError);
    written += count;
    // The chunk's last plaintext block, at out_[n, n+16), moves to the front to become the held
    // block.
    std::memcpy(out_.data(), out_.data() + static_cast<size_t>(n), kBlock);
    holding = true;
    // A partial fill is taken as the end of the file, which saves one more read that would return
    // 0.
    if (static_cast<size_t>(got) < in_.size()) break;  // short read: the end of the file
  }

  // An empty input leaves nothing held: the output is empty and no padding is checked, even when
  // padding is required.
  if (holding) {
    size_t pad = PaddingOf(out_.data());
    if (padding == Padding::kRequired && pad == 0) return fail(Status::kBadPadding);
    // An unpadded SQLite file ends on a 512-byte unit; padding that would break that unit
    // is plaintext, not padding.
    if (padding == Padding::kOptional && pad != 0 && total % kSqliteUnit == 0 &&
        (total - pad) % kSqliteUnit != 0) {
      pad = 0;
    }
    if (!WriteFull(out.get(), out_.data(), kBlock - pad)) return fail(Status::kWriteError);
    written += kBlock - pad;
  }
  // Close is checked because a write error may only show at close; a failure here still unlinks
  // the output.
  if (out.Close() != 0) return fail(Status::kWriteError);
  result.plainSize = written;
  return result;
}

// Copies the file byte for byte, with no block or padding checks; the result's size is the number
// of bytes written.
CbcFileDecryptor::Result CbcFileDecryptor::CopyFile(const std::filesystem::path& input,
                                                    const std::filesystem::path& output) {
  UniqueFd in = platform::OpenRegularFileForReading(input);
  if (in.get() < 0) return {Status::kCannotOpenInput, 0};
  UniqueFd out(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (out.get() < 0) return {Status::kCannotOpenOutput, 0};
  auto fail = [&](Status status) {
    (void)out.Close();
    ::unlink(output.c_str());
    return Result{status, 0};
  };
  uint64_t written = 0;
  while (true) {
    ssize_t got = ReadFully(in.get(), in_.data(), in_.size());
    if (got < 0) return fail(Status::kReadError);
    if (got == 0) break;
    if (!WriteFull(out.get(), in_.data(), static_cast<size_t>(got))) {
      return fail(Status::kWriteError);
    }
    written += static_cast<uint64_t>(got);
  }
  if (out.Close() != 0) return fail(Status::kWriteError);
  return {Status::kOk, written};
}

const char* CbcFileDecryptor::StatusText(Status status) {
  switch (status) {
    case Status::kOk:
      return "decrypted";
    case Status::kCannotOpenInput:
      return "the encrypted file is missing or cannot be opened";
    case Status::kReadError:
      return "the encrypted file cannot be read";
    case Status::kNotBlockAligned:
      return "the encrypted file is truncated (not whole blocks)";
    case Status::kBadPadding:
      return "bad padding (wrong key or damaged file)";
    case Status::kCannotOpenOutput:
      return "the output file cannot be created";
    case Status::kWriteError:
      return "the output file cannot be written";
    case Status::kCipherError:
      return "the cipher failed";
  }
  // Reached only for a value outside the enumerators.
  return "unknown failure";
}

}  // namespace salvora::decryptor
