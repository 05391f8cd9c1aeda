#include "sqlite_recover/internal/record_decoder.h"

#include <cstring>
#include <string_view>

#include "sqlite_recover/internal/record_format.h"

namespace salvora::sqlite_recover {
namespace {

// No column count a table can have (SQLite allows 32767 at most) needs more serial types.
constexpr size_t kMaxColumns = 32767;
// No record SQLite writes is longer (its default limit is 1,000,000,000 bytes).
constexpr uint64_t kMaxBody = uint64_t{1} << 31;

bool IsIntegerType(uint64_t type) { return (type >= 1 && type <= 6) || type == 8 || type == 9; }

// True when a value of serial `type` may stand in a column of `affinity`: what SQLite stores
// there. An INTEGER, REAL or NUMERIC column holds numbers (a REAL column keeps whole numbers as
// integers on disk); a TEXT column texts; a column without affinity anything, so there
// `profiled` (the table's live rows told what the column holds) leaves the decision to the
// profile alone.
bool FitsAffinity(ColumnAffinity affinity, uint64_t type, bool profiled) {
  if (type == 0) return true;
  const bool number = IsIntegerType(type) || type == 7;
  switch (affinity) {
    case ColumnAffinity::kInteger:
    case ColumnAffinity::kReal:
    case ColumnAffinity::kNumeric:
      return number;
    case ColumnAffinity::kText:
      return IsTextType(type);
    case ColumnAffinity::kBlob:
      return !profiled;
  }
  return false;
}

// Well-formed UTF-8 without the control characters no carved text of a phone holds.
bool IsCleanText(std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') return false;
  }
  return IsWellFormedUtf8(text);
}

// A float a phone writes: zero, or a magnitude from 1e-12 to 1e18 (dates, durations,
// coordinates, sizes). Misread bytes give NaNs and exponents far outside that range.
bool IsPlausibleReal(double v) {
  if (v == 0) return true;
  const double a = v < 0 ? -v : v;
  return a >= 1e-12 && a <= 1e18;  // false for NaN too
}

// A value that says something: not NULL, not an empty text or blob, not the constants 0 and 1.
bool IsSubstantial(const SqlValue& v) {
  switch (v.kind) {
    case SqlValue::Kind::kNull:
      return false;
    case SqlValue::Kind::kInteger:
      return v.integer != 0 && v.integer != 1;
    case SqlValue::Kind::kReal:
      return v.real != 0;
    case SqlValue::Kind::kText:
    case SqlValue::Kind::kBlob:
      return !v.bytes.empty();
  }
  return false;
}

}  // namespace

// Sets `v` in place, so that a value's text buffer is reused from row to row: decoding every
// live row of a large table would otherwise allocate once per text.
void SetValueOf(SqlValue& v, uint64_t type, std::span<const uint8_t> body) {
  v.kind = SqlValue::Kind::kNull;
  v.integer = 0;
  v.real = 0;
  v.bytes.clear();
  if (type == 0 || type == 10 || type == 11) return;
  if (type == 8 || type == 9) {
    v.kind = SqlValue::Kind::kInteger;
    v.integer = type == 9 ? 1 : 0;
    return;
  }
  const uint64_t size = SerialTypeBodySize(type);
  if (type <= 7) {
    uint64_t raw = 0;
    for (uint64_t i = 0; i < size && i < body.size(); ++i) raw = (raw << 8) | body[i];
    if (type == 7) {
      v.kind = SqlValue::Kind::kReal;
      std::memcpy(&v.real, &raw, sizeof raw);
      return;
    }
    // Sign-extend the big-endian two's complement of `size` bytes.
    const unsigned bits = static_cast<unsigned>(size * 8);
    if (bits < 64 && (raw >> (bits - 1)) != 0) raw |= ~uint64_t{0} << bits;
    v.kind = SqlValue::Kind::kInteger;
    v.integer = static_cast<int64_t>(raw);
    return;
  }
  v.kind = type % 2 == 0 ? SqlValue::Kind::kBlob : SqlValue::Kind::kText;
  const size_t take = static_cast<size_t>(std::min<uint64_t>(size, body.size()));
  v.bytes.assign(reinterpret_cast<const char*>(body.data()), take);
}

SqlValue ValueOf(uint64_t type, std::span<const uint8_t> body) {
  SqlValue v;
  SetValueOf(v, type, body);
  return v;
}

bool DecodeLiveRecord(std::span<const uint8_t> record, size_t columns,
                      std::vector<SqlValue>& values, ColumnProfile* profile) {
  values.resize(columns);
  for (SqlValue& v : values) SetValueOf(v, 0, {});  // NULL, keeping the text buffers
  const Varint header = VarintAt(record, 0);
  if (!header.complete || header.value < static_cast<uint64_t>(header.length) ||
      header.value > record.size()) {
    return false;
  }
  const size_t header_end = static_cast<size_t>(header.value);
  size_t type_pos = static_cast<size_t>(header.length);
  size_t body = header_end;
  for (size_t column = 0; type_pos < header_end && column < kMaxColumns; ++column) {
    const Varint type = VarintAt(record, type_pos, static_cast<int64_t>(header_end - type_pos));
    if (!type.complete) return false;
    type_pos += static_cast<size_t>(type.length);
    const uint64_t size = SerialTypeBodySize(type.value);
    if (size > record.size() - body) return false;
    if (column < columns) {
      SetValueOf(values[column], type.value, record.subspan(body, static_cast<size_t>(size)));
      if (profile != nullptr) profile->Learn(static_cast<int>(column), type.value);
    }
    body += static_cast<size_t>(size);
  }
  return true;
}

