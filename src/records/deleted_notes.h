// The notes deleted from either notes store, read back from the file's free space.
//
// Older store: carved ZNOTE rows (not copies of a live note, by Z_PK or ZGUID:
// records/internal/carved_rows.h) with their body from the ZNOTEBODY row, live or carved, whose
// Z_PK is the note's ZBODY (else whose ZOWNER is the note's Z_PK). The date is ZCREATIONDATE in
// local time, title and body are markup-converted, as in the live list.
//
// Newer store: carved ZICCLOUDSYNCINGOBJECT rows (by Z_PK or ZIDENTIFIER) with the live rules:
// title ZTITLE1, the first non-NULL of ZCREATIONDATE3, 2, 1 and ZCREATIONDATE as UTC date
// text, "Locked note" for ZISPASSWORDPROTECTED, else the full text from the ZDATA of the
// note's ZICNOTEDATA rows (live or carved, ZNOTE = the note's Z_PK, else Z_PK = the note's
// ZNOTEDATA; the first that decodes to a text), else the snippet. A row is a note when it has a
// title, a snippet or a ZICNOTEDATA row. A freed cell loses its first bytes, and with them
// most Z_PKs: a note whose data row cannot be found either way keeps its title and snippet.
//
// In both stores a note is listed only when its title or content is non-empty: whatever a
// deleted row lacks stays empty.
#pragma once

#include <cstddef>

#include "core/category_status.h"
#include "core/records.h"
#include "records/carve_source.h"

namespace salvora {

// Appends the deleted notes of `source` to `notes` with isDeleted 1, in the order they were
// found. Fills `report` (examined and the free space, and adds the notes appended to
// `recovered`). Returns 0; the carver's open code (nothing appended, `report` untouched);
// kDatabaseDamaged or a read error when the note table could be read only in part (what was
// found is appended); kInvalidParameter when the database lacks the note table.
[[nodiscard]] int RecoverDeletedOlderNotes(const CarveSource& source, NoteList& notes,
                                           DeletionReport& report);
// `budget`: what the note bodies may still inflate to (NoteExtractor::NoteBodyText); reduced
// by what they inflate.
[[nodiscard]] int RecoverDeletedNewerNotes(const CarveSource& source, NoteList& notes,
                                           DeletionReport& report, size_t& budget);

}  // namespace salvora
