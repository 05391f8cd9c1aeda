// Builders of the note bodies the newer notes store keeps in ZICNOTEDATA.ZDATA, for the tests:
// protobuf fields written by hand and gzip compression by zlib.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <zlib.h>

namespace salvora::testing {

// Protobuf fields in wire format.
struct Pb {
  static std::string Varint(uint64_t value) {
    std::string out;
    do {
      uint8_t byte = value & 0x7F;
      value >>= 7;
      if (value != 0) byte |= 0x80;
      out.push_back(static_cast<char>(byte));
    } while (value != 0);
    return out;
  }
  static std::string Key(uint32_t number, uint32_t wireType) {
    return Varint(uint64_t{number} << 3 | wireType);
  }
  static std::string Varint(uint32_t number, uint64_t value) {
    return Key(number, 0) + Varint(value);
  }
  static std::string Fixed64(uint32_t number) { return Key(number, 1) + std::string(8, '\x01'); }
  static std::string Fixed32(uint32_t number) { return Key(number, 5) + std::string(4, '\x01'); }
  static std::string Bytes(uint32_t number, std::string_view value) {
    return Key(number, 2) + Varint(value.size()) + std::string(value);
  }
};

// A note's data before compression, as the phone writes it: a document (field 2) with a
// version, holding the note (field 3) whose text is field 2, followed by an attribute run.
inline std::string NoteData(std::string_view text) {
  return Pb::Varint(1, 0) +
         Pb::Bytes(2, Pb::Varint(1, 0) + Pb::Varint(2, 0) +
                          Pb::Bytes(3, Pb::Bytes(2, text) + Pb::Bytes(5, Pb::Varint(1, 1))));
}

// `data` compressed by zlib: windowBits 31 writes a gzip file, 15 a zlib stream.
inline std::string Gzip(std::string_view data, int windowBits = 31) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string out(deflateBound(&s, data.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// A gzip file of `size` zero bytes, compressed a chunk at a time (a bomb for the inflater).
inline std::string GzipZeros(size_t size) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  const std::string zeros(size_t{1} << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  for (size_t left = size;;) {
    const size_t feed = std::min(left, zeros.size());
    left -= feed;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    s.avail_in = static_cast<uInt>(feed);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    do {
      s.next_out = reinterpret_cast<Bytef*>(buffer);
      s.avail_out = sizeof buffer;
      rc = deflate(&s, flush);
      out.append(buffer, sizeof buffer - s.avail_out);
    } while (s.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (left == 0) break;
  }
  deflateEnd(&s);
  return out;
}

}  // namespace salvora::testing
