/*
 * Deletes chosen rows from a SQLite database on purpose and records what each row held, along with
 * the record bytes it should leave in the file. RowDeleter keeps one open connection and a stored
 * error code that every method checks first, so once a step fails the later ones do nothing. The
 * calls run in this order: Open, then Insert or MaxRowid to lay out rows, then Remember each row
 * while it still exists, then DeleteOne, DeleteRange or DeleteWhere, and finally Close, which
 * returns the stored code. RecordTail encodes the remembered values, MarkIntact looks for each
 * encoding in the file bytes, and TruthJson prints the list.
 */
#include "support/deleted_rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

namespace salvora::sample {
namespace {

// Wraps a name in double quotes and doubles any quote inside it, so a"b becomes "a""b" and can be
// pasted into SQL as an identifier.
std::string QuotedName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

enum class Affinity { kInteger, kText, kBlob, kReal, kNumeric };

// Matches substrings of the upper-cased declared type in a fixed order, and the first match wins.
// "FLOATING POINT" contains INT, so it is integer before FLOA is ever checked. "VARCHAR(20)" is
// text, an empty type is blob, and "DECIMAL" falls through to numeric.
Affinity AffinityOf(std::string type) {
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto has = [&type](const char* part) { return type.find(part) != std::string::npos; };
  if (has("INT")) return Affinity::kInteger;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return Affinity::kText;
  if (type.empty() || has("BLOB")) return Affinity::kBlob;
  if (has("REAL") || has("FLOA") || has("DOUB")) return Affinity::kReal;
  return Affinity::kNumeric;
}

// Writes a big-endian varint with seven bits per byte and the high bit set on every byte but the
// last. For example, 300 has low bits 0x2C and 2 above them, so it is written as 0x82 0x2C.
void PutVarint(std::string& out, uint64_t v) {
  // More than 56 bits won't fit in eight seven-bit bytes, so the nine-byte form is used, and its
  // final byte carries a full eight bits.
  if (v > 0x00FFFFFFFFFFFFFFull) {
    // Nine bytes: eight of seven bits, the last of all eight.
    unsigned char b[9];
    b[8] = static_cast<unsigned char>(v & 0xFF);
    v >>= 8;
    for (int i = 7; i >= 0; --i) {
      b[i] = static_cast<unsigned char>((v & 0x7F) | 0x80);
      v >>= 7;
    }
    out.append(reinterpret_cast<const char*>(b), 9);
    return;
  }
  unsigned char b[9];
  int n = 0;
  do {
    b[n++] = static_cast<unsigned char>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  // The groups were collected lowest first, so they are emitted in reverse, and only the last byte
  // written has no continuation bit.
  for (int i = n - 1; i >= 0; --i) out += static_cast<char>(i > 0 ? (b[i] | 0x80) : b[i]);
}

// Emits the low `bytes` bytes of `v`, most significant first. A negative value cast to uint64_t
// therefore comes out in two's complement, so -1 in one byte is 0xFF.
void PutBigEndian(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Serial type and body of an integer (file format 4: 0 and 1 have their own types).
void EncodeInteger(int64_t i, uint64_t& type, std::string& body) {
  // Serial types 8 and 9 store the values 0 and 1 with an empty body.
  if (i == 0 || i == 1) {
    type = 8 + static_cast<uint64_t>(i);
    return;
  }
  const struct {
    int64_t limit;
    int bytes;
    uint64_t type;
  } sizes[] = {{0x7F, 1, 1}, {0x7FFF, 2, 2}, {0x7FFFFF, 3, 3}, {0x7FFFFFFF, 4, 4},
               {0x7FFFFFFFFFFFll, 6, 5}};
  for (const auto& s : sizes) {
    // Picks the smallest signed width that holds the value: 127 takes type 1 with one byte, 200
    // takes type 2 with bytes 00 C8, and -128 still fits in one byte. Values that need more than
    // 48 bits fall through to the 8-byte type 6.
    if (i <= s.limit && i >= -s.limit - 1) {
      type = s.type;
      PutBigEndian(body, static_cast<uint64_t>(i), s.bytes);
      return;
    }
  }
  type = 6;
  PutBigEndian(body, static_cast<uint64_t>(i), 8);
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

void JsonString(std::string& out, std::string_view text) {
  out += '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

}  // namespace

std::string_view DeletionFateName(DeletionFate fate) {
  switch (fate) {
    case DeletionFate::kAlone:
      return "alone";
    case DeletionFate::kInRange:
      return "range";
    case DeletionFate::kOverwritten:
      return "overwritten";
    case DeletionFate::kRecentlyDeleted:
      return "recently_deleted";
  }
  // Reached only for a value outside the enumerators.
  return "alone";
}

// Closes the connection if Close was not called. Close clears db_, so the handle is never closed
// twice.
RowDeleter::~RowDeleter() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

void RowDeleter::Open(const std::filesystem::path& path) {
  if (code_ != 0) return;
  // The database must already exist, because only READWRITE is passed and not CREATE.
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    Fail(rc);
    return;
  }
  Exec("PRAGMA journal_mode=OFF;");
  Exec("PRAGMA synchronous=OFF;");
  // With secure_delete off, SQLite leaves deleted content in the file rather than zeroing it,
  // which is what MarkIntact later searches for. Turning off the journal and sync only makes the
  // writes faster.
  Exec("PRAGMA secure_delete=OFF;");
}

void RowDeleter::Exec(const std::string& sql) {
  if (code_ != 0 || db_ == nullptr) return;
  Fail(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr));
}

void RowDeleter::Begin() { Exec("BEGIN;"); }
void RowDeleter::Commit() { Exec("COMMIT;"); }

// The table name is bound as a parameter, so it needs no quoting. A prepare failure reports false
// without changing the error code.
bool RowDeleter::HasTable(std::string_view table) {
  if (code_ != 0 || db_ == nullptr) return false;
  sqlite3_stmt* st = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?;", -1,
                         &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    found = sqlite3_step(st) == SQLITE_ROW;
  }
  sqlite3_finalize(st);
  return found;
}

// Looks the table up once and caches its column names, declared types and rowid-alias index by
// name. Later calls return the cached entry.
const RowDeleter::TableInfo& RowDeleter::Info(std::string_view table) {
  auto it = tables_.find(table);
  if (it != tables_.end()) return it->second;
  TableInfo info;
  if (code_ == 0 && db_ != nullptr) {
    std::string sql = "PRAGMA table_info(" + QuotedName(table) + ");";
    sqlite3_stmt* st = nullptr;
    int pk_columns = 0;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      // table_info columns: cid, name, type, notnull, dflt_value, pk.
      while (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(st, 1);
        const unsigned char* type = sqlite3_column_text(st, 2);
        std::string declared = type != nullptr ? reinterpret_cast<const char*>(type) : "";
        if (sqlite3_column_int(st, 5) > 0) {
          ++pk_columns;
          std::string upper = declared;
          for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          // Only a declared type of exactly INTEGER makes the key column an alias of the rowid;
          // INT or BIGINT does not.
          if (upper == "INTEGER") info.alias = static_cast<int>(info.types.size());
        }
        info.names.emplace_back(name != nullptr ? reinterpret_cast<const char*>(name) : "");
        info.types.push_back(std::move(declared));
      }
    }
    sqlite3_finalize(st);
    // A key made of two or more columns does not alias the rowid, so any index taken above is
    // discarded.
    if (pk_columns != 1) info.alias = -1;
  }
  return tables_.emplace(std::string(table), std::move(info)).first->second;
}

bool RowDeleter::HasColumn(std::string_view table, std::string_view column) {
  const TableInfo& info = Info(table);
  return std::find(info.names.begin(), info.names.end(), column) != info.names.end();
}

// Inserts only the columns the table actually has, silently skipping the others, so one call can
// serve several schema variants. Values past the shorter of the two lists are ignored. Returns the
// new rowid, or 0 once an error is stored.
int64_t RowDeleter::Insert(std::string_view table, const std::vector<std::string>& columns,
                           const std::vector<CellValue>& values) {
  if (code_ != 0 || db_ == nullptr) return 0;
  std::string names;
  std::string marks;
  std::vector<const CellValue*> bound;
  for (size_t i = 0; i < columns.size() && i < values.size(); ++i) {
    if (!HasColumn(table, columns[i])) continue;
    if (!names.empty()) names += ", ", marks += ", ";
    names += QuotedName(columns[i]);
    marks += "?";
    bound.push_back(&values[i]);
  }
  std::string sql = "INSERT INTO " + QuotedName(table) + " (" + names + ") VALUES (" + marks + ");";
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
  for (size_t i = 0; rc == SQLITE_OK && i < bound.size(); ++i) {
    const CellValue& v = *bound[i];
    const int at = static_cast<int>(i + 1);
    switch (v.kind) {
      case CellValue::Kind::kNull:
        rc = sqlite3_bind_null(st, at);
        break;
      case CellValue::Kind::kInteger:
        rc = sqlite3_bind_int64(st, at, v.integer);
        break;
      case CellValue::Kind::kReal:
        rc = sqlite3_bind_double(st, at, v.real);
        break;
      case CellValue::Kind::kText:
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes before the call returns.
        rc = sqlite3_bind_text(st, at, v.bytes.data(), static_cast<int>(v.bytes.size()),
                               SQLITE_TRANSIENT);
        break;
      case CellValue::Kind::kBlob:
        rc = sqlite3_bind_blob(st, at, v.bytes.data(), static_cast<int>(v.bytes.size()),
                               SQLITE_TRANSIENT);
        break;
    }
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st);
    // SQLITE_DONE is the normal end of an INSERT, so it is turned into OK before being passed to
    // Fail.
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  sqlite3_finalize(st);
  Fail(rc);
  return code_ == 0 ? sqlite3_last_insert_rowid(db_) : 0;
}

int64_t RowDeleter::MaxRowid(std::string_view table) {
  if (code_ != 0 || db_ == nullptr) return 0;
  // coalesce turns the NULL that max() gives on an empty table into 0.
  std::string sql = "SELECT coalesce(max(rowid), 0) FROM " + QuotedName(table) + ";";
  sqlite3_stmt* st = nullptr;
  int64_t max = 0;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
  if (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) max = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  Fail(rc);
  return max;
}

// Must be called before the row is deleted, since it reads the live row. A rowid that isn't
// present adds nothing to `out`. database_key is left for the caller to fill.
void RowDeleter::Remember(std::string_view category, std::string_view table, int64_t rowid,
                          DeletionFate fate, std::string_view label,
                          std::vector<DeletedRowTruth>& out) {
  if (code_ != 0 || db_ == nullptr) return;
  const TableInfo& info = Info(table);
  const std::vector<std::string>& types = info.types;
  const int alias = info.alias;
  std::string sql = "SELECT * FROM " + QuotedName(table) + " WHERE rowid = ?;";
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
  if (rc != SQLITE_OK) {
    Fail(rc);
    return;
  }
  sqlite3_bind_int64(st, 1, rowid);
  if (sqlite3_step(st) == SQLITE_ROW) {
    DeletedRowTruth row;
    row.category = category;
    row.table = table;
    row.rowid = rowid;
    row.fate = fate;
    row.label = label;
    const int n = sqlite3_column_count(st);
    std::vector<CellValue> stored;
    for (int i = 0; i < n; ++i) {
      row.columns.emplace_back(sqlite3_column_name(st, i));
      CellValue v;
      switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
          v = CellValue::Int(sqlite3_column_int64(st, i));
          break;
        case SQLITE_FLOAT:
          v = CellValue::Real(sqlite3_column_double(st, i));
          break;
        case SQLITE_TEXT: {
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
          v = CellValue::Text(std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, i))));
          break;
        }
        case SQLITE_BLOB: {
          const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
          v = CellValue::Blob(
              p == nullptr ? std::string()
                           : std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, i))));
          break;
        }
        default:
          break;
      }
      // `values` keeps the rowid alias as read, but the on-disk record holds NULL in that column,
      // so `stored` puts NULL there before the tail is encoded.
      stored.push_back(i == alias ? CellValue::Null() : v);
      row.values.push_back(std::move(v));
    }
    // Rows of fate kRecentlyDeleted get no tail and count as intact without any search.
    if (fate != DeletionFate::kRecentlyDeleted) {
      row.record_tail = RecordTail(stored, types);
    } else {
      row.intact = true;
    }
    out.push_back(std::move(row));
  }
  sqlite3_finalize(st);
}

