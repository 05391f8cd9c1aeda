// The notes category, from either of the two note stores.
//
// Older store (notes.sqlite, iOS 4 to 8): ZNOTE with its body in ZNOTEBODY.
//   columns: 0 ZNOTE.ZCREATIONDATE (seconds since 2001, shown in local time), 1 ZNOTE.ZTITLE,
//            2 ZNOTEBODY.ZCONTENT (HTML-like body)
// Newer store (NoteStore.sqlite, iOS 9 and later): notes are rows of ZICCLOUDSYNCINGOBJECT.
//   columns: 0 ZTITLE1, 1 ZSNIPPET (a short excerpt of the body),
//            2 UTC date text of the creation date, 3 ZISPASSWORDPROTECTED, 4 ZPASSWORDHINT,
//            5 ZDATA of the note's first ZICNOTEDATA row (ZICNOTEDATA.ZNOTE = Z_PK) as hex
//              text, '' when that row has no data or more than 64 MiB of it, NULL when the
//              note has no ZICNOTEDATA row (sqlite3_exec hands over text, and a blob's bytes
//              would end at its first zero byte, hence hex)
//            6 1 for a note in the phone's "Recently Deleted" (below), else 0 or NULL
//   Columns 3 to 5 are NULL when the store lacks them. The rows are read in table order and
//   sorted newest first afterwards. The creation date lives in a different column per store
//   generation: ZCREATIONDATE (iOS 9), ZCREATIONDATE1 (macOS 10.15), ZCREATIONDATE3 (iOS 15
//   and 17; the others are NULL there). The query is built from the columns the tables have,
//   taking per row the first non-NULL of ZCREATIONDATE3, ZCREATIONDATE2, ZCREATIONDATE1,
//   ZCREATIONDATE.
//   ZDATA is the whole note, gzip-compressed; inflated it is a protobuf message in which
//   field 2 (the document) holds field 3 (the note) holding field 2, the note's plain text
//   with its line breaks (UTF-8; attachments stand in it as U+FFFC). Content is, in this
//   order of preference:
//   - for a password-protected note, "Locked note", or "Locked note (hint: <ZPASSWORDHINT>)":
//     its data is encrypted with the note's password, which a backup does not hold;
//   - the full text, when the data inflates (to at most 64 MiB per note and kMaxInflatedTotal
//     per store, so that a hostile store cannot exhaust memory) and decodes to a non-empty
//     text;
//   - the snippet, with the text conversion below.
//   A row is a note when it has a title, a snippet or a ZICNOTEDATA row; other rows (folders,
//   accounts, attachments) are never notes, even the password-protected account row.
// In both stores a note is listed only when its title or content is non-empty.
//
// Deleted notes: with a carve source set (SetCarveSource), a successful run also lists the
// notes deleted from the store that the source's file and log still hold
// (records/deleted_notes.h), with isDeleted 1, sorted in with the live notes (equal dates: live
// first). In the newer store the phone's own "Recently Deleted" notes, live rows in a folder
// whose ZFOLDERTYPE is 1 (the note's ZFOLDER; folders are rows of the same table) or with
// ZMARKEDFORDELETION = 1, are then listed with isDeleted 1 as well (column 6 of the query;
// 0 when the table lacks those columns). Without a carve source those notes are not listed
// and every note has isDeleted 0: a run without recovery lists no deleted record.
// status()'s deletion report counts both kinds as recovered.
//
// Text conversion, applied to the older store's content, the newer store's snippet and every
// title, each step replacing every occurrence
// (case-sensitive), in this order: "&#39;" -> "'", "&quot;" -> '"', "&lt;" -> "<", "&gt;" ->
// ">", "&nbsp;" -> " ", "&amp;" -> "&", "<div>" -> line feed, "</div>" -> nothing, "<br>" ->
// line feed. "&amp;" comes after the other entities, so twice-escaped text keeps one level.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/category_status.h"
#include "core/progress.h"
#include "core/records.h"
#include "records/carve_source.h"

