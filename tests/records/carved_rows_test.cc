// The live path's rules over carved values: each carved value must read as the text, integer
// and date that SQLite's own query would have handed the live path for the same stored value.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/text.h"
#include "records/internal/carved_rows.h"

namespace salvora {
namespace {

using internal::ColumnText;
using internal::IntOf;
using internal::TextOf;
using internal::UtcDateOfAppleSeconds;

SqlValue Integer(int64_t v) { return {SqlValue::Kind::kInteger, v, 0, {}}; }
SqlValue Real(double v) { return {SqlValue::Kind::kReal, 0, v, {}}; }
SqlValue Text(std::string v) { return {SqlValue::Kind::kText, 0, 0, std::move(v)}; }
SqlValue Blob(std::string v) { return {SqlValue::Kind::kBlob, 0, 0, std::move(v)}; }

// What sqlite3_exec hands over for `value` as it is, and for datetime(value + 978307200,
// 'unixepoch'); nullptr arrives as nullopt.
void AskSqlite(const SqlValue& value, std::optional<std::string>& text,
               std::optional<std::string>& date) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ?1, datetime(?1 + 978307200, 'unixepoch')", -1, &stmt,
                               nullptr),
            SQLITE_OK);
  switch (value.kind) {
    case SqlValue::Kind::kNull:
      break;
    case SqlValue::Kind::kInteger:
      sqlite3_bind_int64(stmt, 1, value.integer);
      break;
    case SqlValue::Kind::kReal:
      sqlite3_bind_double(stmt, 1, value.real);
      break;
    case SqlValue::Kind::kText:
      sqlite3_bind_text(stmt, 1, value.bytes.data(), static_cast<int>(value.bytes.size()),
                        SQLITE_TRANSIENT);
      break;
    case SqlValue::Kind::kBlob:
      sqlite3_bind_blob(stmt, 1, value.bytes.data(), static_cast<int>(value.bytes.size()),
                        SQLITE_TRANSIENT);
      break;
  }
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // sqlite3_exec's text: the column as a C string (a blob ends at its first zero byte).
  auto column = [stmt](int i) -> std::optional<std::string> {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    if (bytes == nullptr) return std::nullopt;
    return std::string(bytes);
  };
  text = column(0);
  date = column(1);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST(CarvedRowsTest, CarvedValuesReadAsTheLiveQueryReadsThem) {
  const SqlValue kValues[] = {
      SqlValue{},
      Integer(0),
      Integer(-42),
      Integer(600000000),
      Integer(INT64_MAX),
      Integer(INT64_MIN),
      Real(61.7),
      Real(600000000.75),
      Real(-0.5),
      Real(1e20),
      Real(0.1),
      Real(123456789012.5),
      Text("+15550100001"),
      Text("12abc"),
      Text("caf\xC3\xA9"),
      Blob(std::string("+1555\0tail", 10)),
      Blob("600000000"),
  };
  for (const SqlValue& value : kValues) {
    std::optional<std::string> text;
    std::optional<std::string> date;
    AskSqlite(value, text, date);
    SCOPED_TRACE(text.value_or("NULL"));
    EXPECT_EQ(ColumnText(value), text);
    EXPECT_EQ(TextOf(value), text ? Utf8ToUtf16(*text) : u"");
    EXPECT_EQ(IntOf(value), text ? ParseLeadingInt(text->c_str()) : 0);
    EXPECT_EQ(Utf16ToUtf8(UtcDateOfAppleSeconds(value)), date.value_or(""));
  }
}

}  // namespace
}  // namespace salvora
