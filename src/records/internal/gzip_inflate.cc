#include "records/internal/gzip_inflate.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <zlib.h>

namespace salvora::internal {
namespace {

// windowBits for inflateInit2: 15 (the largest window) + 32 = detect a gzip or zlib header.
constexpr int kAutoHeaderWindowBits = 15 + 32;

// The first output buffer; it doubles as the output grows.
constexpr size_t kFirstChunk = size_t{64} << 10;

// zlib counts in `uInt`; a longer span is fed in pieces of this size.
constexpr size_t kMaxFeed = UINT_MAX;

// The inflate state, ended on every path out.
class Inflater {
 public:
  Inflater() = default;
  ~Inflater() {
    if (started_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  [[nodiscard]] int Start() {
    int rc = inflateInit2(&stream_, kAutoHeaderWindowBits);
    started_ = rc == Z_OK;
    return rc;
  }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool started_ = false;
};

// Gives back `out`'s memory with the failure.
int Fail(std::string& out, int rc) {
  std::string().swap(out);
  return rc;
}

}  // namespace

int InflateGzip(std::string_view compressed, size_t maxSize, std::string& out) {
  out.clear();
  Inflater inflater;
  int rc = inflater.Start();
  if (rc != Z_OK) return rc == Z_MEM_ERROR ? Z_MEM_ERROR : Z_DATA_ERROR;
  z_stream& s = inflater.stream();

  std::string_view input = compressed;
  size_t produced = 0;
  for (;;) {
    if (s.avail_in == 0 && !input.empty()) {
      const size_t feed = std::min(input.size(), kMaxFeed);
      // zlib never writes through next_in; its type is not const for old interfaces only.
      s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
      s.avail_in = static_cast<uInt>(feed);
      input.remove_prefix(feed);
    }
    if (produced == out.size() && out.size() < maxSize) {
      out.resize(std::min(maxSize, std::max(kFirstChunk, out.size() * 2)));
    }
    // With the buffer full at the cap, one more byte is asked for, into a probe: if the
    // stream gives it, the data is too long.
    const bool probing = produced == out.size();
    char probe = 0;
    const size_t room = probing ? 1 : std::min(out.size() - produced, kMaxFeed);
    s.next_out = reinterpret_cast<Bytef*>(probing ? &probe : out.data() + produced);
    s.avail_out = static_cast<uInt>(room);
    rc = inflate(&s, Z_NO_FLUSH);
    if (probing && s.avail_out == 0) return Fail(out, EFBIG);
    if (!probing) produced += room - s.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    // Z_BUF_ERROR means no progress was possible: with a full buffer that is for want of room
    // (made above), with room left it is the input running out before the stream's end.
    if (rc == Z_BUF_ERROR && s.avail_out == 0) continue;
    if (rc == Z_BUF_ERROR) return Fail(out, Z_BUF_ERROR);
    return Fail(out, rc == Z_MEM_ERROR ? Z_MEM_ERROR : Z_DATA_ERROR);  // Z_NEED_DICT too
  }
  out.resize(produced);
  return 0;
}

}  // namespace salvora::internal
