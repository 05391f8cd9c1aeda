// The row decoders on records built byte by byte: live cells and carved records of the four
// row types, the column a carved record starts with, the time column's serial types, the
// bounds, and the checks a carved reading must pass.
#include "sqlite_recover/internal/row_decoders.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/date_text.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "record_bytes.h"

namespace salvora::sqlite_recover {
namespace {

using namespace salvora::testing::records;  // NOLINT: the byte builders

RecordInput Input(const Bytes& bytes, DecodeMode mode, FirstColumn first = FirstColumn::kZero,
                  int32_t signature = 9) {
  RecordInput in;
  in.bytes = bytes;
  in.limit = bytes.size();
  in.mode = mode;
  in.signature = signature;
  in.first = first;
  in.isDeleted = mode == DecodeMode::kCarved ? 1 : 0;
  return in;
}

TEST(RowDecoderTest, WeChatMessagesLiveAndCarved) {
  const std::vector<Column> row = WeChatRow(Int(4, 1600000000), Text("hello"));
  const std::u16string date = LocalDateText(1600000000);
  struct Case {
    const char* what;
    Bytes bytes;
    DecodeMode mode;
    FirstColumn first;
    bool gives_row;
  } cases[] = {
      {"a live cell", LiveCell(row, 77), DecodeMode::kLive, FirstColumn::kZero, true},
      {"carved from column 0", Carved(row), DecodeMode::kCarved, FirstColumn::kZero, true},
      {"carved from column 1 (column 0 overwritten)", Carved(row, 1), DecodeMode::kCarved,
       FirstColumn::kOne, true},
      // TableVer (1) is not the integer key: the first-byte guess takes it for column 1.
      {"guessed from a non-zero first byte", Carved(row), DecodeMode::kCarved,
       FirstColumn::kByFirstByte, false},
      // ... and MesLocalID's NULL for column 0.
      {"guessed from a zero first byte", Carved(row, 1), DecodeMode::kCarved,
       FirstColumn::kByFirstByte, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChatStoreList out;
    (void)DecodeWeChatMessage(Input(c.bytes, c.mode, c.first), out);
    ASSERT_EQ(out.size(), c.gives_row ? 1u : 0u);
    if (!c.gives_row) continue;
    EXPECT_EQ(out[0].text, u"hello");
    EXPECT_EQ(out[0].date, date);
    EXPECT_EQ(out[0].isFromMe, 1);
    EXPECT_EQ(out[0].isDeleted, c.mode == DecodeMode::kCarved ? 1 : 0);
    EXPECT_EQ(out[0].rowId, c.mode == DecodeMode::kLive ? 77 : 0);
  }
}

TEST(RowDecoderTest, TheTimeColumnInEverySerialType) {
  struct Case {
    const char* what;
    Column time;
    std::optional<int64_t> seconds;  // none: an empty date
  } cases[] = {
      {"1 byte", Int(1, 100), 100},
      {"2 bytes", Int(2, 30000), 30000},
      {"3 bytes", Int(3, 8000000), 8000000},
      {"4 bytes", Int(4, 1600000000), 1600000000},
      {"6 bytes", Int(6, 3000000000), 3000000000},
      {"8 bytes", Int(8, 1600000000), 1600000000},
      {"6 bytes, past the year 9999", Int(6, int64_t{1} << 46), std::nullopt},
      {"8 bytes, negative", Int(8, -5), std::nullopt},
      {"4 bytes, negative", Int(4, -1), std::nullopt},
      {"1 byte, negative", Int(1, -1), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (DecodeMode mode : {DecodeMode::kLive, DecodeMode::kCarved}) {
      const std::vector<Column> row = WeChatRow(c.time, Text("t"));
      const Bytes bytes = mode == DecodeMode::kLive ? LiveCell(row, 1) : Carved(row);
      ChatStoreList out;
      EXPECT_EQ(DecodeWeChatMessage(Input(bytes, mode), out), kOk);
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].date, c.seconds ? LocalDateText(*c.seconds) : u"");
    }
  }
}

TEST(RowDecoderTest, BoundsAndBadTextStopTheRow) {
  struct Case {
    const char* what;
    std::vector<Column> row;
    size_t cut;       // bytes taken off the end of the buffer
    bool live_row;    // a live cell gives a row
    bool carved_row;  // a carved record gives a row
  } cases[] = {
      {"whole", WeChatRow(Int(4, 1), Text("hi")), 0, true, true},
      {"text past the end", WeChatRow(Int(4, 1), Text("hello")), 5, false, false},
      {"not UTF-8", WeChatRow(Int(4, 1), Text("a\xC0\xAF")), 0, false, false},
      {"empty text", WeChatRow(Int(4, 1), Text("")), 0, false, false},
      {"no text", WeChatRow(Int(4, 1), Null()), 0, false, false},
      // Status, after the text, runs off the end: a live row keeps its text, a carved record
      // is not whole.
      {"a later value past the end", WeChatRow(Int(4, 1), Text("hi")), 1, true, false},
      // A carved reading needs an integer time; a live row takes what it has.
      {"a NULL time", WeChatRow(Null(), Text("hi")), 0, true, false},
      {"a text time", WeChatRow(Text("x"), Text("hi")), 0, true, false},
      // Control characters in a carved text mark damaged bytes.
      {"a NUL in the text", WeChatRow(Int(4, 1), Text(std::string("h\0i", 3))), 0, true, false},
      {"tab and line feed", WeChatRow(Int(4, 1), Text("a\tb\nc")), 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes live = LiveCell(c.row, 1);
    Bytes carved = Carved(c.row);
    live.resize(live.size() - c.cut);
    carved.resize(carved.size() - c.cut);
    ChatStoreList out;
    (void)DecodeWeChatMessage(Input(live, DecodeMode::kLive), out);
    EXPECT_EQ(out.size(), c.live_row ? 1u : 0u) << "live";
    out.clear();
    (void)DecodeWeChatMessage(Input(carved, DecodeMode::kCarved), out);
    EXPECT_EQ(out.size(), c.carved_row ? 1u : 0u) << "carved";
  }
}

// A QQ message: msgId (key), uin, time, msgSeq, flag (0: from this phone), msgType, content,
// then filler up to 50 columns.
std::vector<Column> QQRow(Column uin, const std::string& text) {
  std::vector<Column> row = {Null(), uin,    Int(4, 1600000000), Int(1, 3),
                             Zero(), Zero(), Text(text)};
  while (row.size() < 50) row.push_back(row.size() == 7 ? Int(1, 5) : Null());
  return row;
}

TEST(RowDecoderTest, QQMessagesNameTheExpectedPeer) {
  struct Case {
    const char* what;
    Column uin;
    std::u16string expected;
    bool gives_row;
  } cases[] = {
      {"no peer expected", Text("10002"), u"", true},
      {"the expected peer", Text("10001"), u"10001", true},
      {"another peer", Text("10002"), u"10001", false},
      {"no peer named", Null(), u"10001", false},
      {"a number for a peer", Int(2, 10001), u"10001", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (DecodeMode mode : {DecodeMode::kLive, DecodeMode::kCarved}) {
      const std::vector<Column> row = QQRow(c.uin, "ni hao");
      const Bytes bytes = mode == DecodeMode::kLive ? LiveCell(row, 5) : Carved(row);
      ChatStoreList out;
      (void)DecodeQQMessage(Input(bytes, mode, FirstColumn::kZero, 50), c.expected, out);
      ASSERT_EQ(out.size(), c.gives_row ? 1u : 0u);
      if (!c.gives_row) continue;
      EXPECT_EQ(out[0].text, u"ni hao");
      EXPECT_EQ(out[0].date, LocalDateText(1600000000));
      EXPECT_EQ(out[0].isFromMe, 1);
    }
  }
}

// A WeChat friend: FriendID (the integer key), UsrName, NickName, then 10 more columns.
std::vector<Column> FriendRow(Column user) {
  std::vector<Column> row = {Null(), user, Text("Nick")};
  while (row.size() < 13) row.push_back(Zero());
  return row;
}

TEST(RowDecoderTest, FriendsCarvedFromColumnZeroOrOne) {
  struct Case {
    const char* what;
    Bytes bytes;
    FirstColumn first;
    std::optional<std::u16string> user;  // none: no row
  } cases[] = {
      // The integer key's NULL first: decoded from column 0.
      {"first serial type 0", Carved(FriendRow(Text("wxid_a"))), FirstColumn::kByFirstByte,
       u"wxid_a"},
      // Column 0's serial type overwritten: the first one left is column 1's, one fewer.
      {"first serial type non-zero", Carved(FriendRow(Text("wxid_b")), 1),
       FirstColumn::kByFirstByte, u"wxid_b"},
      {"an empty user name is a row", Carved(FriendRow(Text(""))), FirstColumn::kByFirstByte, u""},
      {"no user name is a row", Carved(FriendRow(Null())), FirstColumn::kByFirstByte, u""},
      {"serial types cut off", Bytes{0x00, 0x81}, FirstColumn::kByFirstByte, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<WeChatFriend> out;
    (void)DecodeFriend(Input(c.bytes, DecodeMode::kCarved, c.first, 13), out);
    ASSERT_EQ(out.size(), c.user ? 1u : 0u);
    if (c.user) {
      EXPECT_EQ(out[0].userName, *c.user);
    }
  }
}

TEST(RowDecoderTest, ConversationTablesAndTheirPeers) {
  struct Case {
    std::string name;
    std::u16string peer;
  } cases[] = {
      {"tb_c2cMsg_10001", u"10001"},
      {"tb_c2cMsg_a_b_777", u"777"},
      {"tbc2cMsg", u""},
      {"tb_c2cMsg_", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QQTableEntry> out;
    EXPECT_EQ(DecodeTableEntry(Input(LiveCell({Text(c.name)}, 1), DecodeMode::kLive), out), kOk);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].tableName, Utf8ToUtf16(c.name));
    EXPECT_EQ(out[0].peerUin, c.peer);
  }
}

TEST(RowDecoderTest, ACarvedReadingMustFitWhatTheLiveRowsHold) {
  ColumnProfile profile;
  const Bytes live_bytes = LiveCell(WeChatRow(Int(4, 1600000000), Text("live")), 1);
  RecordInput live = Input(live_bytes, DecodeMode::kLive);
  live.profile = &profile;
  ChatStoreList out;
  EXPECT_EQ(DecodeWeChatMessage(live, out), kOk);
  EXPECT_FALSE(profile.empty());

  // Column 0 holds integers in the live rows: a reading that takes a text for it is shifted.
  std::vector<Column> shifted = WeChatRow(Int(4, 1600000000), Text("deleted"));
  shifted[0] = Text("x");
  const Bytes shifted_bytes = Carved(shifted);
  const Bytes good_bytes = Carved(WeChatRow(Int(4, 1600000000), Text("deleted")));
  const Bytes null_bytes = Carved(WeChatRow(Int(4, 1600000000), Text("deleted"), Null()));
  struct Case {
    const char* what;
    const Bytes& bytes;
    bool gives_row;
  } cases[] = {
      {"kinds the live rows hold", good_bytes, true},
      {"a NULL where the live rows have an integer", null_bytes, true},
      {"a text where the live rows have integers", shifted_bytes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordInput in = Input(c.bytes, DecodeMode::kCarved);
    in.profile = &profile;
    out.clear();
    (void)DecodeWeChatMessage(in, out);
    EXPECT_EQ(out.size(), c.gives_row ? 1u : 0u);
  }
}

}  // namespace
}  // namespace salvora::sqlite_recover
