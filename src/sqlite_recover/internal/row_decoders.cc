#include "sqlite_recover/internal/row_decoders.h"

#include <algorithm>
#include <string_view>

#include "core/date_text.h"
#include "core/result_codes.h"
#include "core/text.h"

namespace salvora::sqlite_recover {
namespace {

// 9999-12-31 23:59:59 UTC: the last second a four-digit year can show.
constexpr int64_t kLastDateSecond = 253402300799;

// The columns of one record, in order, with the body position of each.
class RecordColumns {
 public:
  enum class Step { kColumn, kEnd, kStop };

  explicit RecordColumns(const RecordInput& in)
      : bytes_(in.bytes),
        limit_(std::min<uint64_t>(in.limit, in.bytes.size())),
        profile_(in.profile),
        learn_(in.mode == DecodeMode::kLive) {
    ok_ = in.mode == DecodeMode::kLive ? StartLive() : StartCarved(in.signature, in.first);
  }

  [[nodiscard]] bool ok() const { return ok_; }
  // True when the values of every column read so far end inside the limit.
  [[nodiscard]] bool BodyInside() const { return next_body_ <= limit_; }
  [[nodiscard]] int64_t rowid() const { return rowid_; }
  [[nodiscard]] int column() const { return column_; }
  [[nodiscard]] uint64_t type() const { return type_; }

  // Moves to the next column: kEnd after the last serial type, kStop when a serial type runs
  // off the buffer.
  Step Next() {
    if (types_left_ == 0 || type_pos_ >= types_end_) return Step::kEnd;
    const Varint type = VarintAt(bytes_.first(types_end_), type_pos_);
    if (!type.complete) return Step::kStop;
    type_pos_ += static_cast<size_t>(type.length);
    --types_left_;
    ++column_;
    type_ = type.value;
    if (profile_ != nullptr) {
      if (learn_) {
        profile_->Learn(column_, type_);
      } else if (!profile_->Allows(column_, type_)) {
        return Step::kStop;
      }
    }
    body_ = next_body_;
    // Far past any buffer is far enough: the sum must not wrap.
    next_body_ = std::min<uint64_t>(next_body_ + SerialTypeBodySize(type_), uint64_t{1} << 62);
    return Step::kColumn;
  }

  // The current column's text. False when it does not end inside the limit or is not
  // well-formed UTF-8.
  [[nodiscard]] bool Text(std::u16string& text) const {
    const uint64_t length = SerialTypeBodySize(type_);
    if (body_ > limit_ || length > limit_ - body_) return false;
    const std::string_view utf8(reinterpret_cast<const char*>(bytes_.data()) + body_,
                                static_cast<size_t>(length));
    if (!IsWellFormedUtf8(utf8)) return false;
    text = Utf8ToUtf16(utf8);
    return true;
  }

  // The current column's integer (serial types 1 to 6, signed as stored). False for another
  // type or when the value does not lie inside the limit.
  [[nodiscard]] bool Integer(int64_t& value) const {
    if (type_ < 1 || type_ > 6) return false;
    const int width = static_cast<int>(SerialTypeBodySize(type_));
    uint64_t raw = 0;
    if (body_ > limit_ || !ReadBigEndian(bytes_.first(static_cast<size_t>(limit_)),
                                         static_cast<size_t>(body_), width, raw)) {
      return false;
    }
    const int unused = 64 - 8 * width;  // sign-extend from the stored width
    value = unused == 0 ? static_cast<int64_t>(raw) : static_cast<int64_t>(raw << unused) >> unused;
    return true;
  }

 private:
  // A cell: payload-length varint, rowid varint, header-length varint (counting itself),
  // serial types up to the header length, body.
  bool StartLive() {
    const Varint payload = VarintAt(bytes_, 0);
    if (!payload.complete) return false;
    size_t pos = static_cast<size_t>(payload.length);
    const Varint rowid = VarintAt(bytes_, pos);
    if (!rowid.complete) return false;
    rowid_ = static_cast<int64_t>(rowid.value);
    pos += static_cast<size_t>(rowid.length);
    const Varint header = VarintAt(bytes_, pos);
    if (!header.complete || header.value < static_cast<uint64_t>(header.length) ||
        header.value > bytes_.size() - pos) {
      return false;
    }
    type_pos_ = pos + static_cast<size_t>(header.length);
    types_end_ = pos + static_cast<size_t>(header.value);
    types_left_ = types_end_ - type_pos_;  // at most one type per byte
    next_body_ = types_end_;
    column_ = -1;
    return true;
  }

  // Serial types from byte 0, as many as the signature has columns from the first column on.
  bool StartCarved(int32_t signature, FirstColumn first) {
    const int first_column = FirstColumnOf(bytes_, first);
    const int64_t count = signature - first_column;
    column_ = first_column - 1;
    if (count <= 0) return true;  // no signature: no serial types to read
    uint64_t header_length = 0;
    if (!TryHeaderLength(bytes_, count, header_length)) return false;
    type_pos_ = 0;
    types_end_ = static_cast<size_t>(header_length);
    types_left_ = static_cast<size_t>(count);
    next_body_ = header_length;
    return true;
  }

