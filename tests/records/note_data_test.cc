// The pieces that read a note's stored body: the bounded protobuf reader, the capped gzip
// inflation, and the two together (NoteExtractor::NoteBodyText).
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/text.h"
#include "note_data_builder.h"
#include "records/internal/gzip_inflate.h"
#include "records/internal/protobuf_reader.h"
#include "records/note_extractor.h"

namespace salvora {
namespace {

using internal::FindProtobufBytes;
using internal::InflateGzip;
using internal::ProtobufField;
using internal::ProtobufReader;

TEST(ProtobufReaderTest, WalksEveryWireTypeAndStopsAtDamage) {
  using testing::Pb;
  const std::string message = Pb::Varint(1, 300) + Pb::Fixed64(2) + Pb::Fixed32(3) +
                              Pb::Bytes(4, "abc") + std::string("\x2A\x05", 2);  // 5: past end
  ProtobufReader reader(message);
  ProtobufField f;
  ASSERT_EQ(reader.Next(f), 0);
  EXPECT_EQ(f.number, 1u);
  EXPECT_EQ(f.wireType, 0u);
  EXPECT_EQ(f.varint, 300u);
  ASSERT_EQ(reader.Next(f), 0);
  EXPECT_EQ(f.wireType, 1u);
  EXPECT_EQ(f.bytes.size(), 8u);
  ASSERT_EQ(reader.Next(f), 0);
  EXPECT_EQ(f.wireType, 5u);
  EXPECT_EQ(f.bytes.size(), 4u);
  ASSERT_EQ(reader.Next(f), 0);
  EXPECT_EQ(f.number, 4u);
  EXPECT_EQ(f.bytes, "abc");
  EXPECT_EQ(reader.Next(f), EBADMSG);
  EXPECT_TRUE(reader.AtEnd());  // stays at the end after damage
  EXPECT_EQ(reader.Next(f), ENOMSG);
}

TEST(ProtobufReaderTest, FindsTheNoteTextOrNamesTheFault) {
  using testing::Pb;
  auto doc = [](const std::string& note) { return Pb::Bytes(2, note); };
  auto note = [](const std::string& inner) { return Pb::Bytes(3, inner); };
  struct Case {
    const char* what;
    std::string message;
    int rc;
    const char* text;
  };
  const Case kCases[] = {
      {"plain", doc(note(Pb::Bytes(2, "Hi\nthere"))), 0, "Hi\nthere"},
      {"other fields around it",
       Pb::Varint(1, 1) + doc(Pb::Varint(1, 0) + Pb::Fixed32(9) +
                              note(Pb::Bytes(1, "x") + Pb::Fixed64(7) + Pb::Bytes(2, "body") +
                                   Pb::Bytes(3, "attribute run"))),
       0, "body"},
      {"first of two", doc(note(Pb::Bytes(2, "one") + Pb::Bytes(2, "two"))), 0, "one"},
      {"empty text", doc(note(Pb::Bytes(2, ""))), 0, ""},
      {"damage after the text is not read", doc(note(Pb::Bytes(2, "ok") + "\xFF")), 0, "ok"},
      {"no text field", doc(note(Pb::Bytes(1, "x"))), ENOMSG, ""},
      {"empty message", "", ENOMSG, ""},
      {"truncated key varint", std::string("\x80", 1), EBADMSG, ""},
      {"truncated length varint", std::string("\x12\x80", 2), EBADMSG, ""},
      {"length past end",
       std::string("\x12\x05"
                   "abc",
                   5),
       EBADMSG, ""},
      {"length near 2^64", std::string("\x12\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 10), EBADMSG,
       ""},
      {"varint over 64 bits", std::string("\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x02", 11),
       EBADMSG, ""},
      {"field number 0", std::string("\x02\x00", 2), EBADMSG, ""},
      {"group wire type", std::string("\x13", 1) + doc(""), EBADMSG, ""},
      {"wire type 7", std::string("\x0F", 1), EBADMSG, ""},
      {"fixed64 past end", std::string("\x09\x01\x02", 3), EBADMSG, ""},
      {"text field is a varint", doc(note(Pb::Varint(2, 5))), EBADMSG, ""},
      {"document field is fixed32", Pb::Fixed32(2), EBADMSG, ""},
  };
  constexpr uint32_t kPath[] = {2, 3, 2};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string_view value = "stale";
    EXPECT_EQ(FindProtobufBytes(c.message, kPath, value), c.rc);
    EXPECT_EQ(value, c.text);
  }
}

// Builds 3,000 nested levels of field 1 by wrapping each level's encoding in the next, so
// levels[k] is the encoding k wrappers deep and levels.back() is the outermost.
TEST(ProtobufReaderTest, PathsAreBoundedAndDeepNestingCostsNoStack) {
  using testing::Pb;
  // 3,000 levels of field 1 around "core": the reader follows only the path it is given.
  std::vector<std::string> levels = {"core"};
  for (int i = 0; i < 3000; ++i) levels.push_back(Pb::Bytes(1, levels.back()));
  const std::string& deep = levels.back();
  // A path of exactly kMaxProtobufDepth steps removes that many wrappers from the top. levels
  // holds 3,001 entries, so the value is levels[3000 - depth]. For a limit of 16, that would be
  // levels[2984].
  const std::vector<uint32_t> longest(internal::kMaxProtobufDepth, 1);
  std::string_view value;
  ASSERT_EQ(FindProtobufBytes(deep, longest, value), 0);
  EXPECT_EQ(value, levels[levels.size() - 1 - internal::kMaxProtobufDepth]);
  // A path one step over the limit and an empty path are both refused with EINVAL. The length of
  // the path given, not the depth of the input, bounds how far the walk goes.
  const std::vector<uint32_t> tooLong(internal::kMaxProtobufDepth + 1, 1);
  EXPECT_EQ(FindProtobufBytes(deep, tooLong, value), EINVAL);
  EXPECT_EQ(FindProtobufBytes(deep, {}, value), EINVAL);
  constexpr uint32_t kPath[] = {2, 3, 2};
  // The usual note path fails at its first step, because the outermost field here is 1, not 2.
  EXPECT_EQ(FindProtobufBytes(deep, kPath, value), ENOMSG);
}

// The cap is inclusive: an output of exactly cap bytes succeeds, and one byte more gives EFBIG.
// Other failures are reported with zlib's own codes. A zlib-wrapped stream and bytes after the
// stream's end are both accepted.
TEST(GzipInflateTest, InflatesUnderTheCapOrNamesTheFault) {
  using testing::Gzip;
  const std::string text = "line one\nline two\n";
  const std::string gz = Gzip(text);
  std::string damagedCrc = gz;
  // Flipping one bit in the first CRC byte leaves the deflate data intact. Only the check value
  // fails, so the error can come only from the trailer check.
  damagedCrc[damagedCrc.size() - 8] ^= 1;  // the trailer: CRC-32, then the length
  struct Case {
    const char* what;
    std::string data;
    size_t cap;
    int rc;
    std::string out;
  };
  const Case kCases[] = {
      {"gzip", gz, 1000, 0, text},
      {"zlib stream", Gzip(text, /*windowBits=*/15), 1000, 0, text},
      {"bytes after the stream", gz + "trailing", 1000, 0, text},
      {"exactly the cap", gz, text.size(), 0, text},
      {"one byte over the cap", gz, text.size() - 1, EFBIG, ""},
      {"empty stream", Gzip(""), 0, 0, ""},
      {"not compressed", text, 1000, Z_DATA_ERROR, ""},
      {"wrong check value", damagedCrc, 1000, Z_DATA_ERROR, ""},
      {"truncated", gz.substr(0, gz.size() - 5), 1000, Z_BUF_ERROR, ""},
      {"no bytes", "", 1000, Z_BUF_ERROR, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // out starts non-empty so each failing case proves the output is cleared rather than left
    // partly filled.
    std::string out = "stale";
    EXPECT_EQ(InflateGzip(c.data, c.cap, out), c.rc);
    EXPECT_EQ(out, c.out);
  }
}

// A highly compressible stream must be refused by the output cap before the string grows to its
// full size, and the output must end empty.
TEST(GzipInflateTest, ABombIsAnErrorNotAnAllocation) {
  // 80 MiB of zeros compress to less than 100 KiB; the cap stops them at 64 MiB.
  const std::string bomb = testing::GzipZeros(size_t{80} << 20);
  ASSERT_LT(bomb.size(), size_t{100} << 10);
  std::string out;
  EXPECT_EQ(InflateGzip(bomb, internal::kMaxInflatedSize, out), EFBIG);
  EXPECT_TRUE(out.empty());
}

// NoteBodyText chains three steps: inflate, find the text at the note path, and convert UTF-8 to
// UTF-16. Each step's failure code passes through unchanged: Z_DATA_ERROR from inflation, ENOMSG
// and EBADMSG from the message reader. Markup stays as written, and an invalid byte becomes
// U+FFFD.
TEST(NoteBodyTextTest, DecodesTheStoredNoteWithinTheBudget) {
  using testing::Gzip;
  using testing::NoteData;
  struct Case {
    const char* what;
    std::string data;
    int rc;
    std::u16string text;
  };
  const Case kCases[] = {
      {"lines kept", Gzip(NoteData("Title\n\nfirst\r\nsecond ")), 0, u"Title\n\nfirst\r\nsecond "},
      {"markup is text", Gzip(NoteData("a &amp; <div>")), 0, u"a &amp; <div>"},
      {"non-UTF-8 bytes", Gzip(NoteData("caf\xE9!")), 0, u"caf\uFFFD!"},
      {"empty text", Gzip(NoteData("")), 0, u""},
      {"not compressed", NoteData("x"), Z_DATA_ERROR, u""},
      {"not a note", Gzip("\x08\x01"), ENOMSG, u""},
      {"damaged message", Gzip("\x12\x09\x1A"), EBADMSG, u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::u16string text = u"stale";
    EXPECT_EQ(NoteExtractor::NoteBodyText(c.data, text), c.rc);
    EXPECT_EQ(text, c.text);
  }

  // The budget shrinks by what was inflated, and a body beyond what is left is refused.
  const std::string data = Gzip(NoteData("twelve bytes"));
  // The budget is charged the size of the message NoteData builds. That is neither the
  // 12-character text nor the compressed size.
  const size_t inflated = NoteData("twelve bytes").size();
  // One and a half bodies' worth. For example, an inflated size of 20 gives a budget of 30,
  // leaving 10 after the first call, which is too little for a second.
  size_t budget = inflated + inflated / 2;
  std::u16string text;
  ASSERT_EQ(NoteExtractor::NoteBodyText(data, text, &budget), 0);
  EXPECT_EQ(budget, inflated / 2);
  // The refused call clears the text and leaves the budget untouched, so a refused body costs
  // nothing.
  EXPECT_EQ(NoteExtractor::NoteBodyText(data, text, &budget), EFBIG);
  EXPECT_EQ(text, u"");
  EXPECT_EQ(budget, inflated / 2);
}

}  // namespace
}  // namespace salvora
