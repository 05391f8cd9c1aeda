// The notes category: both stores and the text conversion.
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/date_text.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "note_data_builder.h"
#include "records/note_extractor.h"
#include "records_test_env.h"
#include "support/sample_databases.h"

namespace salvora {
namespace {

using testing::TempDir;

// ConvertMarkup rewrites the string in place. Each <div> becomes a newline and </div> vanishes,
// <br> becomes a newline, and &amp; &lt; &gt; &quot; &#39; and &nbsp; are decoded.
TEST(NoteExtractorTest, ConvertsMarkupInOrderAndOnlyTheListedForms) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  };
  // Conversion is a single pass: an & produced by decoding is never rescanned, so "&amp;lt;" keeps
  // one escape level. Matching is case-sensitive and exact, so &AMP;, &Lt;, &#039;, <BR> and tags
  // other than div and br pass through unchanged.
  constexpr Case kCases[] = {
      {u"<div>Hello</div><div>World</div>", u"\nHello\nWorld"},
      {u"&amp;lt;", u"&lt;"},  // twice escaped keeps one level
      {u"Tom &amp; Jerry", u"Tom & Jerry"},
      {u"it&#39;s &quot;q&quot; a&nbsp;b &lt;i&gt;", u"it's \"q\" a b <i>"},
      {u"a<br>b<BR>c<b>d</b>", u"a\nb<BR>c<b>d</b>"},  // capital or other tags stay
      {u"&AMP; &Lt; &#039;", u"&AMP; &Lt; &#039;"},    // case-sensitive, exact forms only
      {u"&amp;amp;", u"&amp;"},
      {u"", u""},
  };
  for (const Case& c : kCases) {
    // The trace is printed as UTF-8, since gtest shows narrow strings.
    SCOPED_TRACE(Utf16ToUtf8(c.in));
    std::u16string text = c.in;
    NoteExtractor::ConvertMarkup(text);
    EXPECT_EQ(text, c.out);
  }
}

// Five notes covering the filters and the ordering: markup with a fractional date, a title with no
// body, a row with neither that must drop out, a body with no title, and a note with no date. The
// body doubles as the snippet, so both stores see the same text whichever column they read.
sample::NotesData Notes() {
  sample::NotesData data;
  auto note = [](int64_t rowid, sample::OptText title, sample::OptText body,
                 std::optional<double> created) {
    sample::Note n;
    n.rowid = rowid;
    n.title = std::move(title);
    // The body is copied before it is moved into the snippet. In the reverse order the body would
    // be left empty.
    n.body = body;
    n.snippet = std::move(body);
    n.created = created;
    return n;
  };
  data.notes = {
      note(1, "Tom &amp; Jerry", "<div>Hello</div><div>World</div>", 600000000.75),
      note(2, "Empty body", std::nullopt, 700000000),
      note(3, std::nullopt, std::nullopt, 650000000),  // neither title nor body: not a note
      note(4, std::nullopt, "body only", 500000000),
      note(5, "No date", "x", std::nullopt),
  };
  return data;
}

// Both older-store generations must give the same four notes, newest creation date first. Markup
// in titles and bodies is converted. Dates are the stored seconds plus kAppleEpochOffset, shown in
// local time.
TEST(NoteExtractorTest, OlderStoreGivesConvertedNotesNewestFirstInLocalTime) {
  for (int generation : {7, 9}) {
    SCOPED_TRACE(generation);
    TempDir dir;
    const std::string path = dir.File("notes.sqlite");
    ASSERT_EQ(sample::WriteNotesDb(path, generation, sample::NoteStore::kOlder, Notes()), 0);
    // The three entries are expected to be discarded, since the result holds exactly four notes.
    NoteList notes(3);  // replaced
    ASSERT_EQ(NoteExtractor().RunOlderStore(path, notes), kOk);
    ASSERT_EQ(notes.size(), 4u);
    // Order by date: 700000000 (note 2), 600000000 (note 1), 500000000 (note 4), then the undated
    // note 5 last. Note 3 drops out.
    EXPECT_EQ(notes[0].title, u"Empty body");
    EXPECT_EQ(notes[0].content, u"");
    EXPECT_EQ(notes[0].date, LocalDateText(700000000 + kAppleEpochOffset));
    EXPECT_EQ(notes[1].title, u"Tom & Jerry");
    EXPECT_EQ(notes[1].content, u"\nHello\nWorld");
    EXPECT_EQ(notes[1].date, LocalDateText(600000000 + kAppleEpochOffset));  // fraction dropped
    EXPECT_EQ(notes[2].content, u"body only");
    EXPECT_EQ(notes[3].title, u"No date");
    EXPECT_EQ(notes[3].date, u"");
  }
}

