// The people deleted from an address book, read back from the file's free space.
//
// A deleted person is an ABPerson row that the carver finds outside the live b-tree (and that
// copies no live person: records/internal/carved_rows.h). Its name and organization come from
// its own row; its numbers, e-mail addresses and home pages from the ABMultiValue rows, live
// or carved, whose record_id is the person's ROWID (property 3 phone, 4 e-mail, 22 home page),
// in UID order, each distinct value once, joined with one blank as the live list's columns
// hold several values.
//
// A freed cell loses its first bytes, and with them the ROWID of most persons deleted one by
// one. Their rows in ABPersonFullTextSearch_content (the table the live list reads, deleted
// with the person) hold name, organization, the phone text, e-mail and home page together, in
// the live list's layouts: a carved content row lists a person that the rows above did not
// (not the same docid, nor the same name and organization), and that no live content row
// matches by name and organization or by phone text (an older image of a live person's row).
//
// As in the live list, only people with a phone are listed: nothing is invented for the
// others, and a person whose ROWID and content row are both lost is not listed.
#pragma once

#include "core/category_status.h"
#include "core/records.h"
#include "records/carve_source.h"

namespace salvora {

// Appends the deleted people of `source` to `contacts` with isDeleted 1, in the order they
// were found; `name` is first and last name joined by one blank, empty without both (the
// caller names them as it names live people). Fills `report` (examined and the free space,
// and adds the people appended to `recovered`). Returns 0; the carver's open code (nothing
// appended, `report` untouched); kDatabaseDamaged or a read error when ABPerson could be
// read only in part (what was found is appended); kInvalidParameter when the database has
// no ABPerson table.
[[nodiscard]] int RecoverDeletedContacts(const CarveSource& source, ContactList& contacts,
                                         DeletionReport& report);

}  // namespace salvora