  std::span<const uint8_t> bytes_;
  uint64_t limit_;
  ColumnProfile* profile_;
  bool learn_;
  bool ok_ = false;
  int64_t rowid_ = 0;
  size_t type_pos_ = 0;
  size_t types_end_ = 0;
  size_t types_left_ = 0;
  int column_ = -1;
  uint64_t type_ = 0;
  uint64_t body_ = 0;
  uint64_t next_body_ = 0;
};

// A record carved from free space is taken for a row only when it is whole: every serial type
// read, every value inside the page, and its text free of control characters other than tab,
// line feed and carriage return (what a message or a name holds); anything else is the
// reading of damaged or misaligned bytes.
bool CarvedRecordIsWhole(const RecordColumns& record, const std::u16string& text) {
  return record.BodyInside() && std::none_of(text.begin(), text.end(), [](char16_t c) {
           return c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
         });
}

// Date and direction, shared by both message kinds.
bool TakeDate(const RecordColumns& record, ChatStoreRecord& row) {
  int64_t seconds = 0;
  if (record.type() < 1 || record.type() > 6) return true;  // NULL, a constant, a text: none
  if (!record.Integer(seconds)) return false;
  row.date = ChatDateText(seconds);
  return true;
}

void TakeDirection(const RecordColumns& record, ChatStoreRecord& row) {
  // Serial type 8 is the constant 0: the message was sent from this phone.
  if (record.type() == 8) row.isFromMe = 1;
  if (record.type() == 9) row.isFromMe = 0;
}

struct MessageColumns {
  int date;
  int text;
  int direction;
  int peer;  // -1: none
};

int DecodeMessage(const RecordInput& in, const MessageColumns& columns,
                  const std::u16string& expected_peer, ChatStoreList& out) {
  RecordColumns record(in);
  ChatStoreRecord row;
  row.isDeleted = in.isDeleted;
  int rc = kOk;
  if (!record.ok()) {
    rc = kInvalidParameter;
  } else {
    if (in.mode == DecodeMode::kLive) row.rowId = static_cast<int32_t>(record.rowid());
    bool peer_checked = expected_peer.empty();
    for (;;) {
      const RecordColumns::Step step = record.Next();
      if (step == RecordColumns::Step::kEnd) break;
      if (step == RecordColumns::Step::kStop) {
        rc = kInvalidParameter;
        break;
      }
      const int column = record.column();
      bool good = true;
      if (column == columns.peer && !expected_peer.empty()) {
        // A row that names no peer, or another one, belongs to no conversation of this table.
        std::u16string peer;
        good = IsTextType(record.type()) && record.Text(peer) && peer == expected_peer;
        peer_checked = good;
      } else if (!peer_checked && column > columns.peer) {
        good = false;
      } else if (column == columns.date) {
        // Every message stores its time as an integer. A carved reading whose time column
        // holds anything else is misaligned (or damaged) and is not taken for a message.
        good = TakeDate(record, row) &&
               (in.mode == DecodeMode::kLive || (record.type() >= 1 && record.type() <= 6));
      } else if (column == columns.text) {
        good = !IsTextType(record.type()) || record.Text(row.text);
      } else if (column == columns.direction) {
        TakeDirection(record, row);
      }
      if (!good) {
        rc = kInvalidParameter;
        break;
      }
    }
    if (in.mode == DecodeMode::kCarved && (rc != kOk || !CarvedRecordIsWhole(record, row.text))) {
      row.text.clear();
      rc = kInvalidParameter;
    }
  }
  if (!row.text.empty()) out.push_back(std::move(row));
  return rc;
}

// Reads every serial type, taking the text of `text_column`. False after a stop.
bool ReadTextColumn(const RecordInput& in, int text_column, std::u16string& text) {
  RecordColumns record(in);
  if (!record.ok()) return false;
  for (;;) {
    const RecordColumns::Step step = record.Next();
    if (step == RecordColumns::Step::kEnd) {
      return in.mode == DecodeMode::kLive || CarvedRecordIsWhole(record, text);
    }
    if (step == RecordColumns::Step::kStop) return false;
    if (record.column() == text_column && IsTextType(record.type()) && !record.Text(text)) {
      return false;
    }
  }
}

}  // namespace

std::u16string ChatDateText(int64_t unix_seconds) {
  if (unix_seconds < 0 || unix_seconds > kLastDateSecond) return {};
  return LocalDateText(unix_seconds);
}

int DecodeWeChatMessage(const RecordInput& in, ChatStoreList& out) {
  return DecodeMessage(in, {.date = 3, .text = 4, .direction = 8, .peer = -1}, {}, out);
}

int DecodeQQMessage(const RecordInput& in, const std::u16string& expected_peer,
                    ChatStoreList& out) {
  return DecodeMessage(in, {.date = 2, .text = 6, .direction = 4, .peer = 1}, expected_peer, out);
}

int DecodeFriend(const RecordInput& in, std::vector<WeChatFriend>& out) {
  WeChatFriend row;
  if (!ReadTextColumn(in, 1, row.userName)) return kInvalidParameter;
  out.push_back(std::move(row));
  return kOk;
}

int DecodeTableEntry(const RecordInput& in, std::vector<QQTableEntry>& out) {
  QQTableEntry row;
  if (!ReadTextColumn(in, 0, row.tableName)) return kInvalidParameter;
  const size_t underscore = row.tableName.rfind(u'_');
  if (underscore != std::u16string::npos) row.peerUin = row.tableName.substr(underscore + 1);
  out.push_back(std::move(row));
  return kOk;
}

}  // namespace salvora::sqlite_recover