// Each generation keeps its creation date in a different column. Dates are expected as UTC text,
// unlike the older store's local time. Ordering and markup conversion are expected to match the
// older store.
TEST(NoteExtractorTest, NewerStoreFindsTheCreationDateOfEachGeneration) {
  // iOS 9 fills ZCREATIONDATE, iOS 12 ZCREATIONDATE1, iOS 15 and 17 ZCREATIONDATE3.
  for (int generation : {9, 12, 15, 17}) {
    SCOPED_TRACE(generation);
    TempDir dir;
    const std::string path = dir.File("NoteStore.sqlite");
    ASSERT_EQ(sample::WriteNotesDb(path, generation, sample::NoteStore::kNewer, Notes()), 0);
    NoteList notes;
    ASSERT_EQ(NoteExtractor().RunNewerStore(path, notes), kOk);
    // The account and folder rows have no title or snippet and drop out.
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0].title, u"Empty body");
    EXPECT_EQ(notes[0].date, UtcDateText(700000000 + kAppleEpochOffset));
    EXPECT_EQ(notes[1].title, u"Tom & Jerry");
    EXPECT_EQ(notes[1].content, u"\nHello\nWorld");
    EXPECT_EQ(notes[1].date, UtcDateText(600000000 + kAppleEpochOffset));
    EXPECT_EQ(notes[3].date, u"");
  }
}

// NewerStoreSql builds its date expression only from the creation-date columns present, matched
// without regard to case (zcreationdate3 counts). They are listed newest suffix first inside
// COALESCE, so the latest generation's non-NULL value wins. One column gets no COALESCE. With
// none, the fixed kNewerStoreSql is returned unchanged.
TEST(NoteExtractorTest, NewerStoreQueryFollowsTheTablesColumns) {
  struct Case {
    std::vector<std::string> columns;
    const char* date;  // expected date expression; nullptr: the original text
  };
  const Case kCases[] = {
      {{"Z_PK", "ZTITLE1", "ZSNIPPET", "ZCREATIONDATE"}, "datetime(ZCREATIONDATE +"},
      {{"ZCREATIONDATE", "ZCREATIONDATE1", "ZCREATIONDATE2", "zcreationdate3"},
       "datetime(COALESCE(ZCREATIONDATE3, ZCREATIONDATE2, ZCREATIONDATE1, ZCREATIONDATE) +"},
      {{"ZCREATIONDATE1", "ZCREATIONDATE"}, "datetime(COALESCE(ZCREATIONDATE1, ZCREATIONDATE) +"},
      {{"ZTITLE1"}, nullptr},
      {{}, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.columns.size());
    std::string sql = NoteExtractor::NewerStoreSql(c.columns);
    if (c.date == nullptr) {
      EXPECT_EQ(sql, NoteExtractor::kNewerStoreSql);
    } else {
      // Only a fragment of the query is matched, so the rest may change without breaking a case.
      // The full SQL is printed on failure.
      EXPECT_NE(sql.find(c.date), std::string::npos) << sql;
    }
  }
}

TEST(NoteExtractorTest, NewerStoreWithoutLockOrDataColumnsKeepsSnippets) {
  // Stores that lack the lock columns, ZICNOTEDATA, or the keys to join it still read.
  struct Case {
    const char* what;
    const char* schema;
  };
  // Each schema takes away a different piece: the lock columns and ZICNOTEDATA, the Z_PK of
  // ZICNOTEDATA, or the notes table's own Z_PK. In each case the single note must still come back
  // from its snippet, with markup converted.
  const Case kCases[] = {
      {"no lock columns, no ZICNOTEDATA",
       "CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, ZTITLE1, ZSNIPPET, "
       "ZCREATIONDATE);"},
      {"ZICNOTEDATA without Z_PK",
       "CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, ZTITLE1, ZSNIPPET, "
       "ZCREATIONDATE, ZISPASSWORDPROTECTED);"
       "CREATE TABLE ZICNOTEDATA (ZNOTE, ZDATA); INSERT INTO ZICNOTEDATA VALUES (1, x'00');"},
      {"notes without Z_PK",
       "CREATE TABLE ZICCLOUDSYNCINGOBJECT (ZTITLE1, ZSNIPPET, ZCREATIONDATE, ZPASSWORDHINT);"
       "CREATE TABLE ZICNOTEDATA (Z_PK INTEGER PRIMARY KEY, ZNOTE, ZDATA);"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("NoteStore.sqlite");
    // The INSERT names only ZTITLE1, ZSNIPPET and ZCREATIONDATE, the columns all three schemas
    // share.
    testing::WriteRawDb(path,
                        (std::string(c.schema) +
                         "INSERT INTO ZICCLOUDSYNCINGOBJECT (ZTITLE1, ZSNIPPET, ZCREATIONDATE) "
                         "VALUES ('T', 'a &amp; b', 0);")
                            .c_str());
    NoteList notes;
    ASSERT_EQ(NoteExtractor().RunNewerStore(path, notes), kOk);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].content, u"a & b");
  }
}

