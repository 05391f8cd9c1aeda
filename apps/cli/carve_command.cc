// salvora-cli carve DB [--table NAME] [--wal FILE] [--json]
//
// Every row the schema-aware carver (sqlite_recover/schema_carver.h) finds in one table of any
// SQLite file, or in every table when none is named: the live rows and those that deletion
// left behind, each with where it was found. Examiners use it on files from anywhere, and the
// measurements of our own recovery read its JSON, so that output is kept stable:
//
//   one JSON object per line (JSON Lines), one line per row, keys in this order:
//     table    the table's name as its CREATE TABLE text declares it
//     deleted  false for a live row, true for every carved one
//     origin   "live", "freeblock", "unallocated", "freelist", "unreached" or "wal"
//     page     the page number (from 1); for "wal" the page the log frame is an image of
//     offset   where the cell or the record's first surviving byte lies in that page
//     rowid    an integer, or null where it did not survive
//     values   one value per column in schema order: null, an integer, a real (non-finite
//              ones as null), a text, or a blob as a string of lowercase hex digits
//
// The log: "<DB>-wal" when a non-empty regular file of that name lies beside DB, or the file
// given with --wal. Nothing is ever written, neither beside DB nor anywhere else.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.h"
#include "cli/json_writer.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "platform/regular_file.h"
#include "sqlite_recover/schema_carver.h"

namespace salvora::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: salvora-cli carve DB [--table NAME] [--wal FILE] [--json]\n"
    "DB is any SQLite database file; every row of table NAME (of every table when none is\n"
    "named), live and carved, is listed with where it was found. The log is \"DB-wal\" when it\n"
    "lies beside DB, or FILE. --json writes one JSON object per row and line.\n";

// Bytes that are not valid UTF-8 (a live row's text is whatever the writer stored) become
// U+FFFD, so that the JSON stays valid.
std::string CleanUtf8(std::string_view bytes) { return Utf16ToUtf8(Utf8ToUtf16(bytes)); }

// A table or column name for the terminal: names come from the file's schema, so control
// characters (escape sequences included) are shown as "?".
std::string Shown(std::string_view name) {
  std::string out = CleanUtf8(name);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// A real as JSON: the shortest text that reads back as the same double, with ".0" when it
// would otherwise read as an integer.
std::string RealText(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[40];
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  std::string text = buffer;
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

std::string JsonValue(const SqlValue& value) {
  switch (value.kind) {
    case SqlValue::Kind::kNull:
      return "null";
    case SqlValue::Kind::kInteger:
      return std::to_string(value.integer);
    case SqlValue::Kind::kReal:
      return RealText(value.real);
    case SqlValue::Kind::kText:
      return JsonString(CleanUtf8(value.bytes));
    case SqlValue::Kind::kBlob:
      return JsonString(Hex(value.bytes));
  }
  return "null";
}

std::string JsonRow(const TableSchema& table, const CarvedRow& row) {
  std::string out =
      "{\"table\": " + JsonString(CleanUtf8(table.name)) +
      ", \"deleted\": " + (row.deleted ? "true" : "false") +
      ", \"origin\": " + JsonString(RowOriginName(row.origin)) +
      ", \"page\": " + std::to_string(row.page) + ", \"offset\": " + std::to_string(row.offset) +
      ", \"rowid\": " + (row.rowid ? std::to_string(*row.rowid) : std::string("null")) +
      ", \"values\": [";
  // Exactly one value per column, whatever the carver handed over.
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (i != 0) out += ", ";
    out += i < row.values.size() ? JsonValue(row.values[i]) : "null";
  }
  out += "]}\n";
  return out;
}

// A value as a reader sees it in the text listing: texts quoted (line breaks and other control
// characters escaped), blobs as x'..' (long ones cut, with their length), reals as written.
std::string TextValue(const SqlValue& value) {
  constexpr size_t kBlobShown = 48;
  switch (value.kind) {
    case SqlValue::Kind::kNull:
      return "NULL";
    case SqlValue::Kind::kInteger:
      return std::to_string(value.integer);
    case SqlValue::Kind::kReal:
      return RealText(value.real);
    case SqlValue::Kind::kText: {
      std::string out = "'";
      for (unsigned char c : CleanUtf8(value.bytes)) {
        if (c == '\n') {
          out += "\\n";
        } else if (c == '\t') {
          out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
          out += buffer;
        } else if (c == '\'') {
          out += "''";
        } else {
          out.push_back(static_cast<char>(c));
        }
      }
      return out + "'";
    }
    case SqlValue::Kind::kBlob: {
      std::string_view bytes = value.bytes;
      std::string out = "x'" + Hex(bytes.substr(0, kBlobShown)) + "'";
      if (bytes.size() > kBlobShown) out += " ... (" + std::to_string(bytes.size()) + " bytes)";
      return out;
    }
  }
  return "NULL";
}

void PrintTextRow(const TableSchema& table, const CarvedRow& row) {
  // "live", or "deleted (freeblock)", "deleted (wal frame 7)": where a carved row was found.
  std::string state = "live";
  if (row.deleted) {
    state = "deleted (" + std::string(RowOriginName(row.origin));
    if (row.origin == RowOrigin::kWalFrame) state += " frame " + std::to_string(row.walFrame);
    state += ")";
  }
  const std::string rowid = row.rowid ? std::to_string(*row.rowid) : "lost";
  std::printf("%s  %s  page %lld  offset %u  rowid %s\n", Shown(table.name).c_str(), state.c_str(),
              static_cast<long long>(row.page), row.offset, rowid.c_str());
  size_t width = 0;
  for (const SchemaColumn& column : table.columns) width = std::max(width, column.name.size());
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const std::string shown = i < row.values.size() ? TextValue(row.values[i]) : "NULL";
    std::printf("  %-*s  %s\n", static_cast<int>(width), Shown(table.columns[i].name).c_str(),
                shown.c_str());
  }
  std::printf("\n");
}