void RowDeleter::DeleteOne(std::string_view table, int64_t rowid) {
  Exec("DELETE FROM " + QuotedName(table) + " WHERE rowid = " + std::to_string(rowid) + ";");
}

void RowDeleter::DeleteRange(std::string_view table, int64_t first, int64_t last) {
  Exec("DELETE FROM " + QuotedName(table) + " WHERE rowid BETWEEN " + std::to_string(first) +
       " AND " + std::to_string(last) + ";");
}

void RowDeleter::DeleteWhere(std::string_view table, const std::string& condition) {
  Exec("DELETE FROM " + QuotedName(table) + " WHERE " + condition + ";");
}

int RowDeleter::Close() {
  if (db_ != nullptr) {
    Fail(sqlite3_close_v2(db_));
    db_ = nullptr;
  }
  return code_;
}

// Builds the record the way SQLite lays it out: the serial types as varints, then each value's
// body. The header-size varint and the first column's serial type are left out, so the result
// starts at the second serial type. A column with no declared type is treated as blob affinity.
std::string RecordTail(const std::vector<CellValue>& values,
                       const std::vector<std::string>& declared_types) {
  std::string types;
  std::string body;
  for (size_t i = 0; i < values.size(); ++i) {
    const CellValue& v = values[i];
    const Affinity affinity =
        i < declared_types.size() ? AffinityOf(declared_types[i]) : Affinity::kBlob;
    uint64_t type = 0;
    std::string bytes;
    switch (v.kind) {
      case CellValue::Kind::kNull:
        break;
      case CellValue::Kind::kInteger:
        EncodeInteger(v.integer, type, bytes);
        break;
      case CellValue::Kind::kReal: {
        // A numeric column keeps an integral real as an integer on disk.
        const bool numeric = affinity == Affinity::kInteger || affinity == Affinity::kReal ||
                             affinity == Affinity::kNumeric;
        // Only a finite whole number inside the int64 range can be cast safely. For example, 3.0
        // in a REAL column is encoded as type 1 with the body 03, and 0.0 as type 8 with no body.
        // In a TEXT column, 3.0 stays type 7 with eight bytes.
        const bool integral = std::isfinite(v.real) && v.real == std::trunc(v.real) &&
                              v.real > -9.2e18 && v.real < 9.2e18;
        if (numeric && integral) {
          EncodeInteger(static_cast<int64_t>(v.real), type, bytes);
        } else {
          uint64_t bits = 0;
          std::memcpy(&bits, &v.real, sizeof bits);
          type = 7;
          PutBigEndian(bytes, bits, 8);
        }
        break;
      }
      case CellValue::Kind::kText:
        // Text of n bytes has serial type 13+2n, so "abc" is 19; blob uses 12+2n.
        type = 13 + 2 * static_cast<uint64_t>(v.bytes.size());
        bytes = v.bytes;
        break;
      case CellValue::Kind::kBlob:
        type = 12 + 2 * static_cast<uint64_t>(v.bytes.size());
        bytes = v.bytes;
        break;
    }
    if (i > 0) PutVarint(types, type);
    body += bytes;
  }
  return types + body;
}