// Sets ZICNOTEDATA.ZDATA of the note whose ZICCLOUDSYNCINGOBJECT row is `pk`.
void SetNoteData(const std::string& path, int64_t pk, const std::string& data) {
  sqlite3* db = nullptr;
  // An ASSERT in a void helper returns only from the helper. The calling test keeps running and
  // reports the failure.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "UPDATE ZICNOTEDATA SET ZDATA = ?1 WHERE ZNOTE = ?2", -1, &stmt,
                               nullptr),
            SQLITE_OK);
  // SQLITE_TRANSIENT makes SQLite copy the blob, so data need not outlive the statement.
  sqlite3_bind_blob(stmt, 1, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(stmt, 2, pk);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  // Exactly one row must change. This catches a pk that matches no ZICNOTEDATA row.
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// sqlite3_exec runs every statement in sql, so several updates separated by semicolons fit in one
// call.
void RunSql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Rows cover each way a note's content is chosen. A good gzip body is used as plain text with no
// markup conversion. A body that fails to inflate, is not a note message, or is blank falls back
// to the converted snippet. A locked note shows "Locked note" plus its hint if any. A row with no
// title, snippet or body is left out.
TEST(NoteExtractorTest, NewerStoreGivesFullTextsAndSaysWhichNotesAreLocked) {
  using testing::Gzip;
  using testing::NoteData;
  struct Row {
    const char* title;  // nullptr: none
    const char* snippet;
    bool locked;
    std::string data;         // ZDATA; empty: NULL
    const char16_t* content;  // nullptr: not listed
  };
  const Row kRows[] = {
      {"Shopping", "eggs", false, Gzip(NoteData("Shopping\neggs\nmilk &amp; <div>bread")),
       u"Shopping\neggs\nmilk &amp; <div>bread"},  // the full text is plain text, kept as is
      {"Damaged", "kept &amp; shown", false, "not gzip", u"kept & shown"},
      {"Not a note body", "snippet", false, Gzip("\x08\x01"), u"snippet"},
      {"Blank body", "snippet too", false, Gzip(NoteData("")), u"snippet too"},
      {"Secret", nullptr, true, "encrypted bytes", u"Locked note (hint: my dog\u2019s name)"},
      {"Secret 2", nullptr, true, "", u"Locked note"},
      {nullptr, nullptr, false, Gzip(NoteData("Untitled\nbody")), u"Untitled\nbody"},
      {nullptr, nullptr, false, "", nullptr},
  };
  sample::NotesData data;
  for (size_t i = 0; i < std::size(kRows); ++i) {
    sample::Note n;
    if (kRows[i].title != nullptr) n.title = kRows[i].title;
    if (kRows[i].snippet != nullptr) n.snippet = kRows[i].snippet;
    n.locked = kRows[i].locked;
    n.created = 600000000.0 - 1000.0 * static_cast<double>(i);  // listed in row order
    data.notes.push_back(std::move(n));
  }
  for (int generation : {9, 12, 15, 17}) {
    SCOPED_TRACE(generation);
    TempDir dir;
    const std::string path = dir.File("NoteStore.sqlite");
    ASSERT_EQ(sample::WriteNotesDb(path, generation, sample::NoteStore::kNewer, data), 0);
    // An empty data string leaves ZDATA NULL. Every other row's blob replaces the builder's value.
    for (size_t i = 0; i < std::size(kRows); ++i) {
      // The builder numbers notes after the account (1) and the folder (2).
      if (!kRows[i].data.empty()) SetNoteData(path, 3 + static_cast<int64_t>(i), kRows[i].data);
    }
    // The hint is stored as UTF-8 and must come back as the U+2019 in the expected content.
    // "Secret 2" has no hint and shows "Locked note" alone.
    RunSql(path,
           "UPDATE ZICCLOUDSYNCINGOBJECT SET ZPASSWORDHINT = 'my dog\xE2\x80\x99s name' "
           "WHERE ZTITLE1 = 'Secret';"
           // The account row is password-protected too, and has a hint: it is no note.
           "UPDATE ZICCLOUDSYNCINGOBJECT SET ZISPASSWORDPROTECTED = 1, ZPASSWORDHINT = 'x' "
           "WHERE Z_PK = 1;");
    NoteList notes;
    ASSERT_EQ(NoteExtractor().RunNewerStore(path, notes), kOk);
    // at walks the result alongside the listed rows. The result must match them in order, and the
    // size check after the loop rules out extra notes.
    size_t at = 0;
    for (const Row& row : kRows) {
      if (row.content == nullptr) continue;
      SCOPED_TRACE(Utf16ToUtf8(row.content));
      ASSERT_LT(at, notes.size());
      EXPECT_EQ(notes[at].title, row.title == nullptr ? u"" : Utf8ToUtf16(row.title));
      EXPECT_EQ(notes[at].content, row.content);
      ++at;
    }
    EXPECT_EQ(notes.size(), at);
  }
}

// RunNewerStore on the older store's file fails with kSqlFailed, yet the two preset entries stay,
// sorted newest date first. RunOlderStore then gives SQLITE_CANTOPEN for a missing file and
// kSqlFailed for a database without its tables. Both leave two entries.
TEST(NoteExtractorTest, FailedNewerStoreLeavesTheListSortedAndTheOlderStoreFailsAsSuch) {
  TempDir dir;
  const std::string older = dir.File("notes.sqlite");
  ASSERT_EQ(sample::WriteNotesDb(older, 9, sample::NoteStore::kOlder, Notes()), 0);
  NoteList notes(2);
  notes[0].date = u"2001-01-01 00:00:00";
  notes[1].date = u"2020-01-01 00:00:00";
  NoteExtractor job;
  // An older store handed to the newer store's operation: no ZICCLOUDSYNCINGOBJECT.
  EXPECT_EQ(job.RunNewerStore(older, notes), kSqlFailed);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].date, u"2020-01-01 00:00:00");
  // No file exists at this path. The open must fail with SQLITE_CANTOPEN rather than create one.
  EXPECT_EQ(job.RunOlderStore(dir.File("none"), notes), SQLITE_CANTOPEN);
  testing::WriteRawDb(dir.File("other.db"), "CREATE TABLE ZNOTE (Z_PK);");
  EXPECT_EQ(job.RunOlderStore(dir.File("other.db"), notes), kSqlFailed);
  EXPECT_EQ(notes.size(), 2u);
}