namespace salvora {

class NoteExtractor {
 public:
  static constexpr const char* kOlderStoreSql =
      "SELECT ZNOTE.ZCREATIONDATE ,ZNOTE.ZTITLE, ZNOTEBODY.ZCONTENT from ZNOTE LEFT JOIN "
      "ZNOTEBODY ON ZBODY = ZNOTEBODY.Z_PK order by ZNOTE.ZCREATIONDATE desc;";
  // The newer store's query for a table that has ZCREATIONDATE and ZCREATIONDATE1 only; it is
  // also what runs (and fails) when the table is missing.
  static constexpr const char* kNewerStoreSql =
      "SELECT ZTITLE1, ZSNIPPET, datetime(ZCREATIONDATE + 978307200, 'unixepoch') AS "
      "XFORMATTEDDATESTRING,datetime(ZCREATIONDATE1 + 978307200, 'unixepoch') AS "
      "XFORMATTEDDATESTRING1 FROM ZICCLOUDSYNCINGOBJECT order by XFORMATTEDDATESTRING1 desc;";

  // `progress` is the engine's progress state; this job reports nothing itself, but while a
  // statement runs it asks the callback whether to stop (SqliteDb::WatchStop): a non-zero
  // answer interrupts the reading, keeps what was read (named from what was read) and is
  // returned as the result.
  explicit NoteExtractor(const ProgressState& progress = {}) : progress_(progress) {}

  // Reads the older store at `path` (UTF-8). On success `notes` is replaced with its notes,
  // converted, newest first (equal dates keep query order), and the result is 0. SQLite's open
  // code, or 1006 for a failed query, leaves `notes` as it was.
  [[nodiscard]] int RunOlderStore(const std::string& path, NoteList& notes);

  // Reads the newer store at `path` (UTF-8) the same way; `notes` is sorted newest first in
  // every case, also after a failed open (SQLite's code) or query (1006), which otherwise
  // leave it as it was.
  [[nodiscard]] int RunNewerStore(const std::string& path, NoteList& notes);
  // RunNewerStore after RunOlderStore found no live note: the deleted notes recovered from
  // the older store stay in the list (sorted in) when the newer store replaces it, since a
  // phone that moved to the newer store may still keep the older file's free pages.
  [[nodiscard]] int RunNewerStoreAfterOlder(const std::string& path, NoteList& notes);

  // The text conversion above, in place.
  static void ConvertMarkup(std::u16string& text);

  // What a locked note shows instead of its text, which only its password opens: "Locked
  // note", or "Locked note (hint: <hint>)".
  [[nodiscard]] static std::u16string LockedNoteText(const std::u16string& hint);

  // The newer store's query for a ZICCLOUDSYNCINGOBJECT with the column names `columns` and a
  // ZICNOTEDATA with `noteDataColumns` (empty: no such table, and no full texts).
  [[nodiscard]] static std::string NewerStoreSql(
      const std::vector<std::string>& columns,
      const std::vector<std::string>& noteDataColumns = {});

  // What a store's run may inflate in all (the bodies of all its notes together).
  static constexpr size_t kMaxInflatedTotal = size_t{256} << 20;  // 256 MiB

  // The plain text of a note from its ZICNOTEDATA.ZDATA bytes (gzip-compressed protobuf, text
  // at field 2, 3, 2). Inflates at most 64 MiB, and at most `*budget` bytes when
  // `budget` is given, which is then reduced by the size inflated. Returns 0 with `text` (UTF-8
  // converted, invalid sequences as U+FFFD; possibly empty), or with `text` empty: the codes of
  // InflateGzip (Z_DATA_ERROR, Z_BUF_ERROR, Z_MEM_ERROR, EFBIG) or of FindProtobufBytes
  // (EBADMSG, ENOMSG).
  [[nodiscard]] static int NoteBodyText(std::string_view data, std::u16string& text,
                                        size_t* budget = nullptr);

  // Why the notes of the last RunOlderStore or RunNewerStore are what they are
  // (records/sql_status.h): the failure of that store's open or query (the table or column
  // layout the query needs, not a database, damaged); ok otherwise, also after a stop.
  // `deletion` reports the recovery of deleted notes (examined stays false without a carve
  // source, after a failed query or when the source's file does not open).
  [[nodiscard]] const CategoryStatus& status() const { return status_; }

  [[nodiscard]] const ProgressState& progress() const { return progress_; }

  // Where the next Runs recover deleted records from (see above); a source that is not
  // enabled() switches the recovery off.
  void SetCarveSource(CarveSource source) { carveSource_ = std::move(source); }

 private:
  ProgressState progress_;
  CategoryStatus status_;
  CarveSource carveSource_;
};

}  // namespace salvora