// The sentence for a carver that could not open `db`.
std::string OpenFailure(const fs::path& db, int code) {
  const std::string name = "\"" + db.string() + "\"";
  if (code == kInvalidParameter) return "The file " + name + " is not an SQLite database.";
  if (code == kDatabaseDamaged) {
    return "The database " + name + " is damaged: its schema cannot be read.";
  }
  return "The file " + name + " cannot be read (" + std::system_category().message(code) + ").";
}

}  // namespace

int RunCarveCommand(const std::vector<std::string>& args) {
  fs::path db;
  fs::path wal;
  bool walGiven = false;
  std::string tableName;
  bool tableGiven = false;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--table" || args[i] == "--wal") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        std::fprintf(stderr, "%s needs a %s after it.\n%s", args[i].c_str(),
                     args[i] == "--table" ? "table name" : "file name", kUsage);
        return kExitUsage;
      }
      if (args[i] == "--table") {
        tableName = args[++i];
        tableGiven = true;
      } else {
        wal = args[++i];
        walGiven = true;
      }
    } else if (!args[i].empty() && args[i][0] == '-') {
      std::fprintf(stderr, "Unknown option \"%s\".\n%s", args[i].c_str(), kUsage);
      return kExitUsage;
    } else if (db.empty()) {
      db = args[i];
    } else {
      std::fprintf(stderr, "Only one database can be carved at a time.\n%s", kUsage);
      return kExitUsage;
    }
  }
  if (db.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }

  // Only regular files are opened: a named pipe would block the reader for ever.
  auto check = [](const fs::path& file, const char* what) {
    const platform::FileKind kind = platform::KindOf(file);
    if (kind == platform::FileKind::kMissing) {
      std::fprintf(stderr, "The %s \"%s\" does not exist.\n", what, file.c_str());
      return false;
    }
    if (kind != platform::FileKind::kRegular) {
      std::fprintf(stderr, "The %s \"%s\" is not a regular file.\n", what, file.c_str());
      return false;
    }
    return true;
  };
  if (!check(db, "database")) return kExitSourceUnopenable;
  if (walGiven) {
    if (!check(wal, "log")) return kExitSourceUnopenable;
  } else {
    fs::path beside = db;
    beside += "-wal";
    std::error_code ec;
    if (platform::IsRegularFile(beside) && fs::file_size(beside, ec) > 0 && !ec) wal = beside;
  }

  SchemaCarver carver;
  if (int rc = carver.Open(db, wal); rc != kOk) {
    std::fprintf(stderr, "%s\n", OpenFailure(db, rc).c_str());
    return kExitSourceUnopenable;
  }

  std::vector<const TableSchema*> tables;
  if (tableGiven) {
    const TableSchema* table = carver.Find(tableName);
    if (table == nullptr) {
      std::string names;
      for (const TableSchema& t : carver.tables()) {
        names += (names.empty() ? "" : ", ") + Shown(t.name);
      }
      std::fprintf(stderr, "The database \"%s\" has no table \"%s\"%s%s.\n", db.c_str(),
                   Shown(tableName).c_str(), names.empty() ? "" : "; its tables are ",
                   names.c_str());
      return kExitUsage;
    }
    tables.push_back(table);
  } else {
    for (const TableSchema& t : carver.tables()) tables.push_back(&t);
  }

  int status = kExitDone;
  for (const TableSchema* table : tables) {
    if (table->withoutRowid) {
      std::fprintf(stderr, "Table \"%s\" is a WITHOUT ROWID table; such tables are not carved.\n",
                   Shown(table->name).c_str());
      continue;
    }
    std::vector<CarvedRow> rows;
    const int rc = carver.Carve(table->name, rows);
    if (rc == kDatabaseDamaged) {
      std::fprintf(stderr,
                   "The b-tree of table \"%s\" is damaged; its live rows are listed as far as "
                   "they could be read.\n",
                   Shown(table->name).c_str());
    } else if (rc != kOk) {
      std::fprintf(stderr, "Table \"%s\" could not be read (error %d).\n",
                   Shown(table->name).c_str(), rc);
      status = kExitSourceUnopenable;
      continue;
    }
    size_t carved = 0;
    for (const CarvedRow& row : rows) {
      carved += row.deleted ? 1 : 0;
      if (json) {
        std::fputs(JsonRow(*table, row).c_str(), stdout);
      } else {
        PrintTextRow(*table, row);
      }
    }
    if (!json) {
      std::printf("%s: %zu live row(s), %zu carved row(s)\n\n", Shown(table->name).c_str(),
                  rows.size() - carved, carved);
    }
  }
  return status;
}

}  // namespace salvora::cli
