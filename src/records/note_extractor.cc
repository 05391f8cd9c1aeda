#include "records/note_extractor.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "core/date_text.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "records/deleted_notes.h"
#include "records/internal/gzip_inflate.h"
#include "records/internal/protobuf_reader.h"
#include "records/sql_row.h"
#include "records/sql_status.h"
#include "records/sqlite_db.h"

namespace salvora {
namespace {

constexpr const char* kNoteTable = "ZICCLOUDSYNCINGOBJECT";
constexpr const char* kNoteDataTable = "ZICNOTEDATA";

// Creation-date columns of ZICCLOUDSYNCINGOBJECT, most recent store generation first.
constexpr const char* kCreationDateColumns[] = {"ZCREATIONDATE3", "ZCREATIONDATE2",
                                                "ZCREATIONDATE1", "ZCREATIONDATE"};

// Inside the inflated note data: document (2), its note (3), the note's text (2).
constexpr uint32_t kNoteTextPath[] = {2, 3, 2};

bool HasColumn(const std::vector<std::string>& columns, std::string_view wanted) {
  return std::any_of(columns.begin(), columns.end(), [wanted](const std::string& name) {
    return CompareNoCase(std::string_view(name), wanted) == 0;
  });
}

// The bytes of SQLite's hex() text; false for a text that is not whole hex pairs.
bool HexBytes(std::string_view hex, std::string& bytes) {
  bytes.clear();
  if (hex.size() % 2 != 0) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = nibble(hex[i]);
    const int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  return true;
}

void AddIfNote(NoteList& rows, NoteRecord note) {
  if (note.title.empty() && note.content.empty()) return;  // not a note
  rows.push_back(std::move(note));
}

void AddOlderStoreRow(NoteList& rows, int columns, char** values) {
  SqlRow row(columns, values);
  NoteRecord note;
  // 0: ZNOTE.ZCREATIONDATE, seconds since 2001 (may be fractional), shown in local time.
  note.date = LocalDateTextFromAppleSeconds(row.Raw(0));
  note.title = row.Text(1);    // ZNOTE.ZTITLE
  note.content = row.Text(2);  // ZNOTEBODY.ZCONTENT
  AddIfNote(rows, std::move(note));
}

// `budget`: what the bodies of this store may still inflate to. `recover`: a note in the
// phone's "Recently Deleted" (column 6) is listed as deleted; without it such a note is not
// listed at all, since a run without recovery lists no deleted record.
void AddNewerStoreRow(NoteList& rows, size_t& budget, bool recover, int columns, char** values) {
  SqlRow row(columns, values);
  NoteRecord note;
  if (row.Int(6) != 0 && !recover) return;
  note.isDeleted = row.Int(6) != 0 ? 1 : 0;
  note.title = row.Text(0);              // ZTITLE1
  std::u16string snippet = row.Text(1);  // ZSNIPPET
  note.date = row.Text(2);               // UTC date text of the creation date
  const bool locked = row.Int(3) != 0;   // ZISPASSWORDPROTECTED
  const bool hasData = !row.IsNull(5);   // the note has a ZICNOTEDATA row
  // Folders, accounts (one may be password-protected) and attachments are other rows.
  if (note.title.empty() && snippet.empty() && !hasData) return;
  bool fromSnippet = false;
  if (locked) {
    note.content = NoteExtractor::LockedNoteText(row.Text(4));  // ZPASSWORDHINT
  } else {
    std::string data;
    if (row.Length(5) > 0 && HexBytes(row.Raw(5), data)) {
      // Any failure leaves the text empty, and the snippet stands in for it.
      (void)NoteExtractor::NoteBodyText(data, note.content, &budget);
    }
    if (note.content.empty()) {
      note.content = std::move(snippet);
      fromSnippet = true;
    }
  }
  // Listed by the texts as stored; only the title and snippet are markup-converted.
  if (note.title.empty() && note.content.empty()) return;
  NoteExtractor::ConvertMarkup(note.title);
  if (fromSnippet) NoteExtractor::ConvertMarkup(note.content);
  rows.push_back(std::move(note));
}

void ConvertAll(NoteList& notes) {
  for (NoteRecord& note : notes) {
    NoteExtractor::ConvertMarkup(note.content);
    NoteExtractor::ConvertMarkup(note.title);
  }
}

void SortNewestFirst(NoteList& notes) {
  std::stable_sort(notes.begin(), notes.end(), [](const NoteRecord& a, const NoteRecord& b) {
    return CompareNoCase(a.date, b.date) > 0;
  });
}

}  // namespace

std::u16string NoteExtractor::LockedNoteText(const std::u16string& hint) {
  if (hint.empty()) return u"Locked note";
  return u"Locked note (hint: " + hint + u")";
}

void NoteExtractor::ConvertMarkup(std::u16string& text) {
  // The order matters: "&amp;" last among the entities, so that "&amp;lt;" ends as "&lt;".
  static constexpr std::u16string_view kSteps[][2] = {
      {u"&#39;", u"'"}, {u"&quot;", u"\""}, {u"&lt;", u"<"},  {u"&gt;", u">"},  {u"&nbsp;", u" "},
      {u"&amp;", u"&"}, {u"<div>", u"\n"},  {u"</div>", u""}, {u"<br>", u"\n"},
  };
  for (const auto& step : kSteps) ReplaceAll(text, step[0], step[1]);
}

int NoteExtractor::NoteBodyText(std::string_view data, std::u16string& text, size_t* budget) {
  text.clear();
  const size_t cap = budget == nullptr ? internal::kMaxInflatedSize
                                       : std::min(internal::kMaxInflatedSize, *budget);
  std::string inflated;
  int rc = internal::InflateGzip(data, cap, inflated);
  if (rc != 0) return rc;
  if (budget != nullptr) *budget -= inflated.size();
  std::string_view utf8;
  rc = internal::FindProtobufBytes(inflated, kNoteTextPath, utf8);
  if (rc != 0) return rc;
  text = Utf8ToUtf16(utf8);
  return kOk;
}

std::string NoteExtractor::NewerStoreSql(const std::vector<std::string>& columns,
                                         const std::vector<std::string>& noteDataColumns) {
  std::vector<std::string> present;
  for (const char* wanted : kCreationDateColumns) {
    if (HasColumn(columns, wanted)) present.emplace_back(wanted);
  }
  // Without any creation-date column (or without the table) the original text runs and
  // fails as such a store should.
  if (present.empty()) return kNewerStoreSql;
  std::string date = present.front();
  if (present.size() > 1) {
    date = "COALESCE(";
    for (size_t i = 0; i < present.size(); ++i) {
      if (i > 0) date += ", ";
      date += present[i];
    }
    date += ")";
  }
  auto columnOrNull = [&columns](const char* name) {
    return HasColumn(columns, name) ? std::string(name) : std::string("NULL");
  };
  // Each note's first ZICNOTEDATA row (a store has one per note) is found through a grouped
  // list of (note, data row) that SQLite indexes as it builds it, so the cost stays linear
  // even in a store without an index on ZNOTE, and its ZDATA is fetched by primary key.
  // Data longer than the inflate cap is not even turned into hex text (which doubles it): a
  // real note's data is a few kilobytes, and such a row keeps its snippet.
  std::string body = "NULL";
  std::string join;
  if (HasColumn(columns, "Z_PK") && HasColumn(noteDataColumns, "Z_PK") &&
      HasColumn(noteDataColumns, "ZNOTE") && HasColumn(noteDataColumns, "ZDATA")) {
    body = "(SELECT CASE WHEN length(ZDATA) <= " + std::to_string(internal::kMaxInflatedSize) +
           " THEN hex(ZDATA) ELSE '' END FROM ZICNOTEDATA WHERE ZICNOTEDATA.Z_PK = "
           "XNOTEDATA.XDATAPK)";
    join =
        " LEFT JOIN (SELECT ZNOTE AS XNOTEPK, MIN(Z_PK) AS XDATAPK FROM ZICNOTEDATA GROUP BY "
        "ZNOTE) AS XNOTEDATA ON XNOTEDATA.XNOTEPK = ZICCLOUDSYNCINGOBJECT.Z_PK";
  }
  // The phone's "Recently Deleted": a note marked for deletion, or one in a folder of type 1
  // (folders are rows of the same table). The folder list is computed once, not per row.
  std::vector<std::string> recent;
  if (HasColumn(columns, "ZMARKEDFORDELETION")) {
    recent.emplace_back("ZICCLOUDSYNCINGOBJECT.ZMARKEDFORDELETION = 1");
  }
  if (HasColumn(columns, "Z_PK") && HasColumn(columns, "ZFOLDER") &&
      HasColumn(columns, "ZFOLDERTYPE")) {
    recent.emplace_back(
        "ZICCLOUDSYNCINGOBJECT.ZFOLDER IN (SELECT XFOLDER.Z_PK FROM ZICCLOUDSYNCINGOBJECT AS "
        "XFOLDER WHERE XFOLDER.ZFOLDERTYPE = 1)");
  }
  std::string recentlyDeleted = recent.empty() ? "0" : "(" + recent.front();
  for (size_t i = 1; i < recent.size(); ++i) recentlyDeleted += " OR " + recent[i];
  if (!recent.empty()) recentlyDeleted += ")";
  // No ORDER BY: the rows are sorted by date after reading (equal dates may come in any
  // order), so SQLite's sorter never has to hold every note's data.
  return "SELECT ZTITLE1, ZSNIPPET, datetime(" + date +
         " + 978307200, 'unixepoch') AS XFORMATTEDDATESTRING, " +
         columnOrNull("ZISPASSWORDPROTECTED") + ", " + columnOrNull("ZPASSWORDHINT") + ", " + body +
         ", " + recentlyDeleted + " FROM ZICCLOUDSYNCINGOBJECT" + join + ";";
}

int NoteExtractor::RunOlderStore(const std::string& path, NoteList& notes) {
  status_ = {};
  SqliteDb db;
  db.WatchStop(&progress_);
  int rc = db.OpenReadOnly(path);
  if (rc != SQLITE_OK) {
    status_ = SqlFailureStatus(rc);
    return rc;
  }
  NoteList rows;
  std::string error;
  rc = db.ForEachRow(
      kOlderStoreSql,
      [&rows](int columns, char** values) { AddOlderStoreRow(rows, columns, values); }, &error);
  if (rc != SQLITE_OK) {
    if (db.StopAnswer() != 0) return db.StopAnswer();
    status_ = SqlFailureStatus(rc, error);
    return kSqlFailed;
  }
  db.Close();
  ConvertAll(rows);
  if (carveSource_.enabled()) {
    // The deleted notes come converted; a failure of the carving leaves the live notes alone.
    (void)RecoverDeletedOlderNotes(carveSource_, rows, status_.deletion);
  }
  SortNewestFirst(rows);
  notes = std::move(rows);
  return kOk;
}

int NoteExtractor::RunNewerStoreAfterOlder(const std::string& path, NoteList& notes) {
  NoteList olderDeleted;
  std::copy_if(notes.begin(), notes.end(), std::back_inserter(olderDeleted),
               [](const NoteRecord& note) { return note.isDeleted != 0; });
  const int code = RunNewerStore(path, notes);
  // Only a store that was read replaces the list; otherwise the older notes are still there.
  if (code == kOk && !olderDeleted.empty()) {
    const DeletionReport newer = status_.deletion;
    notes.insert(notes.end(), std::make_move_iterator(olderDeleted.begin()),
                 std::make_move_iterator(olderDeleted.end()));
    SortNewestFirst(notes);
    status_.deletion.recovered = newer.recovered + static_cast<int64_t>(olderDeleted.size());
  }
  return code;
}

int NoteExtractor::RunNewerStore(const std::string& path, NoteList& notes) {
  int code = kOk;
  status_ = {};
  SqliteDb db;
  db.WatchStop(&progress_);
  int rc = db.OpenReadOnly(path);
  if (rc != SQLITE_OK) {
    code = rc;
    status_ = SqlFailureStatus(rc);
  } else {
    std::vector<std::string> tableColumns;
    std::vector<std::string> noteDataColumns;
    std::string sql = kNewerStoreSql;
    if (db.TableColumns(kNoteTable, tableColumns) == SQLITE_OK) {
      // Without ZICNOTEDATA (or its columns) the notes keep their snippets.
      if (db.TableColumns(kNoteDataTable, noteDataColumns) != SQLITE_OK) noteDataColumns.clear();
      sql = NewerStoreSql(tableColumns, noteDataColumns);
    }
    NoteList rows;
    size_t budget = kMaxInflatedTotal;
    const bool recover = carveSource_.enabled();
    std::string error;
    rc = db.ForEachRow(
        sql.c_str(),
        [&rows, &budget, recover](int columns, char** values) {
          AddNewerStoreRow(rows, budget, recover, columns, values);
        },
        &error);
    if (rc != SQLITE_OK) {
      code = db.StopAnswer() != 0 ? db.StopAnswer() : kSqlFailed;
      if (db.StopAnswer() == 0) status_ = SqlFailureStatus(rc, error);
    } else {
      if (recover) {
        // The phone's "Recently Deleted" notes count as recovered; a failure of the carving
        // leaves the live notes alone.
        status_.deletion.recovered = std::count_if(
            rows.begin(), rows.end(), [](const NoteRecord& note) { return note.isDeleted != 0; });
        (void)RecoverDeletedNewerNotes(carveSource_, rows, status_.deletion, budget);
      }
      notes = std::move(rows);
    }
  }
  db.Close();
  SortNewestFirst(notes);
  return code;
}

}  // namespace salvora