TEST(NoteExtractorTest, RealNewerStore) {
  REQUIRE_FIXTURE(path, "ios15-notes/NoteStore.sqlite");
  NoteList notes;
  ASSERT_EQ(NoteExtractor().RunNewerStore(path, notes), kOk);
  // Eight notes: four locked ones (their data is encrypted), three with a full text, and one
  // marked for deletion whose text is empty and which has neither title nor snippet.
  ASSERT_EQ(notes.size(), 7u);
  // All four locked notes here share one hint, so one text matches them all. The count after the
  // checks confirms exactly four.
  const std::u16string locked = u"Locked note (hint: Who\u2019s Password?)";
  EXPECT_EQ(notes[0].title, u"Secure iOS 15 Note");
  EXPECT_EQ(notes[0].content, locked);
  EXPECT_EQ(notes[0].date, u"2023-05-10 00:59:13");
  // The full text, with its title line, blank line and the blanks the snippet drops.
  EXPECT_EQ(notes[1].title, u"iOS 15 Note");
  EXPECT_EQ(notes[1].content, u"iOS 15 Note\n\nHere is the test iOS 15 note. ");
  EXPECT_EQ(notes[1].date, u"2023-05-10 00:56:26");
  EXPECT_EQ(notes[2].title, u"iOS 14 Locked Note");
  EXPECT_EQ(notes[2].content, locked);
  EXPECT_EQ(notes[3].title, u"iOS 14 Note");
  EXPECT_EQ(notes[3].content,
            u"iOS 14 Note\n\nThis is a note created for iOS 14.  It is created on iPhone. ");
  EXPECT_EQ(notes.back().title, u"My First Note");
  EXPECT_EQ(notes.back().content, u"My First Note\n\nThis is my first note.  Nothing special. \n");
  size_t lockedCount = 0;
  for (const NoteRecord& note : notes) lockedCount += note.content == locked ? 1 : 0;
  EXPECT_EQ(lockedCount, 4u);
  // Fixed-width date texts compare in time order, so descending string order means newest first.
  for (size_t i = 1; i < notes.size(); ++i) EXPECT_GE(notes[i - 1].date, notes[i].date);
}

}  // namespace
}  // namespace salvora
