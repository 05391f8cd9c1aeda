// Deleted notes: notes deleted from either store come back marked with what survives, and the
// phone's own "Recently Deleted" notes are marked too.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/date_text.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "deletion_test_env.h"
#include "note_data_builder.h"
#include "records/note_extractor.h"
#include "records_test_env.h"
#include "support/sample_databases.h"

namespace salvora {
namespace {

using testing::TempDir;

sample::NotesData Notes(int count) {
  sample::NotesData data;
  for (int n = 1; n <= count; ++n) {
    sample::Note note;
    note.rowid = n;
    note.title = "Note " + std::to_string(n) + " &amp; more";
    note.body = "<div>body " + std::to_string(n) + "</div>";
    note.snippet = "snippet " + std::to_string(n) + " &lt;";
    note.created = 600000000.0 + 1000.0 * n;
    data.notes.push_back(std::move(note));
  }
  return data;
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

struct Listed {
  int32_t isDeleted;
  std::u16string content;
  std::u16string date;
};

// The notes by title.
std::map<std::u16string, Listed> ByTitle(const NoteList& notes) {
  std::map<std::u16string, Listed> byTitle;
  for (const NoteRecord& note : notes) {
    EXPECT_EQ(byTitle.count(note.title), 0u) << Utf16ToUtf8(note.title);
    byTitle[note.title] = {note.isDeleted, note.content, note.date};
  }
  return byTitle;
}

TEST(DeletedNotesTest, OlderStoreListsDeletedNotesWithWhatSurvives) {
  for (int generation : {7, 9}) {
    SCOPED_TRACE(generation);
    TempDir dir;
    const std::string path = dir.File("notes.sqlite");
    ASSERT_EQ(sample::WriteNotesDb(path, generation, sample::NoteStore::kOlder, Notes(6)), 0);
    // Note 2 is renamed, which leaves its older image behind; then note 3 goes with its body,
    // note 5 alone (its body stays).
    testing::ChangeKeepingFreeSpace(
        path,
        "UPDATE ZNOTE SET ZTITLE = 'Renamed note with a longer title' WHERE Z_PK = 2;"
        "DELETE FROM ZNOTE WHERE Z_PK IN (3, 5); DELETE FROM ZNOTEBODY WHERE Z_PK = 3;");
    NoteExtractor job;
    job.SetCarveSource({path, {}});
    NoteList notes;
    ASSERT_EQ(job.RunOlderStore(path, notes), kOk);
    auto byTitle = ByTitle(notes);
    EXPECT_EQ(byTitle.size(), 6u);
    EXPECT_EQ(byTitle[u"Renamed note with a longer title"].isDeleted, 0);
    EXPECT_EQ(byTitle[u"Note 1 & more"].isDeleted, 0);
    const Listed& three = byTitle[u"Note 3 & more"];
    EXPECT_EQ(three.isDeleted, 1);
    // Both keys of note 3's rows were in the bytes a freed cell loses: no body to join.
    EXPECT_EQ(three.date, LocalDateText(600003000 + kAppleEpochOffset));
    const Listed& five = byTitle[u"Note 5 & more"];
    EXPECT_EQ(five.isDeleted, 1);
    EXPECT_EQ(five.content, u"\nbody 5");  // the live body, by the note's ZBODY, converted
    EXPECT_EQ(five.date, LocalDateText(600005000 + kAppleEpochOffset));
    EXPECT_EQ(job.status().deletion.recovered, 2);
    for (size_t i = 1; i < notes.size(); ++i) EXPECT_GE(notes[i - 1].date, notes[i].date);
  }
}

// A phone that moved to the newer store can keep the older file, its notes all deleted: those
// stay listed beside the newer store's notes instead of being replaced with the list.
TEST(DeletedNotesTest, OlderStoresDeletedNotesStayWhenTheNewerStoreIsRead) {
  TempDir dir;
  const std::string older = dir.File("notes.sqlite");
  const std::string newer = dir.File("NoteStore.sqlite");
  ASSERT_EQ(sample::WriteNotesDb(older, 9, sample::NoteStore::kOlder, Notes(3)), 0);
  testing::ChangeKeepingFreeSpace(older, "DELETE FROM ZNOTE WHERE Z_PK = 2;");
  sample::NotesData live;
  sample::Note note;
  note.rowid = 1;
  note.title = "Newer store note";
  note.body = "<div>newer</div>";
  note.snippet = "newer";
  note.created = 700000000.0;
  live.notes.push_back(note);
  ASSERT_EQ(sample::WriteNotesDb(newer, 15, sample::NoteStore::kNewer, live), 0);

  struct Case {
    const char* name;
    bool olderHasLive;  // notes 1 and 3 stay live in the older store
  };
  for (const Case& c : {Case{"older store all deleted", false}, Case{"live older notes", true}}) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string("copy-") + (c.olderHasLive ? "1" : "0"));
    std::filesystem::copy_file(older, path);
    if (!c.olderHasLive) {
      testing::ChangeKeepingFreeSpace(path, "DELETE FROM ZNOTE WHERE Z_PK IN (1, 3);");
    }
    NoteExtractor job;
    job.SetCarveSource({path, {}});
    NoteList notes;
    ASSERT_EQ(job.RunOlderStore(path, notes), kOk);
    job.SetCarveSource({newer, {}});
    ASSERT_EQ(job.RunNewerStoreAfterOlder(newer, notes), kOk);
    auto byTitle = ByTitle(notes);
    // The newer store replaces the list: the older store's live notes go, its deleted stay.
    EXPECT_EQ(byTitle.count(u"Newer store note"), 1u);
    EXPECT_EQ(byTitle.count(u"Note 2 & more"), 1u);
    EXPECT_EQ(byTitle[u"Note 2 & more"].isDeleted, 1);
    EXPECT_EQ(byTitle.count(u"Note 1 & more"), c.olderHasLive ? 0u : 1u);
    for (size_t i = 1; i < notes.size(); ++i) EXPECT_GE(notes[i - 1].date, notes[i].date);
  }
}

TEST(DeletedNotesTest, NewerStoreListsDeletedNotesWithTheirFullTexts) {
  using testing::Gzip;
  using testing::NoteData;
  for (int generation : {12, 15, 17}) {
    SCOPED_TRACE(generation);
    TempDir dir;
    const std::string path = dir.File("NoteStore.sqlite");
    // The builder numbers notes after the account (1) and the folder (2): Z_PK n + 2, and
    // their data rows n.
    ASSERT_EQ(sample::WriteNotesDb(path, generation, sample::NoteStore::kNewer, Notes(5)), 0);
    testing::ChangeKeepingFreeSpace(
        path, "UPDATE ZICNOTEDATA SET ZDATA = x'" + Hex(Gzip(NoteData("Full text of note two"))) +
                  "' WHERE Z_PK = 2; UPDATE ZICCLOUDSYNCINGOBJECT SET ZISPASSWORDPROTECTED = 1 "
                  "WHERE Z_PK = 5;");
    // In the log: the pages as they were (an account change rewrites them), note 4 renamed
    // (its older image is no deleted note), then notes 2 and 3 deleted, and the data table
    // emptied at once (its page keeps the rows whole).
    testing::ChangeWithLog(path,
                           {"UPDATE ZICCLOUDSYNCINGOBJECT SET Z_OPT = 2 WHERE Z_PK = 1;",
                            "UPDATE ZICCLOUDSYNCINGOBJECT SET ZTITLE1 = 'Renamed, title longer' "
                            "WHERE Z_PK = 6;",
                            "DELETE FROM ZICCLOUDSYNCINGOBJECT WHERE Z_PK IN (4, 5);"
                            "DELETE FROM ZICNOTEDATA;"});
    struct Expected {
      const char16_t* title;
      int32_t isDeleted;
      const char16_t* content;
    };
    const Expected kExpected[] = {
        {u"Note 1 & more", 0, nullptr},        {u"Note 2 & more", 1, u"Full text of note two"},
        {u"Note 3 & more", 1, u"Locked note"}, {u"Renamed, title longer", 0, nullptr},
        {u"Note 5 & more", 0, nullptr},
    };
    NoteExtractor job;
    job.SetCarveSource({path, path + "-wal"});
    NoteList notes;
    ASSERT_EQ(job.RunNewerStore(path, notes), kOk);
    auto byTitle = ByTitle(notes);
    EXPECT_EQ(byTitle.size(), std::size(kExpected));
    for (const Expected& e : kExpected) {
      SCOPED_TRACE(Utf16ToUtf8(e.title));
      ASSERT_EQ(byTitle.count(e.title), 1u);
      EXPECT_EQ(byTitle[e.title].isDeleted, e.isDeleted);
      if (e.content != nullptr) {
        EXPECT_EQ(byTitle[e.title].content, e.content);
      }
    }
    EXPECT_EQ(byTitle[u"Note 2 & more"].date, UtcDateText(600002000 + kAppleEpochOffset));
    EXPECT_EQ(job.status().deletion.recovered, 2);
    EXPECT_TRUE(job.status().deletion.examined);
  }
}

TEST(DeletedNotesTest, RecentlyDeletedNotesAreListedOnlyWhenDeletedRecordsAreWanted) {
  for (int generation : {12, 15, 17}) {
    SCOPED_TRACE(generation);
    TempDir dir;
    const std::string path = dir.File("NoteStore.sqlite");
    ASSERT_EQ(sample::WriteNotesDb(path, generation, sample::NoteStore::kNewer, Notes(4)), 0);
    // The phone's "Recently Deleted" folder with note 2 in it; note 3 marked for deletion;
    // note 4 in an ordinary folder of another type.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, Z_OPT, ZTITLE2, "
                           "ZFOLDERTYPE) VALUES (50, 14, 1, 'Recently Deleted', 1), "
                           "(51, 14, 1, 'Smart', 3);"
                           "UPDATE ZICCLOUDSYNCINGOBJECT SET ZFOLDER = 50 WHERE Z_PK = 4;"
                           "UPDATE ZICCLOUDSYNCINGOBJECT SET ZMARKEDFORDELETION = 1 WHERE Z_PK = 5;"
                           "UPDATE ZICCLOUDSYNCINGOBJECT SET ZFOLDER = 51 WHERE Z_PK = 6;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    for (bool recover : {true, false}) {
      SCOPED_TRACE(recover);
      NoteExtractor job;
      if (recover) job.SetCarveSource({path, {}});
      NoteList notes;
      ASSERT_EQ(job.RunNewerStore(path, notes), kOk);
      auto byTitle = ByTitle(notes);
      // Without recovery a run lists no deleted record: the two are left out.
      EXPECT_EQ(byTitle.size(), recover ? 4u : 2u);
      EXPECT_EQ(byTitle[u"Note 1 & more"].isDeleted, 0);
      EXPECT_EQ(byTitle[u"Note 4 & more"].isDeleted, 0);
      EXPECT_EQ(byTitle.count(u"Note 2 & more"), recover ? 1u : 0u);
      EXPECT_EQ(byTitle.count(u"Note 3 & more"), recover ? 1u : 0u);
      if (recover) {
        EXPECT_EQ(byTitle[u"Note 2 & more"].isDeleted, 1);
        EXPECT_EQ(byTitle[u"Note 3 & more"].isDeleted, 1);
        EXPECT_EQ(byTitle[u"Note 2 & more"].content, u"snippet 2 <");
      }
      EXPECT_EQ(job.status().deletion.recovered, recover ? 2 : 0);
    }
  }
}

TEST(DeletedNotesTest, RealStoreKeepsItsLiveNotesUnmarked) {
  REQUIRE_FIXTURE(path, "ios15-notes/NoteStore.sqlite");
  NoteList live;
  ASSERT_EQ(NoteExtractor().RunNewerStore(path, live), kOk);
  NoteExtractor job;
  job.SetCarveSource({path, {}});
  NoteList notes;
  ASSERT_EQ(job.RunNewerStore(path, notes), kOk);
  EXPECT_TRUE(job.status().deletion.examined);
  // Its "Recently Deleted" folder is empty, and what the carver finds there is no note.
  ASSERT_EQ(notes.size(), live.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].title, live[i].title);
    EXPECT_EQ(notes[i].content, live[i].content);
    EXPECT_EQ(notes[i].isDeleted, 0);
  }
}

}  // namespace
}  // namespace salvora
