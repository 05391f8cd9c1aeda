// The conventions every extractor shares: column conversion, the read-only connection, and
// what happens with files that are not usable databases.
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/date_text.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "records/call_history_extractor.h"
#include "records/contact_extractor.h"
#include "records/message_extractor.h"
#include "records/note_extractor.h"
#include "records/sql_row.h"
#include "records/sql_status.h"
#include "records/sqlite_db.h"
#include "records/whatsapp_extractor.h"
#include "records_test_env.h"
#include "support/hang_guard.h"

namespace salvora {
namespace {

using testing::TempDir;
using testing::WriteBytes;
using testing::WriteRawDb;

// Text decodes UTF-8, turns invalid bytes into U+FFFD, and gives empty for NULL. Int reads a
// leading integer after spaces and a sign and stops at the first other character. So "12.9" gives
// 12, "abc" and NULL give 0, and " -7x" gives -7.
TEST(SqlRowTest, ConvertsColumnsByTheTextAndIntegerRules) {
  // The buffers are mutable arrays because the row takes char* values, the form sqlite3_exec
  // callbacks pass.
  char text[] = "J\xC3\xBCrgen \xFF";
  char real[] = "12.9";
  char word[] = "abc";
  char negative[] = " -7x";
  char* values[] = {text, nullptr, real, word, negative};
  SqlRow row(5, values);

  EXPECT_EQ(row.Text(0), u"J\u00FCrgen \uFFFD");
  EXPECT_EQ(row.Text(1), u"");  // NULL
  EXPECT_TRUE(row.IsNull(1));
  struct Case {
    int column;
    int32_t value;
  };
  constexpr Case kInts[] = {{1, 0}, {2, 12}, {3, 0}, {4, -7}, {0, 0}};
  for (const Case& c : kInts) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(row.Int(c.column), c.value);
  }
  // Length is the byte count of the column's text: "12.9" is 4.
  EXPECT_EQ(row.Length(2), 4u);
  // A position beyond the row reads as NULL instead of past SQLite's array.
  EXPECT_TRUE(row.IsNull(5));
  EXPECT_TRUE(row.IsNull(-1));
  EXPECT_EQ(row.Int(9), 0);
  // Raw gives the column pointer as is. With no value array at all, it returns nullptr instead of
  // reading through it.
  EXPECT_EQ(SqlRow(3, nullptr).Raw(0), nullptr);
}

// Every extractor's date text goes through the core formatter; its digit fast path must give
// what the formatted print gives, and fall back outside the widths.
TEST(DateTextTest, FormatterMatchesThePrintfLayout) {
  struct Case {
    int year, mon, mday, hour, min, sec;
  };
  // Cases go past the fixed widths: year 10000, year -5, hour -1 and month 99 (printed as 100).
  // The second 60 and year 0 ("0000") are included too. Each must still match snprintf.
  constexpr Case kCases[] = {
      {2001, 0, 1, 0, 0, 0},   {2023, 11, 31, 23, 59, 60}, {0, 0, 1, 0, 0, 0},
      {9999, 11, 31, 1, 2, 3}, {10000, 0, 1, 0, 0, 0},     {-5, 0, 1, 0, 0, 0},
      {1969, 5, 7, 8, 9, 10},  {2020, 0, 1, -1, 0, 0},     {2020, 99, 1, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    std::tm t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.mon;
    t.tm_mday = c.mday;
    t.tm_hour = c.hour;
    t.tm_min = c.min;
    t.tm_sec = c.sec;
    char expected[64];
    // The expected text uses the same fields, with tm's 0-based month shifted to 1-based.
    std::snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.mon + 1,
                  c.mday, c.hour, c.min, c.sec);
    SCOPED_TRACE(expected);
    EXPECT_EQ(FormatDateText8(t), expected);
    EXPECT_EQ(FormatDateText(t), Utf8ToUtf16(expected));
  }
  EXPECT_EQ(UtcDateText(0), u"1970-01-01 00:00:00");
}

// The file name holds a space, '#' and '?', characters that are special in URI file names. The
// file is also made read-only on disk. The directory must list exactly the same entries after
// every read, failed write and close.
TEST(SqliteDbTest, ReadsWithoutWritingAnythingBesideTheDatabase) {
  TempDir dir;
  const std::string path = dir.File("odd name #1?.db");
  WriteRawDb(path,
             "PRAGMA journal_mode=WAL; CREATE TABLE t (a, b); INSERT INTO t VALUES (1, 'x');");
  // A WAL database that nobody checkpointed keeps its -wal and -shm files while open; after a
  // clean close only the database is left. Reading must not bring any back.
  auto before = testing::Listing(dir.path());
  // Only the database itself remains once WriteRawDb's connection is closed.
  ASSERT_EQ(before.size(), 1u);
  ::chmod(path.c_str(), 0444);

  SqliteDb db;
  ASSERT_EQ(db.OpenReadOnly(path), SQLITE_OK);
  int rows = 0;
  EXPECT_EQ(db.ForEachRow("SELECT a, b FROM t;", [&rows](int, char**) { ++rows; }), SQLITE_OK);
  EXPECT_EQ(rows, 1);
  std::vector<std::string> columns;
  EXPECT_EQ(db.TableColumns("t", columns), SQLITE_OK);
  EXPECT_EQ(columns, (std::vector<std::string>{"a", "b"}));
  // A name containing a quote that matches no table is not an error. It yields SQLITE_OK and an
  // empty list, and the quote does not break the query.
  EXPECT_EQ(db.TableColumns("no'such", columns), SQLITE_OK);
  EXPECT_TRUE(columns.empty());
  std::string error;
  // Writes are refused on this connection, and the optional error text is filled in.
  EXPECT_NE(db.Exec("INSERT INTO t VALUES (2, 'y');", nullptr, nullptr, &error), SQLITE_OK);
  EXPECT_FALSE(error.empty());
  EXPECT_NE(db.Exec("SELECT nothing FROM t;", nullptr, nullptr), SQLITE_OK);
  db.Close();
  EXPECT_EQ(testing::Listing(dir.path()), before);
}

// Runs every extractor on `path` (also as the address book) and expects a failure code, no
// record in any output, whatever the output held before for the operations that append, and
// a status that says why (not ok, with a detail).
void ExpectEveryExtractorFails(const std::string& path) {
  auto says_why = [](const CategoryStatus& status) {
    return !status.ok() && !status.detail.empty();
  };
  MessageMap conversations;
  MessageExtractor messages(ProgressState{});
  EXPECT_NE(messages.Run(path, path, conversations), kOk);
  EXPECT_TRUE(conversations.empty());
  EXPECT_TRUE(says_why(messages.status()));

  ContactList contacts;
  ContactExtractor contactJob;
  EXPECT_NE(contactJob.Run(path, contacts), kOk);
  EXPECT_TRUE(contacts.empty());
  EXPECT_TRUE(says_why(contactJob.status()));

  CallList calls;
  CallHistoryExtractor callJob;
  EXPECT_NE(callJob.Run(path, path, calls), kOk);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(says_why(callJob.status()));

  NoteList notes;
  NoteExtractor noteJob;
  // Both note operations share one list. It is checked empty once, after both have failed.
  EXPECT_NE(noteJob.RunOlderStore(path, notes), kOk);
  EXPECT_TRUE(says_why(noteJob.status()));
  EXPECT_NE(noteJob.RunNewerStore(path, notes), kOk);
  EXPECT_TRUE(says_why(noteJob.status()));
  EXPECT_TRUE(notes.empty());

  ChatMap chats;
  WhatsAppExtractor whatsAppJob;
  EXPECT_NE(whatsAppJob.Run(path, chats), kOk);
  EXPECT_TRUE(chats.empty());
  EXPECT_TRUE(says_why(whatsAppJob.status()));
}

// A real database larger than 16 KiB spans several pages, so the damaged copies have pages past
// their cut points at 6000 and 4096 bytes. Every path, including a missing file, the empty path
// and a directory, must make every extractor fail. The listing must be unchanged afterwards, so no
// failure leaves files behind.
TEST(ExtractorFailureTest, UnusableFilesGiveAFailureCodeAndNoRecords) {
  TempDir dir;
  WriteRawDb(dir.File("real.db"),
             "CREATE TABLE ZWAMESSAGE (Z_PK, ZISFROMME, ZCHATSESSION, ZMESSAGEDATE, ZPUSHNAME, "
             "ZTEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
             "2000) INSERT INTO ZWAMESSAGE SELECT i, 0, 1, i, 'p', hex(randomblob(40)) FROM n;");
  std::string real;
  {
    std::ifstream in(dir.File("real.db"), std::ios::binary);
    real.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(real.size(), 16384u);
  // A copy whose header promises more pages than the file holds, and one whose b-tree pages
  // past the header page were overwritten.
  WriteBytes(dir.File("truncated.db"), real.substr(0, 6000));
  std::string garbled = real;
  // Every byte from offset 4096 on gets a position-dependent value (i * 7 truncated to a char).
  // The first 4096 bytes stay as written.
  for (size_t i = 4096; i < garbled.size(); ++i) garbled[i] = static_cast<char>(i * 7);
  WriteBytes(dir.File("garbled.db"), garbled);
  WriteBytes(dir.File("zeros.db"), std::string(8192, '\0'));
  WriteBytes(dir.File("text.db"), "This is not a database at all.\n");
  // SQLite opens an empty file as an empty database. Here the failure has to come from the missing
  // tables, not from the open.
  WriteBytes(dir.File("empty.db"), "");
  std::filesystem::create_directory(dir.path() / "folder.db");
  const auto before = testing::Listing(dir.path());

  const std::string kPaths[] = {
      dir.File("missing.db"), "",
      dir.File("folder.db"),  dir.File("text.db"),
      dir.File("zeros.db"),   dir.File("truncated.db"),
      dir.File("garbled.db"), dir.File("empty.db"),
  };
  for (const std::string& path : kPaths) {
    SCOPED_TRACE(path.empty() ? "(empty path)" : path);
    ExpectEveryExtractorFails(path);
  }
  EXPECT_EQ(testing::Listing(dir.path()), before);
}

// SQLite's message can quote a name from a hostile schema: the detail stays one line of valid
// UTF-8 of bounded length.
TEST(ExtractorFailureTest, FailureDetailIsOneBoundedLine) {
  const std::string hostile =
      "malformed database schema (\n\x1B[2J" + std::string(5000, '\xFF') + ")";
  const CategoryStatus status = SqlFailureStatus(SQLITE_CORRUPT, hostile);
  EXPECT_EQ(status.state, CategoryState::kUnreadable);
  // The newline and the escape byte each become a space, and the invalid bytes become U+FFFD.
  EXPECT_EQ(status.detail.rfind("malformed database schema (  [2J\uFFFD\uFFFD", 0), 0u);
  const std::u16string text = Utf8ToUtf16(status.detail);
  // The detail is 301 UTF-16 units: 300 of message and a closing U+2026.
  EXPECT_EQ(text.size(), 301u);
  EXPECT_EQ(text.back(), u'\u2026');
  // Without a message, the detail is SQLite's standard text for the code.
  EXPECT_EQ(SqlFailureStatus(SQLITE_NOTADB).detail, "file is not a database");
  EXPECT_TRUE(SqlFailureStatus(SQLITE_INTERRUPT, "interrupted").ok());  // a stop says nothing
}

// A failed open must leave whatever the caller's lists already hold.
TEST(ExtractorFailureTest, FailedOpenLeavesTheCallersListsAlone) {
  ContactList contacts(1);
  contacts[0].name = u"kept";
  EXPECT_EQ(ContactExtractor().Run("/nonexistent/AddressBook.sqlitedb", contacts), SQLITE_CANTOPEN);
  ASSERT_EQ(contacts.size(), 1u);

  NoteList notes(2);
  notes[0].date = u"2001-01-01 00:00:00";
  notes[1].date = u"2020-01-01 00:00:00";
  NoteExtractor job;
  EXPECT_EQ(job.RunOlderStore("/nonexistent/notes.sqlite", notes), SQLITE_CANTOPEN);
  // The older store's failed open does not reorder the list: 2001 stays first.
  EXPECT_EQ(notes[0].date, u"2001-01-01 00:00:00");
  // The newer store's operation sorts what the list holds even when its open fails.
  EXPECT_EQ(job.RunNewerStore("/nonexistent/NoteStore.sqlite", notes), SQLITE_CANTOPEN);
  EXPECT_EQ(notes[0].date, u"2020-01-01 00:00:00");
}

// --- Stops while a statement runs ---

// A statement that produces no row for as long as anyone would wait: a recursive count to four
// billion that yields nothing. `columns` are the names the view offers to the query.
std::string EndlessView(const std::string& name, const std::vector<std::string>& columns) {
  // The outer WHERE x < 0 rejects every value, so no row appears until the count ends. Each
  // requested column is x under that name, so an extractor's column list resolves against the
  // view.
  std::string sql = "CREATE VIEW " + name +
                    " AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < "
                    "4000000000) SELECT ";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += "x AS " + columns[i];
  }
  return sql + " FROM n WHERE x < 0;";
}

// Answers every report with `answer` and keeps what was reported.
struct StopAnswers {
  // Defaults to kStopped, so a default-built instance asks to stop at the first question.
  int answer = kStopped;
  std::vector<int> seen;
  // The opaque pointer is the StopAnswers itself. Every percent is recorded before the answer is
  // returned.
  static int Callback(void* self, int percent) {
    auto* a = static_cast<StopAnswers*>(self);
    a->seen.push_back(percent);
    return a->answer;
  }
};

// WatchStop ties the connection to a ProgressState whose callback is asked during a long statement
// whether to stop. A non-zero answer interrupts the statement with SQLITE_INTERRUPT and is kept as
// StopAnswer. An answer of 0 lets the statement run to its end.
TEST(SqliteDbTest, AWatchedStatementAsksWhetherToStopAndEndsOnAnAnswer) {
  TempDir dir;
  WriteRawDb(dir.File("empty.db"), "CREATE TABLE t(x);");
  struct Case {
    const char* what;
    bool watched;
    int answer;
    const char* sql;
    int rc;
    std::string value;  // the one row's value, or empty when no row came
  };
  const Case kCases[] = {
      {"a stop answer interrupts a statement that would not end", true, kStopped,
       "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 4000000000) "
       "SELECT count(*) FROM n WHERE x < 0;",
       SQLITE_INTERRUPT, ""},
      {"any non-zero answer is kept", true, kStoppedSilently,
       "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 4000000000) "
       "SELECT count(*) FROM n WHERE x < 0;",
       SQLITE_INTERRUPT, ""},
      {"answers of 0 let a long statement finish", true, 0,
       "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000000) "
       "SELECT count(*) FROM n;",
       SQLITE_OK, "3000000"},
      {"without a watch nothing is asked", false, kStopped,
       "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000000) "
       "SELECT count(*) FROM n;",
       SQLITE_OK, "3000000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    testing::HangGuard guard(c.what);
    StopAnswers answers{c.answer, {}};
    // 40 is the base each question is expected to report.
    ProgressState progress{&StopAnswers::Callback, &answers, 40, 10};
    SqliteDb db;
    if (c.watched) db.WatchStop(&progress);
    ASSERT_EQ(db.OpenReadOnly(dir.File("empty.db")), SQLITE_OK);
    std::string value;
    EXPECT_EQ(db.ForEachRow(c.sql,
                            [&value](int columns, char** values) {
                              if (columns > 0 && values[0] != nullptr) value = values[0];
                            }),
              c.rc);
    EXPECT_EQ(value, c.value);
    // StopAnswer holds the answer that ended the statement, or 0 when the statement ran to its
    // end.
    EXPECT_EQ(db.StopAnswer(), c.rc == SQLITE_INTERRUPT ? c.answer : 0);
    if (!c.watched) {
      EXPECT_TRUE(answers.seen.empty());
    }
    // The question reports the state's base, which the scan has already shown.
    for (int percent : answers.seen) EXPECT_EQ(percent, 40);
    // The connection stays usable after an interrupted statement.
    EXPECT_EQ(db.ForEachRow("SELECT 1;", [](int, char**) {}), SQLITE_OK);
  }
}

// Each extractor runs against a database whose queried table is an endless view, with a callback
// that always answers kStopped. The extractor must return that answer itself and add nothing to
// its output.
TEST(ExtractorStopTest, EveryExtractorEndsWithTheStopAnswerWhileItsQueryRuns) {
  TempDir dir;
  // A path with no file, given as the second database to the extractors that take one.
  const std::string none = dir.File("missing.db");
  struct Case {
    const char* what;
    std::string schema;
    std::function<int(const std::string&, const ProgressState&)> run;
    std::function<bool()> nothingAdded;
  };
  // The outputs live outside the cases so the lambdas can capture them by reference, and
  // nothingAdded can check them after each run.
  MessageMap messages;
  ContactList contacts;
  CallList calls;
  NoteList notes;
  ChatMap chats;
  // Each schema puts the endless view under the name the extractor queries, with the other tables
  // that case relies on created ahead of it.
  const std::vector<Case> cases = {
      {"messages",
       "CREATE TABLE handle(ROWID INTEGER PRIMARY KEY, id TEXT);"
       "CREATE TABLE chat_message_join(chat_id INTEGER, message_id INTEGER);"
       "INSERT INTO handle VALUES(1, '+15550100'); INSERT INTO chat_message_join VALUES(1, 1);" +
           EndlessView("message", {"rowid", "text", "is_from_me", "date", "handle_id"}),
       [&](const std::string& path, const ProgressState& p) {
         return MessageExtractor(p).Run(path, none, messages);
       },
       [&] { return messages.empty(); }},
      {"messages, chat members",
       "CREATE TABLE handle(ROWID INTEGER PRIMARY KEY, id TEXT);"
       "CREATE TABLE chat(ROWID INTEGER PRIMARY KEY, display_name TEXT);"
       "INSERT INTO handle VALUES(1, '+15550100');" +
           EndlessView("chat_handle_join", {"chat_id", "handle_id"}),
       [&](const std::string& path, const ProgressState& p) {
         return MessageExtractor(p).Run(path, none, messages);
       },
       [&] { return messages.empty(); }},
      {"contacts",
       EndlessView("ABPersonFullTextSearch_content",
                   {"c0First", "c1Last", "c6Organization", "c16Phone", "c17Email", "c20URL",
                    "docid"}),
       [&](const std::string& path, const ProgressState& p) {
         return ContactExtractor(p).Run(path, contacts);
       },
       [&] { return contacts.empty(); }},
      {"calls", EndlessView("ZCALLRECORD", {"ZANSWERED", "ZDURATION", "ZADDRESS", "ZDATE"}),
       [&](const std::string& path, const ProgressState& p) {
         return CallHistoryExtractor(p).Run(path, none, calls);
       },
       [&] { return calls.empty(); }},
      {"notes, older store",
       "CREATE TABLE ZNOTEBODY(Z_PK INTEGER PRIMARY KEY, ZCONTENT TEXT);" +
           EndlessView("ZNOTE", {"ZCREATIONDATE", "ZTITLE", "ZBODY"}),
       [&](const std::string& path, const ProgressState& p) {
         return NoteExtractor(p).RunOlderStore(path, notes);
       },
       [&] { return notes.empty(); }},
      {"notes, newer store",
       EndlessView("ZICCLOUDSYNCINGOBJECT",
                   {"ZTITLE1", "ZSNIPPET", "ZCREATIONDATE", "ZCREATIONDATE1"}),
       [&](const std::string& path, const ProgressState& p) {
         return NoteExtractor(p).RunNewerStore(path, notes);
       },
       [&] { return notes.empty(); }},
      {"WhatsApp", EndlessView("ZWACHATSESSION", {"Z_PK", "ZPARTNERNAME", "ZCONTACTJID"}),
       [&](const std::string& path, const ProgressState& p) {
         return WhatsAppExtractor(p).Run(path, chats);
       },
       [&] { return chats.empty(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File(std::string(c.what) + ".db");
    WriteRawDb(path, c.schema.c_str());
    testing::HangGuard guard(std::string("the stopped ") + c.what + " extractor");
    StopAnswers answers;
    // The result must be kStopped, the stop answer itself, rather than a generic failure code.
    EXPECT_EQ(c.run(path, ProgressState{&StopAnswers::Callback, &answers, 50, 10}), kStopped);
    EXPECT_TRUE(c.nothingAdded());
  }
}

}  // namespace
}  // namespace salvora
