// Fuzz entry point: the input is a whole database file, optionally followed by its
// write-ahead log behind the marker line kLogMarker. The schema carver opens them and carves
// every table of the schema, measures the free space and asks for every table's sequence.
// Whatever the bytes, each run must end with a result code (no crash, no hang, no read
// outside a page, frame or overflow buffer), and every row handed back must keep the
// promises of schema_carver.h.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "scratch_folder.h"
#include "sqlite_recover/internal/record_format.h"
#include "sqlite_recover/schema_carver.h"

namespace {

// make_seeds.py writes the same marker between a database and its log.
constexpr std::string_view kLogMarker = "\n--salvora-log--\n";

// More tables than this add run time, not new paths.
constexpr size_t kMaxTables = 16;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "schema_carve_fuzz: %s\n", what);
  std::abort();
}

void CheckRows(const salvora::TableSchema& table, const std::vector<salvora::CarvedRow>& rows) {
  using salvora::SqlValue;
  for (const salvora::CarvedRow& row : rows) {
    if (row.values.size() != table.columns.size()) Broken("a row without one value per column");
    if (row.deleted != (row.origin != salvora::RowOrigin::kLiveCell)) {
      Broken("deleted does not match the origin");
    }
    if ((row.walFrame != 0) != (row.origin == salvora::RowOrigin::kWalFrame)) {
      Broken("a log frame number outside the log origin");
    }
    if (row.page < 1) Broken("a page number below 1");
    if (table.rowidAlias >= 0 && row.rowid.has_value()) {
      const SqlValue& alias = row.values[static_cast<size_t>(table.rowidAlias)];
      if (alias.kind != SqlValue::Kind::kInteger || alias.integer != *row.rowid) {
        Broken("the rowid alias does not hold the rowid");
      }
    }
    if (!row.deleted) continue;
    for (const SqlValue& v : row.values) {
      if (v.kind == SqlValue::Kind::kText && !salvora::sqlite_recover::IsWellFormedUtf8(v.bytes)) {
        Broken("a carved text that is not well-formed UTF-8");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find(kLogMarker);
  const size_t database_size = cut == std::string_view::npos ? size : cut;
  const std::filesystem::path database =
      salvora::fuzz::WriteScratchFile("carve.sqlite", data, database_size);
  if (database.empty()) return 0;
  std::filesystem::path log;
  if (cut != std::string_view::npos) {
    const size_t from = cut + kLogMarker.size();
    log = salvora::fuzz::WriteScratchFile("carve.sqlite-wal", data + from, size - from);
    if (log.empty()) return 0;
  } else {
    std::error_code ec;
    std::filesystem::remove(salvora::fuzz::ScratchFolder() / "carve.sqlite-wal", ec);
  }

  salvora::SchemaCarver carver;
  if (carver.Open(database, log) != 0) return 0;
  salvora::FreeSpaceReport report;
  if (carver.MeasureFreeSpace(report) == 0 &&
      (report.nonZeroFreeBytes > report.freeBytes || report.freeListPages < 0)) {
    Broken("a free-space report that does not add up");
  }
  const std::vector<salvora::TableSchema> tables = carver.tables();  // a copy: Carve reads
  for (size_t i = 0; i < tables.size() && i < kMaxTables; ++i) {
    const salvora::TableSchema& table = tables[i];
    if (carver.Find(table.name) == nullptr) Broken("a listed table that Find does not know");
    std::vector<salvora::CarvedRow> rows;
    const int rc = carver.Carve(table.name, rows, i % 2 == 0);
    if (table.withoutRowid && rc == 0) Broken("a WITHOUT ROWID table carved");
    // Find takes the first of equally named tables: check the rows against that one.
    CheckRows(*carver.Find(table.name), rows);
    (void)carver.Sequence(table.name);
  }
  return 0;
}
