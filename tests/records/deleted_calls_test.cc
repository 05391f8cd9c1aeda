// Deleted calls: calls deleted from either call-history store come back marked, mapped and
// named like live calls.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/date_text.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "deletion_test_env.h"
#include "records/call_history_extractor.h"
#include "records_test_env.h"
#include "support/sample_databases.h"

namespace salvora {
namespace {

using testing::TempDir;

// Base Unix time in seconds; every sample call's date is an offset from it, so the dates compare
// the same way the offsets do.
constexpr int64_t kT = 1650000000;

// Rows 1 to 6 stay live and are dated kT+100 to kT+600. Rows 7 to 9 are the ones the tests delete,
// dated kT+30 to kT+50, so in a list sorted by date they come before every live call.
sample::CallHistoryData Calls() {
  auto call = [](int64_t rowid, sample::OptText address, int64_t when, double duration,
                 bool answered) {
    sample::Call c;
    c.rowid = rowid;
    c.address = std::move(address);
    c.unix_date = when;
    c.duration = duration;
    c.answered = answered;
    return c;
  };
  sample::CallHistoryData data;
  for (int64_t i = 1; i <= 6; ++i) {
    data.calls.push_back(call(i, "+1555020000" + std::to_string(i), kT + i * 100, 7, false));
  }
  data.calls.push_back(call(7, "+15550100001", kT + 30, 61.7, true));  // deleted, named
  data.calls.push_back(call(8, std::nullopt, kT + 40, 1, true));       // deleted, no address
  data.calls.push_back(call(9, "5555", kT + 50, 0, false));            // deleted, too short to name
  return data;
}

// What a recovered call must read as: `when` is Unix seconds and is compared through UtcDateText.
// An empty `name` means no contact matched.
struct Expected {
  const char16_t* address;
  int64_t when;
  int32_t duration;
  int32_t answered;
  const char16_t* name;
};

TEST(DeletedCallsTest, DeletedCallsComeBackMarkedNamedAndSortedWithTheLiveOnes) {
  struct Case {
    int generation;
    sample::CallStore store;
    const char* table;
    const char* changeLive;  // an update that leaves an older image of a live call behind
    size_t live;             // live calls listed (the older store lists none)
  };
  // Generations 17 and 9 share the current table layout, and generation 9 also has the older one.
  // Each case updates call 2 and deletes rows 7 to 9 in one change.
  const Case kCases[] = {
      {17, sample::CallStore::kCurrent, "ZCALLRECORD",
       "UPDATE ZCALLRECORD SET ZDURATION = 1234.5, ZANSWERED = 1 WHERE Z_PK = 2;", 6},
      {9, sample::CallStore::kCurrent, "ZCALLRECORD",
       "UPDATE ZCALLRECORD SET ZDURATION = 1234.5, ZANSWERED = 1 WHERE Z_PK = 2;", 6},
      {9, sample::CallStore::kOlder, "call",
       "UPDATE call SET duration = 1234, answered = 1 WHERE ROWID = 2;", 0},
  };
  // Call 7's duration of 61.7 comes back as 61 in the int32 field. Call 8 is absent because it has
  // no address, and "5555" matches no contact, so its name is empty.
  const Expected kDeleted[] = {
      {u"+15550100001", kT + 30, 61, 1, u"Ann Lee"},
      {u"5555", kT + 50, 0, 0, u""},
  };
  sample::AddressBookData book;
  // One person carrying every spelling of call 7's number, so only call 7 can be named.
  book.people = {{1, "Ann", "Lee", {}, sample::PhoneSpellings("+15550100001")}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.table + std::to_string(c.generation));
    TempDir dir;
    const std::string path = dir.File("calls.db");
    ASSERT_EQ(sample::WriteCallHistoryDb(path, c.generation, c.store, Calls()), 0);
    ASSERT_EQ(sample::WriteAddressBookDb(dir.File("ab.db"), 15,
                                         sample::AddressBookLayout::kC16Phone, book),
              0);
    // The update runs before the delete, so the stale image of call 2 lies in the file alongside
    // the deleted rows. The test checks that it is not counted as a deleted call.
    testing::ChangeKeepingFreeSpace(
        path, std::string(c.changeLive) + "DELETE FROM " + c.table + " WHERE rowid >= 7;");
    CallHistoryExtractor job;
    // Carving the same file is what turns the deletion scan on. The last test shows nothing is
    // examined without it.
    job.SetCarveSource({path, {}});
    CallList calls;
    ASSERT_EQ(job.Run(path, dir.File("ab.db"), calls), kOk);
    // Exactly the two deleted calls with an address: the older image of call 2 is not one.
    ASSERT_EQ(calls.size(), c.live + std::size(kDeleted));
    // `at` walks kDeleted in order, so the deleted calls must appear in that order within the
    // date-sorted list: kT+30 before kT+50.
    size_t at = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (i > 0) {
        EXPECT_LE(calls[i - 1].date, calls[i].date);  // one list, oldest first
      }
      if (calls[i].isDeleted == 0) continue;
      SCOPED_TRACE(Utf16ToUtf8(calls[i].address));
      ASSERT_LT(at, std::size(kDeleted));
      const Expected& e = kDeleted[at++];
      EXPECT_EQ(calls[i].address, e.address);
      EXPECT_EQ(calls[i].date, UtcDateText(e.when));
      EXPECT_EQ(calls[i].duration, e.duration);
      EXPECT_EQ(calls[i].answered, e.answered);
      EXPECT_EQ(calls[i].contactName, e.name);
    }
    EXPECT_EQ(at, std::size(kDeleted));
    EXPECT_TRUE(job.status().deletion.examined);
    // Two: calls 7 and 9. Neither call 8 nor call 2's older image counts.
    EXPECT_EQ(job.status().deletion.recovered, 2);
  }
}