// Sets `intact` on each row whose tail occurs somewhere in one of the file images. A row with an
// empty tail stays false, and every kRecentlyDeleted row is true. Flags are reset first, so
// running it again recomputes them from scratch.
void MarkIntact(std::vector<DeletedRowTruth>& rows, const std::vector<std::string_view>& files) {
  // Rabin-Karp over the first kWindow bytes of every tail, then a full compare.
  constexpr size_t kWindow = 16;
  constexpr uint64_t kBase = 0x100000001B3ull;
  uint64_t top = 1;  // kBase^(kWindow-1)
  for (size_t i = 1; i < kWindow; ++i) top *= kBase;
  auto hash_of = [](std::string_view s) {
    uint64_t h = 0;
    for (unsigned char c : s) h = h * kBase + c;
    return h;
  };
  // A multimap, because several tails can begin with the same 16 bytes. Every hash match is then
  // confirmed by a full starts_with compare, so collisions cannot mark a row.
  std::unordered_multimap<uint64_t, size_t> heads;
  std::vector<size_t> short_rows;
  for (size_t i = 0; i < rows.size(); ++i) {
    DeletedRowTruth& r = rows[i];
    if (r.fate == DeletionFate::kRecentlyDeleted) {
      r.intact = true;
      continue;
    }
    r.intact = false;
    if (r.record_tail.size() >= kWindow) {
      heads.emplace(hash_of(std::string_view(r.record_tail).substr(0, kWindow)), i);
    } else if (!r.record_tail.empty()) {
      // Tails shorter than the window cannot be hashed as a whole window, so each is found with a
      // plain substring search in each file.
      short_rows.push_back(i);
    }
  }
  for (std::string_view file : files) {
    for (size_t i : short_rows) {
      if (file.find(rows[i].record_tail) != std::string::npos) rows[i].intact = true;
    }
    if (file.size() < kWindow || heads.empty()) continue;
    uint64_t h = hash_of(file.substr(0, kWindow));
    for (size_t at = 0;; ++at) {
      auto [first, last] = heads.equal_range(h);
      for (auto it = first; it != last; ++it) {
        DeletedRowTruth& r = rows[it->second];
        if (!r.intact && file.substr(at).starts_with(r.record_tail)) {
          r.intact = true;
        }
      }
      // The last window starts at size-16. Breaking here, before the roll, keeps file[at +
      // kWindow] inside the file.
      if (at + kWindow >= file.size()) break;
      // The rolling hash drops the leading byte's share, which is the byte times kBase^15, then
      // shifts and adds the next byte. All arithmetic wraps modulo 2^64, the same way hash_of
      // does.
      h = (h - static_cast<unsigned char>(file[at]) * top) * kBase +
          static_cast<unsigned char>(file[at + kWindow]);
    }
  }
}

