// Inflating compressed data the phone stored (the bodies of notes are gzip files in a column)
// with zlib, under a size limit.
//
// Compressed data is untrusted: a few kilobytes can inflate to gigabytes (deflate reaches
// about 1,000 to 1), so the output is capped and a stream that would exceed the cap is an
// error, never a huge allocation. The output buffer grows (doubling) with what is really
// produced and never holds more than the cap; whether a stream goes on past the cap is asked
// with one byte of probe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace salvora::internal {

// The cap a single note body is inflated to at most.
inline constexpr size_t kMaxInflatedSize = size_t{64} << 20;  // 64 MiB

// Inflates the first gzip member (or zlib stream; the header tells which) of `compressed` into
// `out`. Bytes after the end of that stream are ignored. Returns 0 with `out` holding the
// inflated bytes, or, with `out` empty:
//   Z_DATA_ERROR  not gzip or zlib data, damaged data, or a wrong check value or length;
//   Z_BUF_ERROR   the data ends before the stream does (truncated);
//   Z_MEM_ERROR   zlib could not allocate its state;
//   EFBIG         the inflated data would be longer than `maxSize` bytes.
// (zlib's codes are negative, errno values positive.)
[[nodiscard]] int InflateGzip(std::string_view compressed, size_t maxSize, std::string& out);

}  // namespace salvora::internal