// The test expects answered 1 for flags 4 (bit 0 clear) and 0 for flags 5 (bit 0 set).
TEST(DeletedCallsTest, TheOldestCallTableGivesTheDirectionFromItsFlags) {
  // iOS 4 keeps no answer, only flags whose bit 0 is set for an outgoing call.
  TempDir dir;
  const std::string path = dir.File("call_history.db");
  testing::WriteRawDb(path,
                      "CREATE TABLE call (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT, "
                      "date INTEGER, duration INTEGER, flags INTEGER, id INTEGER, name TEXT, "
                      "country_code TEXT);"
                      "INSERT INTO call VALUES (1, '+15550100001', 1300000000, 42, 4, -1, NULL, "
                      "'us'), (2, '+15550100002', 1300000100, 7, 5, -1, NULL, 'us'), "
                      "(3, '+15550100003', 1300000200, 9, 4, -1, NULL, 'us');");
  // Row 3 stays live but is never listed, since the extractor's live path reads ZCALLRECORD. So
  // the output holds only rows 1 and 2, in date order.
  testing::ChangeKeepingFreeSpace(path, "DELETE FROM call WHERE ROWID IN (1, 2);");
  CallHistoryExtractor job;
  job.SetCarveSource({path, {}});
  CallList calls;
  (void)job.Run(path, dir.File("none.db"), calls);  // no ZCALLRECORD: no live calls
  const Expected kExpected[] = {
      {u"+15550100001", 1300000000, 42, 1, u""},
      {u"+15550100002", 1300000100, 7, 0, u""},
  };
  ASSERT_EQ(calls.size(), std::size(kExpected));
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].isDeleted, 1);
    EXPECT_EQ(calls[i].address, kExpected[i].address);
    EXPECT_EQ(calls[i].date, UtcDateText(kExpected[i].when));
    EXPECT_EQ(calls[i].duration, kExpected[i].duration);
    EXPECT_EQ(calls[i].answered, kExpected[i].answered);
  }
}

TEST(DeletedCallsTest, WithoutACarveSourceNoCallIsMarked) {
  TempDir dir;
  const std::string path = dir.File("calls.db");
  ASSERT_EQ(sample::WriteCallHistoryDb(path, 17, sample::CallStore::kCurrent, Calls()), 0);
  testing::ChangeKeepingFreeSpace(path, "DELETE FROM ZCALLRECORD WHERE Z_PK >= 7;");
  CallHistoryExtractor job;
  CallList calls;
  // The missing address book yields SQLITE_CANTOPEN, yet the six live calls are still listed, and
  // none of them is marked.
  ASSERT_EQ(job.Run(path, dir.File("none.db"), calls), SQLITE_CANTOPEN);
  EXPECT_EQ(calls.size(), 6u);
  for (const CallRecord& call : calls) EXPECT_EQ(call.isDeleted, 0);
  EXPECT_FALSE(job.status().deletion.examined);
}

}  // namespace
}  // namespace salvora