bool DecodeCarvedRecord(std::span<const uint8_t> page, size_t at, int first,
                        const CarveRules& rules, std::vector<SqlValue>& values,
                        RecordExtent& extent) {
  const TableSchema& table = *rules.table;
  // The record's own column count: the table's, or fewer for a row written before columns
  // were added to the table (the missing ones read as NULL).
  const size_t columns = rules.columns != 0 && rules.columns < table.columns.size()
                             ? rules.columns
                             : table.columns.size();
  if (columns == 0 || at >= page.size() || (first != 0 && first != 1) ||
      static_cast<size_t>(first) >= columns) {
    return false;
  }
  // The serial types, then the body behind them; every value must lie on the page.
  uint64_t types[64];
  std::vector<uint64_t> many;
  uint64_t* type_of = types;
  if (columns > 64) {
    many.resize(columns);
    type_of = many.data();
  }
  size_t pos = at;
  uint64_t body_size = 0;
  bool any_value = false;
  extent = RecordExtent{};
  for (size_t column = static_cast<size_t>(first); column < columns; ++column) {
    const Varint type = VarintAt(page, pos);
    if (!type.complete) return false;
    pos += static_cast<size_t>(type.length);
    const uint64_t t = type.value;
    if (t == 10 || t == 11) return false;  // reserved: never written
    const bool profiled = rules.profile != nullptr && !rules.profile->empty();
    const bool fits = FitsAffinity(table.columns[column].affinity, t, profiled) ||
                      (profiled && rules.profile->Allows(static_cast<int>(column), t));
    if (!fits) return false;
    // The rowid alias is stored as NULL; anything else there is another record's bytes.
    if (static_cast<int>(column) == table.rowidAlias && t != 0) return false;
    body_size += SerialTypeBodySize(t);
    if (body_size > kMaxBody) return false;
    type_of[column] = t;
  }
  extent.typesEnd = pos;
  extent.bodySize = body_size;
  if (body_size > page.size() - pos) {
    extent.bodyPastEnd = true;
    return false;
  }
  values.assign(table.columns.size(), SqlValue{});
  size_t body = pos;
  for (size_t column = static_cast<size_t>(first); column < columns; ++column) {
    const uint64_t t = type_of[column];
    const size_t size = static_cast<size_t>(SerialTypeBodySize(t));
    SqlValue v = ValueOf(t, page.subspan(body, size));
    if (v.kind == SqlValue::Kind::kText && !IsCleanText(v.bytes)) return false;
    if (v.kind == SqlValue::Kind::kReal && !IsPlausibleReal(v.real)) return false;
    if (static_cast<int>(column) != table.rowidAlias && IsSubstantial(v)) any_value = true;
    values[column] = std::move(v);
    body += size;
  }
  if (!any_value) return false;
  extent.typesEnd = pos;
  extent.end = body;
  return true;
}

std::optional<int64_t> RowidBefore(std::span<const uint8_t> page, size_t at,
                                   const RecordExtent& extent) {
  const size_t end = extent.end;
  if (end <= at || end > page.size() || extent.typesEnd < at || extent.typesEnd > end) {
    return std::nullopt;
  }
  std::optional<int64_t> found;
  // The header-length varint (1 or 2 bytes) in front of the serial types counts itself.
  for (size_t k = 1; k <= 2; ++k) {
    if (at < k) break;
    const size_t header = at - k;
    const Varint h = VarintAt(page, header, static_cast<int64_t>(k));
    // It counts itself and the serial types: they end where the body begins.
    if (!h.complete || h.length != static_cast<int64_t>(k) || h.value != extent.typesEnd - header) {
      continue;
    }
    // Payload-length varint (1 to 3 bytes for a payload on one page), then rowid (1 to 9).
    for (size_t lr = 1; lr <= 9; ++lr) {
      for (size_t lp = 1; lp <= 3; ++lp) {
        if (header < lr + lp) continue;
        const size_t start = header - lr - lp;
        const Varint p = VarintAt(page, start, static_cast<int64_t>(lp));
        const Varint r = VarintAt(page, start + lp, static_cast<int64_t>(lr));
        if (!p.complete || p.length != static_cast<int64_t>(lp) || !r.complete ||
            r.length != static_cast<int64_t>(lr) || p.value != end - header) {
          continue;
        }
        const auto rowid = static_cast<int64_t>(r.value);
        if (found.has_value() && *found != rowid) return std::nullopt;  // two readings
        found = rowid;
      }
    }
  }
  return found;
}

int64_t CellColumnCount(std::span<const uint8_t> page, size_t offset) {
  const Varint payload = VarintAt(page, offset);
  if (!payload.complete) return -1;
  const Varint rowid = VarintAt(page, offset + static_cast<size_t>(payload.length));
  if (!rowid.complete) return -1;
  const size_t record = offset + static_cast<size_t>(payload.length + rowid.length);
  const Varint header = VarintAt(page, record);
  if (!header.complete || header.value < static_cast<uint64_t>(header.length) ||
      header.value > page.size() - record) {
    return -1;
  }
  const size_t header_end = record + static_cast<size_t>(header.value);
  int64_t count = 0;
  for (size_t pos = record + static_cast<size_t>(header.length); pos < header_end; ++count) {
    const Varint type = VarintAt(page, pos, static_cast<int64_t>(header_end - pos));
    if (!type.complete) return -1;
    pos += static_cast<size_t>(type.length);
  }
  return count;
}

}  // namespace salvora::sqlite_recover
