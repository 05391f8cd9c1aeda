// CREATE TABLE text read into a TableSchema: the columns in record order, each with its
// declared type and affinity, the INTEGER PRIMARY KEY column that aliases the rowid, and
// WITHOUT ROWID. The statement is tokenized the way SQLite reads it: names bare, in double
// quotes, backquotes or brackets (doubled quotes inside stand for one), strings in single
// quotes, numbers, punctuation, and "--" and "/* */" comments, which are skipped.
//
//   CREATE [TEMP|TEMPORARY] TABLE [IF NOT EXISTS] [schema.]name
//     ( column-def, ..., [table-constraint, ...] ) [WITHOUT ROWID] [, STRICT]
//   column-def:       name [type-name] [column-constraint ...]
//   type-name:        name ... [( number [, number] )]
//   table-constraint: [CONSTRAINT name] PRIMARY KEY (...) | UNIQUE (...) | CHECK (...)
//                     | FOREIGN KEY (...) REFERENCES ...
//
// A column is a rowid alias when it is declared INTEGER (that word alone, any letter case;
// "INT" is not enough) and is the table's only primary key column, by a column constraint
// (not followed by DESC) or by a table constraint naming it alone.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "core/result_codes.h"
#include "sqlite_recover/schema_carver.h"

namespace salvora {
namespace {

constexpr size_t kMaxColumns = 2000;

enum class TokenKind { kName, kString, kNumber, kPunct };

struct Token {
  TokenKind kind = TokenKind::kName;
  std::string text;     // names unquoted; punctuation as its one character
  bool quoted = false;  // a name in quotes is never a keyword
};

bool IsNameChar(unsigned char c) {
  return std::isalnum(c) != 0 || c == '_' || c == '$' || c >= 0x80;
}

// Splits `sql` into tokens. False for an unterminated quote or comment.
bool Tokenize(std::string_view sql, std::vector<Token>& tokens) {
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(sql[i]);
    if (std::isspace(c) != 0) {
      ++i;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;  // SQLite ends a comment at the text end
    } else if (c == '"' || c == '`' || c == '[' || c == '\'') {
      const char close = c == '[' ? ']' : static_cast<char>(c);
      Token t;
      t.kind = c == '\'' ? TokenKind::kString : TokenKind::kName;
      t.quoted = true;
      ++i;
      for (;;) {
        if (i >= n) return false;
        if (sql[i] == close) {
          // A doubled closing quote stands for one (not inside brackets).
          if (close != ']' && i + 1 < n && sql[i + 1] == close) {
            t.text.push_back(close);
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        t.text.push_back(sql[i++]);
      }
      tokens.push_back(std::move(t));
    } else if (std::isdigit(c) != 0 ||
               (c == '.' && i + 1 < n &&
                std::isdigit(static_cast<unsigned char>(sql[i + 1])) != 0)) {
      Token t;
      t.kind = TokenKind::kNumber;
      while (i < n && (IsNameChar(static_cast<unsigned char>(sql[i])) || sql[i] == '.')) {
        t.text.push_back(sql[i++]);
      }
      tokens.push_back(std::move(t));
    } else if (IsNameChar(c)) {
      Token t;
      while (i < n && IsNameChar(static_cast<unsigned char>(sql[i]))) t.text.push_back(sql[i++]);
      tokens.push_back(std::move(t));
    } else {
      Token t;
      t.kind = TokenKind::kPunct;
      t.text.assign(1, static_cast<char>(c));
      tokens.push_back(std::move(t));
      ++i;
    }
  }
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  int Run(TableSchema& table) {
    if (!Keyword("CREATE")) return kInvalidParameter;
    if (!Keyword("TEMP")) (void)Keyword("TEMPORARY");
    if (!Keyword("TABLE")) return kInvalidParameter;
    if (Keyword("IF")) {
      if (!Keyword("NOT") || !Keyword("EXISTS")) return kInvalidParameter;
    }
    std::string name;
    if (!Name(name)) return kInvalidParameter;
    if (Punct('.')) {
      if (!Name(name)) return kInvalidParameter;
    }
    if (!Punct('(')) return kInvalidParameter;  // CREATE TABLE ... AS SELECT has no columns
    table = TableSchema{};
    table.name = name;
    std::vector<std::string> key_columns;  // of a PRIMARY KEY table constraint
    int column_key = -1;
    bool column_key_desc = false;
    for (;;) {
      if (AtEnd()) return kInvalidParameter;
      if (IsTableConstraintStart()) {
        if (!TableConstraint(key_columns)) return kInvalidParameter;
      } else {
        SchemaColumn column;
        if (!Name(column.name)) return kInvalidParameter;
        bool primary = false;
        bool desc = false;
        if (!ColumnRest(column, primary, desc)) return kInvalidParameter;
        if (primary) {
          if (column_key == -1) {
            column_key = static_cast<int>(table.columns.size());
            column_key_desc = desc;
          } else {
            column_key = -2;  // two primary keys: not a valid table, never an alias
          }
        }
        column.affinity = AffinityOf(column.declaredType);
        table.columns.push_back(std::move(column));
      }
      if (Punct(',')) continue;
      if (Punct(')')) break;
      return kInvalidParameter;
    }
    // SQLite builds no table of more columns than its compile-time limit, 2000 by default;
    // a text declaring more is no phone's schema, and each of its rows would cost memory
    // for every column.
    if (table.columns.empty() || table.columns.size() > kMaxColumns) return kInvalidParameter;
    // Table options: WITHOUT ROWID and STRICT, separated by commas.
    while (!AtEnd() && !Punct(';')) {
      if (Keyword("WITHOUT")) {
        if (!Keyword("ROWID")) return kInvalidParameter;
        table.withoutRowid = true;
      } else if (!Keyword("STRICT") && !Punct(',')) {
        return kInvalidParameter;
      }
    }
    int alias = -1;
    if (column_key >= 0 && key_columns.empty() && !column_key_desc) {
      alias = column_key;
    } else if (column_key == -1 && key_columns.size() == 1) {
      alias = table.ColumnIndex(key_columns.front());
    }
    if (alias >= 0 && !table.withoutRowid &&
        EqualsNoCase(table.columns[static_cast<size_t>(alias)].declaredType, "INTEGER")) {
      table.rowidAlias = alias;
    }
    return kOk;
  }

  static ColumnAffinity AffinityOf(std::string_view declared) {
    const std::string type = Upper(declared);
    if (type.find("INT") != std::string::npos) return ColumnAffinity::kInteger;
    if (type.find("CHAR") != std::string::npos || type.find("CLOB") != std::string::npos ||
        type.find("TEXT") != std::string::npos) {
      return ColumnAffinity::kText;
    }
    if (type.empty() || type.find("BLOB") != std::string::npos) return ColumnAffinity::kBlob;
    if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
        type.find("DOUB") != std::string::npos) {
      return ColumnAffinity::kReal;
    }
    return ColumnAffinity::kNumeric;
  }

 private:
  bool AtEnd() const { return pos_ >= t_.size(); }
  const Token* Peek(size_t ahead = 0) const {
    return pos_ + ahead < t_.size() ? &t_[pos_ + ahead] : nullptr;
  }
  bool IsKeyword(const Token* t, std::string_view word) const {
    return t != nullptr && t->kind == TokenKind::kName && !t->quoted && EqualsNoCase(t->text, word);
  }
  bool Keyword(std::string_view word) {
    if (!IsKeyword(Peek(), word)) return false;
    ++pos_;
    return true;
  }
  bool IsPunct(const Token* t, char c) const {
    return t != nullptr && t->kind == TokenKind::kPunct && t->text[0] == c;
  }
  bool Punct(char c) {
    if (!IsPunct(Peek(), c)) return false;
    ++pos_;
    return true;
  }
  // A name: bare or quoted (a string in single quotes is taken as a name too, as SQLite does).
  bool Name(std::string& out) {
    const Token* t = Peek();
    if (t == nullptr || (t->kind != TokenKind::kName && t->kind != TokenKind::kString)) {
      return false;
    }
    out = t->text;
    ++pos_;
    return true;
  }

  bool IsConstraintWord(const Token* t) const {
    static constexpr std::string_view kWords[] = {"CONSTRAINT", "PRIMARY",   "NOT",     "NULL",
                                                  "UNIQUE",     "CHECK",     "DEFAULT", "COLLATE",
                                                  "REFERENCES", "GENERATED", "AS"};
    return std::any_of(std::begin(kWords), std::end(kWords),
                       [&](std::string_view w) { return IsKeyword(t, w); });
  }

  bool IsTableConstraintStart() const {
    const Token* t = Peek();
    if (IsKeyword(t, "CONSTRAINT")) return true;
    // PRIMARY KEY, UNIQUE, CHECK and FOREIGN KEY start a table constraint when followed by
    // what a constraint needs (a column named "check" would be followed by its type or a comma).
    if (IsKeyword(t, "PRIMARY") || IsKeyword(t, "FOREIGN")) return IsKeyword(Peek(1), "KEY");
    if (IsKeyword(t, "UNIQUE") || IsKeyword(t, "CHECK")) return IsPunct(Peek(1), '(');
    return false;
  }

  // Skips a parenthesized group whose '(' is the current token.
  bool SkipGroup() {
    if (!Punct('(')) return false;
    int depth = 1;
    while (!AtEnd() && depth > 0) {
      if (IsPunct(Peek(), '(')) ++depth;
      if (IsPunct(Peek(), ')')) --depth;
      ++pos_;
    }
    return depth == 0;
  }

  // After the column name: the type name, then the constraints up to the ',' or ')' that
  // ends the definition.
  bool ColumnRest(SchemaColumn& column, bool& primary, bool& desc) {
    std::string type;
    while (!AtEnd()) {
      const Token* t = Peek();
      if (t->kind != TokenKind::kName || IsConstraintWord(t)) break;
      if (!type.empty()) type.push_back(' ');
      type += t->text;
      ++pos_;
    }
    if (!type.empty() && IsPunct(Peek(), '(')) {
      // Type arguments: "(n)" or "(n, m)", kept in the declared type.
      const size_t from = pos_;
      if (!SkipGroup()) return false;
      type.push_back('(');
      for (size_t i = from + 1; i + 1 < pos_; ++i) {
        type += t_[i].text;
        if (IsPunct(&t_[i], ',')) type.push_back(' ');
      }
      type.push_back(')');
    }
    column.declaredType = type;
    while (!AtEnd() && !IsPunct(Peek(), ',') && !IsPunct(Peek(), ')')) {
      if (IsPunct(Peek(), '(')) {
        if (!SkipGroup()) return false;
        continue;
      }
      if (IsKeyword(Peek(), "PRIMARY") && IsKeyword(Peek(1), "KEY")) {
        primary = true;
        pos_ += 2;
        if (Keyword("DESC")) desc = true;
        continue;
      }
      ++pos_;
    }
    return true;
  }

  bool TableConstraint(std::vector<std::string>& key_columns) {
    if (Keyword("CONSTRAINT")) {
      std::string ignored;
      if (!Name(ignored)) return false;
    }
    if (IsKeyword(Peek(), "PRIMARY") && IsKeyword(Peek(1), "KEY")) {
      pos_ += 2;
      if (!IsPunct(Peek(), '(')) return false;
      // The indexed columns: a name, perhaps COLLATE x and ASC/DESC, separated by commas.
      ++pos_;
      key_columns.clear();
      bool expect_name = true;
      int depth = 1;
      while (!AtEnd() && depth > 0) {
        const Token* t = Peek();
        if (IsPunct(t, '(')) ++depth;
        if (IsPunct(t, ')')) --depth;
        if (depth == 1 && IsPunct(t, ','))
          expect_name = true;
        else if (depth == 1 && expect_name &&
                 (t->kind == TokenKind::kName || t->kind == TokenKind::kString)) {
          key_columns.push_back(t->text);
          expect_name = false;
        }
        ++pos_;
      }
      if (depth != 0) return false;
    }
    // The rest of the constraint up to the ',' or ')' that ends it.
    while (!AtEnd() && !IsPunct(Peek(), ',') && !IsPunct(Peek(), ')')) {
      if (IsPunct(Peek(), '(')) {
        if (!SkipGroup()) return false;
        continue;
      }
      ++pos_;
    }
    return true;
  }

  std::vector<Token> t_;
  size_t pos_ = 0;
};

}  // namespace

int TableSchema::ColumnIndex(std::string_view column) const {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (EqualsNoCase(columns[i].name, column)) return static_cast<int>(i);
  }
  return -1;
}

int ParseCreateTable(std::string_view sql, TableSchema& table) {
  std::vector<Token> tokens;
  if (!Tokenize(sql, tokens)) return kInvalidParameter;
  TableSchema parsed;
  Parser parser(std::move(tokens));
  const int rc = parser.Run(parsed);
  if (rc != kOk) return rc;
  table = std::move(parsed);
  return kOk;
}

}  // namespace salvora
