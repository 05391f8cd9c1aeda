#include "records/internal/protobuf_reader.h"

#include <cerrno>

namespace salvora::internal {
namespace {

// Wire types that carry a value this reader can step over.
constexpr uint32_t kVarint = 0;
constexpr uint32_t kFixed64 = 1;
constexpr uint32_t kLengthDelimited = 2;
constexpr uint32_t kFixed32 = 5;

// The largest field number the format allows (29 bits).
constexpr uint64_t kMaxFieldNumber = (uint64_t{1} << 29) - 1;

}  // namespace

bool ProtobufReader::ReadVarint(uint64_t& value) {
  value = 0;
  for (size_t i = 0; i < 10; ++i) {
    if (i >= rest_.size()) return false;  // the varint runs past the end
    const auto byte = static_cast<uint8_t>(rest_[i]);
    // The tenth byte holds bit 63 only; anything more does not fit 64 bits.
    if (i == 9 && byte > 1) return false;
    value |= uint64_t{byte & 0x7Fu} << (7 * i);
    if ((byte & 0x80u) == 0) {
      rest_.remove_prefix(i + 1);
      return true;
    }
  }
  return false;  // ten bytes, all with "more follows"
}

bool ProtobufReader::Take(uint64_t size, std::string_view& bytes) {
  if (size > rest_.size()) return false;  // compared as 64-bit: no overflow on a huge length
  bytes = rest_.substr(0, static_cast<size_t>(size));
  rest_.remove_prefix(static_cast<size_t>(size));
  return true;
}

int ProtobufReader::Next(ProtobufField& field) {
  field = ProtobufField{};
  if (rest_.empty()) return ENOMSG;
  uint64_t key = 0;
  bool ok = ReadVarint(key);
  const uint64_t number = key >> 3;
  field.wireType = static_cast<uint32_t>(key & 7);
  ok = ok && number >= 1 && number <= kMaxFieldNumber;
  if (ok) {
    field.number = static_cast<uint32_t>(number);
    switch (field.wireType) {
      case kVarint:
        ok = ReadVarint(field.varint);
        break;
      case kFixed64:
        ok = Take(8, field.bytes);
        break;
      case kLengthDelimited: {
        uint64_t length = 0;
        ok = ReadVarint(length) && Take(length, field.bytes);
        break;
      }
      case kFixed32:
        ok = Take(4, field.bytes);
        break;
      default:  // 3 and 4 (groups), 6 and 7 (undefined)
        ok = false;
        break;
    }
  }
  if (!ok) {
    rest_ = {};
    field = ProtobufField{};
    return EBADMSG;
  }
  return 0;
}

int FindProtobufBytes(std::string_view message, std::span<const uint32_t> path,
                      std::string_view& value) {
  value = {};
  if (path.empty() || path.size() > kMaxProtobufDepth) return EINVAL;
  std::string_view level = message;
  for (const uint32_t wanted : path) {
    ProtobufReader reader(level);
    ProtobufField field;
    int rc = 0;
    while ((rc = reader.Next(field)) == 0 && field.number != wanted) {
    }
    if (rc != 0) return rc;  // ENOMSG: not on this level; EBADMSG: damaged before it
    if (field.wireType != kLengthDelimited) return EBADMSG;
    level = field.bytes;
  }
  value = level;
  return 0;
}

}  // namespace salvora::internal
