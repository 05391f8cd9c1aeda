// A bounded reader of the protobuf wire format, enough to pull one value out of a message the
// phone stored (the body of a note). It knows no schema: it walks fields by number.
//
// A message is a run of fields, each a key followed by a value:
//   key      varint: field number << 3 | wire type; numbers 1 to 2^29 - 1
//   type 0   varint value
//   type 1   8 bytes (fixed64)
//   type 2   varint length, then that many bytes (text, bytes or an embedded message)
//   type 5   4 bytes (fixed32)
//   types 3 and 4 (the retired groups), 6 and 7 never occur in what we read: malformed.
// A varint is 1 to 10 bytes of 7 bits each, lowest group first; a set high bit means another
// byte follows. A tenth byte may only carry the 64th bit.
//
// Everything is read from a caller's buffer that the reader never owns nor copies; every length
// is checked against what is left of it before it is used. The reader never recurses: going
// into an embedded message is one more step of a caller's loop, and a path is limited to
// kMaxProtobufDepth steps, so no input can exhaust the stack however deep it nests.
// Result codes are errno values: EBADMSG for malformed input, ENOMSG for a field that is absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace salvora::internal {

// The longest path FindProtobufBytes follows.
inline constexpr size_t kMaxProtobufDepth = 16;

// One field as read. Views point into the reader's buffer.
struct ProtobufField {
  uint32_t number = 0;
  uint32_t wireType = 0;
  uint64_t varint = 0;     // type 0
  std::string_view bytes;  // type 2: the value; types 1 and 5: the 8 or 4 raw bytes
};

class ProtobufReader {
 public:
  // `message` must outlive the reader and the fields it returns.
  explicit ProtobufReader(std::string_view message) : rest_(message) {}

  // Reads the next field. Returns 0 with `field` filled; ENOMSG at the end of the message;
  // EBADMSG when the field is malformed (a key or varint that runs past the end or over 64
  // bits, field number 0, a retired or unknown wire type, a value longer than what is left),
  // after which the reader stays at the end.
  [[nodiscard]] int Next(ProtobufField& field);

  [[nodiscard]] bool AtEnd() const { return rest_.empty(); }

 private:
  [[nodiscard]] bool ReadVarint(uint64_t& value);
  [[nodiscard]] bool Take(uint64_t size, std::string_view& bytes);

  std::string_view rest_;
};

// Follows `path` from `message`: the first field numbered path[0], inside its value the first
// field numbered path[1], and so on; every field on the path must be length-delimited.
// Returns 0 with `value` viewing the last field's bytes inside `message`; ENOMSG when a field of
// the path is absent; EBADMSG when a level is malformed before its field is found, or the
// field has another wire type; EINVAL for an empty path or one longer than kMaxProtobufDepth.
// `value` is left empty on failure.
[[nodiscard]] int FindProtobufBytes(std::string_view message, std::span<const uint32_t> path,
                                    std::string_view& value);

}  // namespace salvora::internal
