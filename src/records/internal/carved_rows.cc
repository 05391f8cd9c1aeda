#include "records/internal/carved_rows.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdlib>

#include "core/date_text.h"
#include "core/result_codes.h"
#include "core/text.h"

namespace salvora::internal {
namespace {

// The values of `columns` of `row` as one set key (each value's kind, then its text, so that
// 1 and '1' stay apart), or nothing when one of them is NULL or missing.
std::optional<std::string> IdentityKey(const CarvedTable& table, const CarvedRow& row,
                                       const std::vector<int>& columns) {
  std::string key;
  for (int column : columns) {
    const SqlValue& value = table.Value(row, column);
    if (column < 0 || value.kind == SqlValue::Kind::kNull) return std::nullopt;
    const std::string text = ColumnText(value).value_or(std::string());
    key += static_cast<char>('0' + static_cast<int>(value.kind));
    key += std::to_string(text.size());
    key += ':';
    key += text;
  }
  return key;
}

}  // namespace

std::optional<std::string> ColumnText(const SqlValue& value) {
  switch (value.kind) {
    case SqlValue::Kind::kNull:
      return std::nullopt;
    case SqlValue::Kind::kInteger:
      return std::to_string(value.integer);
    case SqlValue::Kind::kReal: {
      char buffer[64];
      sqlite3_snprintf(sizeof buffer, buffer, "%!.15g", value.real);
      return std::string(buffer);
    }
    case SqlValue::Kind::kText:
      return value.bytes;
    case SqlValue::Kind::kBlob:
      // sqlite3_exec hands a blob over as a C string: it ends at the first zero byte.
      return value.bytes.substr(0, value.bytes.find('\0'));
  }
  return std::nullopt;
}

std::u16string TextOf(const SqlValue& value) {
  std::optional<std::string> text = ColumnText(value);
  return text ? Utf8ToUtf16(*text) : std::u16string();
}

int32_t IntOf(const SqlValue& value) {
  std::optional<std::string> text = ColumnText(value);
  return text ? ParseLeadingInt(text->c_str()) : 0;
}

std::u16string UtcDateOfAppleSeconds(const SqlValue& value) {
  int64_t seconds = 0;
  switch (value.kind) {
    case SqlValue::Kind::kNull:
      return {};
    case SqlValue::Kind::kInteger:
      seconds = value.integer;
      break;
    default: {
      // A real, or a text or blob that SQLite's arithmetic reads as its leading number.
      double real = value.real;
      if (value.kind != SqlValue::Kind::kReal) {
        const std::string text = ColumnText(value).value_or(std::string());
        real = std::strtod(text.c_str(), nullptr);
      }
      // Far outside any calendar date: nothing to show (and no overflow in the cast).
      if (!std::isfinite(real) || std::fabs(real) > 1e15) return {};
      seconds = static_cast<int64_t>(std::floor(real));
      break;
    }
  }
  // Beyond this the shift would overflow; the calendar ends long before.
  if (seconds > (int64_t{1} << 60) || seconds < -(int64_t{1} << 60)) return {};
  return UtcDateText(seconds + kAppleEpochOffset);
}

int OpenAndMeasure(SchemaCarver& carver, const CarveSource& source, DeletionReport& report) {
  const int rc = carver.Open(source.database, source.wal);
  if (rc != 0) return rc;
  FreeSpaceReport space;
  if (carver.MeasureFreeSpace(space) == 0) {
    report.freeListPages = space.freeListPages;
    report.freeSpaceZeroed = space.zeroed();
  }
  return 0;
}

int OpenForRecovery(SchemaCarver& carver, const CarveSource& source, DeletionReport& report) {
  const int rc = OpenAndMeasure(carver, source, report);
  if (rc == 0) report.examined = true;
  return rc;
}

int CarvedTable::Read(SchemaCarver& carver, std::string_view table,
                      const std::vector<Identity>& identities) {
  live_.clear();
  deleted_.clear();
  schema_ = carver.Find(table);
  if (schema_ == nullptr) return kInvalidParameter;
  std::vector<CarvedRow> rows;
  const int rc = carver.Carve(table, rows, /*live=*/true);
  // Each identity as column indexes, and the keys the live rows hold under it.
  std::vector<std::vector<int>> keyColumns;
  for (const Identity& identity : identities) {
    std::vector<int> columns;
    for (std::string_view name : identity) columns.push_back(Column(name));
    if (!columns.empty()) keyColumns.push_back(std::move(columns));
  }
  std::vector<std::unordered_set<std::string>> liveKeys(keyColumns.size());
  std::unordered_set<int64_t> liveRowids;
  for (const CarvedRow& row : rows) {
    if (row.deleted) continue;
    if (row.rowid) liveRowids.insert(*row.rowid);
    for (size_t i = 0; i < keyColumns.size(); ++i) {
      if (auto key = IdentityKey(*this, row, keyColumns[i])) liveKeys[i].insert(std::move(*key));
    }
  }
  for (CarvedRow& row : rows) {
    if (!row.deleted) {
      live_.push_back(std::move(row));
      continue;
    }
    if (row.rowid && liveRowids.count(*row.rowid) != 0) continue;
    bool copy = false;
    for (size_t i = 0; i < keyColumns.size() && !copy; ++i) {
      auto key = IdentityKey(*this, row, keyColumns[i]);
      copy = key && liveKeys[i].count(*key) != 0;
    }
    if (!copy) deleted_.push_back(std::move(row));
  }
  return rc;
}

int CarvedTable::Column(std::string_view name) const {
  return schema_ == nullptr ? -1 : schema_->ColumnIndex(name);
}

const SqlValue& CarvedTable::Value(const CarvedRow& row, int column) const {
  static const SqlValue kNull;
  if (column < 0 || static_cast<size_t>(column) >= row.values.size()) return kNull;
  return row.values[static_cast<size_t>(column)];
}

}  // namespace salvora::internal
