/*
 * Recovers deleted notes from either notes store by carving a SQLite file: each entry point opens
 * the carver, reads the note table's deleted rows, indexes the body table's live and carved rows
 * by a key, and joins each deleted note to its body. The join first uses the note's own pointer
 * column (ZBODY, ZNOTEDATA), else the body rows' back-reference to the note's rowid. A note whose
 * title and content are both empty is dropped; every other one is appended with isDeleted 1 and
 * counted in report.recovered. The note table's read code is what each function returns, so a
 * partial read still appends what it found.
 */
#include "records/deleted_notes.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/date_text.h"
#include "records/internal/carved_rows.h"
#include "records/internal/gzip_inflate.h"
#include "records/note_extractor.h"

namespace salvora {
namespace {

using internal::CarvedTable;
using internal::ColumnText;
using internal::IntOf;
using internal::TextOf;

// Creation-date columns of ZICCLOUDSYNCINGOBJECT, most recent store generation first.
constexpr const char* kCreationDateColumns[] = {"ZCREATIONDATE3", "ZCREATIONDATE2",
                                                "ZCREATIONDATE1", "ZCREATIONDATE"};

using RowIndex = std::unordered_map<int64_t, std::vector<const CarvedRow*>>;

// The rows of `table` (live first, then carved) by the integer value of `keyColumn`, or by
// rowid when `keyColumn` is null.
RowIndex RowsBy(const CarvedTable& table, const char* keyColumn) {
  RowIndex rows;
  const int column = keyColumn == nullptr ? -1 : table.Column(keyColumn);
  // A named key column that the table lacks yields an empty index rather than falling back to
  // rowid keys.
  if (keyColumn != nullptr && column < 0) return rows;
  auto add = [&](const CarvedRow& row) {
    if (column < 0) {
      // Rows whose rowid did not survive cannot be indexed by rowid, and rows with a non-integer
      // key (NULL, text, real) are left out.
      if (row.rowid) rows[*row.rowid].push_back(&row);
      return;
    }
    const SqlValue& key = table.Value(row, column);
    if (key.kind == SqlValue::Kind::kInteger) rows[key.integer].push_back(&row);
  };
  // Live rows go in before carved ones, so Matches offers live copies first.
  for (const CarvedRow& row : table.live()) add(row);
  for (const CarvedRow& row : table.deleted()) add(row);
  return rows;
}

// A note's body is looked for in at most this many rows of one key: copies of one row are
// few, and a hostile file cannot make the join quadratic.
constexpr size_t kMaxBodyCandidates = 8;

std::vector<const CarvedRow*> Matches(const RowIndex& rows, int64_t key) {
  auto it = rows.find(key);
  if (it == rows.end()) return {};
  // With 12 rows under one key, only the first 8 are returned: the live ones, then the earliest
  // carved ones.
  const size_t count = std::min(it->second.size(), kMaxBodyCandidates);
  return std::vector<const CarvedRow*>(it->second.begin(), it->second.begin() + count);
}

void AddIfNote(NoteList& notes, NoteRecord note, DeletionReport& report) {
  // Only a kept note increments recovered, so the count matches what was appended.
  if (note.title.empty() && note.content.empty()) return;
  note.isDeleted = 1;
  notes.push_back(std::move(note));
  ++report.recovered;
}

}  // namespace

int RecoverDeletedOlderNotes(const CarveSource& source, NoteList& notes, DeletionReport& report) {
  SchemaCarver carver;
  int rc = internal::OpenForRecovery(carver, source, report);
  if (rc != 0) return rc;
  CarvedTable noteTable;
  rc = noteTable.Read(carver, "ZNOTE", {{"ZGUID"}});
  // With no deleted note rows there is nothing to join, and the read's code, partial or not, is
  // returned as is.
  if (noteTable.deleted().empty()) return rc;
  CarvedTable bodies;
  (void)bodies.Read(carver, "ZNOTEBODY");  // without bodies, notes keep their titles
  const auto bodiesByPk = RowsBy(bodies, nullptr);
  const auto bodiesByOwner = RowsBy(bodies, "ZOWNER");
  const int content = bodies.Column("ZCONTENT");
  const int created = noteTable.Column("ZCREATIONDATE");
  const int title = noteTable.Column("ZTITLE");
  const int bodyKey = noteTable.Column("ZBODY");
  for (const CarvedRow& row : noteTable.deleted()) {
    NoteRecord note;
    const std::optional<std::string> date = ColumnText(noteTable.Value(row, created));
    // A missing or NULL date column passes nullptr, which leaves the date to that function's
    // empty-input rule.
    note.date = LocalDateTextFromAppleSeconds(date ? date->c_str() : nullptr);
    note.title = TextOf(noteTable.Value(row, title));
    std::vector<const CarvedRow*> candidates;
    const SqlValue& body = noteTable.Value(row, bodyKey);
    if (body.kind == SqlValue::Kind::kInteger) candidates = Matches(bodiesByPk, body.integer);
    // The ZOWNER join is tried only when ZBODY gave nothing, and it needs the note's own rowid to
    // have survived.
    if (candidates.empty() && row.rowid) candidates = Matches(bodiesByOwner, *row.rowid);
    for (const CarvedRow* candidate : candidates) {
      // The first candidate with non-empty text wins. If every candidate is empty, the note keeps
      // its title alone.
      note.content = TextOf(bodies.Value(*candidate, content));
      if (!note.content.empty()) break;
    }
    // Markup is converted before AddIfNote, so its emptiness test sees the converted text.
    NoteExtractor::ConvertMarkup(note.title);
    NoteExtractor::ConvertMarkup(note.content);
    AddIfNote(notes, std::move(note), report);
  }
  return rc;
}

int RecoverDeletedNewerNotes(const CarveSource& source, NoteList& notes, DeletionReport& report,
                             size_t& budget) {
  SchemaCarver carver;
  int rc = internal::OpenForRecovery(carver, source, report);
  if (rc != 0) return rc;
  CarvedTable objects;
  rc = objects.Read(carver, "ZICCLOUDSYNCINGOBJECT", {{"ZIDENTIFIER"}});
  if (objects.deleted().empty()) return rc;
  CarvedTable noteData;
  (void)noteData.Read(carver, "ZICNOTEDATA");  // without it, notes keep their snippets
  const auto dataByNote = RowsBy(noteData, "ZNOTE");
  const auto dataByPk = RowsBy(noteData, nullptr);
  const int dataKey = objects.Column("ZNOTEDATA");
  const int data = noteData.Column("ZDATA");
  const int title = objects.Column("ZTITLE1");
  const int snippetColumn = objects.Column("ZSNIPPET");
  const int locked = objects.Column("ZISPASSWORDPROTECTED");
  const int hint = objects.Column("ZPASSWORDHINT");
  std::vector<int> dateColumns;
  // If ZCREATIONDATE3 is NULL and ZCREATIONDATE2 is 600000000, the loop below takes
  // ZCREATIONDATE2. Absent columns are skipped here, so an older layout still works.
  for (const char* name : kCreationDateColumns) {
    const int column = objects.Column(name);
    if (column >= 0) dateColumns.push_back(column);
  }
  for (const CarvedRow& row : objects.deleted()) {
    NoteRecord note;
    note.title = TextOf(objects.Value(row, title));
    std::u16string snippet = TextOf(objects.Value(row, snippetColumn));
    std::vector<const CarvedRow*> dataRows;
    if (row.rowid) dataRows = Matches(dataByNote, *row.rowid);
    // A freed cell loses its Z_PK; the note's own ZNOTEDATA (iOS 12 and later) still names
    // its data row.
    const SqlValue& dataPk = objects.Value(row, dataKey);
    if (dataRows.empty() && dataPk.kind == SqlValue::Kind::kInteger) {
      dataRows = Matches(dataByPk, dataPk.integer);
    }
    // Folders, accounts and attachments are rows of the same table.
    if (note.title.empty() && snippet.empty() && dataRows.empty()) continue;
    for (int column : dateColumns) {
      const SqlValue& value = objects.Value(row, column);
      if (value.kind == SqlValue::Kind::kNull) continue;
      note.date = internal::UtcDateOfAppleSeconds(value);
      break;
    }
    bool fromSnippet = false;
    // A locked note's content is the locked text with its hint: its data rows and snippet are not
    // used.
    if (IntOf(objects.Value(row, locked)) != 0) {
      note.content = NoteExtractor::LockedNoteText(TextOf(objects.Value(row, hint)));
    } else {
      for (const CarvedRow* dataRow : dataRows) {
        const SqlValue& bytes = noteData.Value(*dataRow, data);
        if (bytes.kind != SqlValue::Kind::kBlob && bytes.kind != SqlValue::Kind::kText) continue;
        // Empty or oversized values are skipped before inflating, so they cost nothing from
        // budget.
        if (bytes.bytes.empty() || bytes.bytes.size() > internal::kMaxInflatedSize) continue;
        // Any failure leaves the text empty, and the next row or the snippet stands in.
        (void)NoteExtractor::NoteBodyText(bytes.bytes, note.content, &budget);
        if (!note.content.empty()) break;
      }
      if (note.content.empty()) {
        note.content = std::move(snippet);
        fromSnippet = true;
      }
    }
    NoteExtractor::ConvertMarkup(note.title);
    // Only the snippet is markup-converted; text decoded from ZDATA is kept as NoteBodyText gave
    // it.
    if (fromSnippet) NoteExtractor::ConvertMarkup(note.content);
    AddIfNote(notes, std::move(note), report);
  }
  return rc;
}

}  // namespace salvora