// Writes a JSON array with one object per row on its own line. Blobs are written as lowercase hex
// strings, and an empty list gives "[]" followed by a newline.
std::string TruthJson(const std::vector<DeletedRowTruth>& rows) {
  std::string out = "[";
  for (size_t i = 0; i < rows.size(); ++i) {
    const DeletedRowTruth& r = rows[i];
    out += i == 0 ? "\n  {" : ",\n  {";
    out += "\"category\": ";
    JsonString(out, r.category);
    out += ", \"database\": ";
    JsonString(out, r.database_key);
    out += ", \"table\": ";
    JsonString(out, r.table);
    out += ", \"rowid\": " + std::to_string(r.rowid) + ", \"fate\": ";
    JsonString(out, DeletionFateName(r.fate));
    out += ", \"label\": ";
    JsonString(out, r.label);
    out += std::string(", \"intact\": ") + (r.intact ? "true" : "false") + ", \"values\": [";
    for (size_t j = 0; j < r.values.size(); ++j) {
      if (j > 0) out += ", ";
      const CellValue& v = r.values[j];
      switch (v.kind) {
        case CellValue::Kind::kNull:
          out += "null";
          break;
        case CellValue::Kind::kInteger:
          out += std::to_string(v.integer);
          break;
        case CellValue::Kind::kReal: {
          char text[40];
          // %.17g prints enough digits to read the same double back. When the text has no '.', 'e'
          // or 'E', ".0" is appended, so 2.0 prints as 2.0 rather than 2. The 'n' in the search
          // also matches "nan" and "inf", so those get no suffix.
          std::snprintf(text, sizeof text, "%.17g", v.real);
          out += text;
          // JSON has no integer-valued real of its own; keep it a real for readers.
          if (std::strpbrk(text, ".eEn") == nullptr) out += ".0";
          break;
        }
        case CellValue::Kind::kText:
          JsonString(out, v.bytes);
          break;
        case CellValue::Kind::kBlob:
          JsonString(out, Hex(v.bytes));
          break;
      }
    }
    out += "]}";
  }
  out += rows.empty() ? "]\n" : "\n]\n";
  return out;
}

}  // namespace salvora::sample
