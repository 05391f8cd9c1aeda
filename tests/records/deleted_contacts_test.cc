// Deleted contacts: people deleted from an address book come back marked, with what survives.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/result_codes.h"
#include "core/text.h"
#include "deletion_test_env.h"
#include "records/contact_extractor.h"
#include "records_test_env.h"
#include "support/sample_databases.h"

namespace salvora {
namespace {

using sample::AddressBookLayout;
using testing::TempDir;

// Person n: "First<n> Last<n>", number +1555010<n as 4 digits>, e-mail p<n>@x.org. The
// full-text row keeps every spelling of the number, ABMultiValue the number alone, so a
// listed phone tells which of the two a deleted person was read from.
std::string Number(int n) {
  std::string digits = std::to_string(n);
  return "+1555010" + std::string(4 - digits.size(), '0') + digits;
}

sample::AddressBookData Book(int count) {
  sample::AddressBookData book;
  for (int n = 1; n <= count; ++n) {
    sample::Person p;
    p.rowid = n;
    p.first = "First" + std::to_string(n);
    p.last = "Last" + std::to_string(n);
    p.organization = "Org" + std::to_string(n);
    p.phones = {Number(n)};
    p.phone_text = sample::PhoneSpellings(Number(n));
    p.email = "p" + std::to_string(n) + "@x.org";
    book.people.push_back(std::move(p));
  }
  return book;
}

std::string DeletePeople(const std::string& which) {
  return "DELETE FROM ABPerson WHERE ROWID " + which +
         ";DELETE FROM ABMultiValue WHERE record_id " + which +
         ";DELETE FROM ABPersonFullTextSearch_content WHERE docid " + which + ";";
}

// Person n as listed: its number from its values (`fromValues`) or from its full-text row.
void ExpectPerson(const ContactRecord& contact, bool fromValues) {
  const std::string name = Utf16ToUtf8(contact.name);
  SCOPED_TRACE(name);
  ASSERT_EQ(name.rfind("First", 0), 0u);
  const int n = std::stoi(name.substr(5));
  EXPECT_EQ(name, "First" + std::to_string(n) + " Last" + std::to_string(n));
  EXPECT_EQ(contact.organization, Utf8ToUtf16("Org" + std::to_string(n)));
  EXPECT_EQ(contact.phone, Utf8ToUtf16(fromValues ? Number(n) : sample::PhoneSpellings(Number(n))));
  EXPECT_EQ(contact.email, Utf8ToUtf16("p" + std::to_string(n) + "@x.org"));
}

TEST(DeletedContactsTest, DeletedPeopleComeBackMarkedAndLivePeopleStayLive) {
  struct Case {
    int generation;
    AddressBookLayout layout;
  };
  constexpr Case kCases[] = {{17, AddressBookLayout::kC16Phone},
                             {15, AddressBookLayout::kC16Phone},
                             {9, AddressBookLayout::kC15Phone}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.generation);
    TempDir dir;
    const std::string path = dir.File("AddressBook.sqlitedb");
    ASSERT_EQ(sample::WriteAddressBookDb(path, c.generation, c.layout, Book(12)), 0);
    // Two people deleted; one renamed, which leaves the older image of its rows behind.
    testing::ChangeKeepingFreeSpace(
        path, DeletePeople("IN (3, 7)") +
                  "UPDATE ABPerson SET First = 'Renamed person' WHERE ROWID = 5;"
                  "UPDATE ABPersonFullTextSearch_content SET c0First = 'Renamed person' "
                  "WHERE docid = 5;");
    ContactExtractor job;
    job.SetCarveSource({path, {}});
    ContactList contacts;
    (void)job.Run(path, contacts);
    std::map<std::string, int32_t> listed;
    for (const ContactRecord& contact : contacts) {
      listed[Utf16ToUtf8(contact.name)] = contact.isDeleted;
      if (contact.isDeleted != 0) ExpectPerson(contact, false);
    }
    EXPECT_EQ(listed.size(), 12u);
    EXPECT_EQ(listed["First3 Last3"], 1);
    EXPECT_EQ(listed["First7 Last7"], 1);
    EXPECT_EQ(listed["Renamed person Last5"], 0);
    EXPECT_EQ(listed.count("First5 Last5"), 0u);  // the older image is no deleted person
    const DeletionReport& report = job.status().deletion;
    EXPECT_TRUE(report.examined);
    EXPECT_EQ(report.recovered, 2);
    EXPECT_FALSE(report.freeSpaceZeroed);
  }
}

TEST(DeletedContactsTest, PeopleWhoseRowidSurvivesTakeTheirNumbersFromTheirValues) {
  // A table emptied at once gives its pages back whole: the cells keep their ROWIDs, so each
  // person is joined to its own ABMultiValue rows (and its full-text row is not listed again).
  TempDir dir;
  const std::string path = dir.File("AddressBook.sqlitedb");
  ASSERT_EQ(sample::WriteAddressBookDb(path, 17, AddressBookLayout::kC16Phone, Book(40)), 0);
  testing::ChangeKeepingFreeSpace(path,
                                  "DELETE FROM ABPerson; DELETE FROM ABMultiValue;"
                                  "DELETE FROM ABPersonFullTextSearch_content;");
  ContactExtractor job;
  job.SetCarveSource({path, {}});
  ContactList contacts;
  ASSERT_EQ(job.Run(path, contacts), kOk);
  std::map<std::string, int> seen;
  for (const ContactRecord& contact : contacts) {
    EXPECT_EQ(contact.isDeleted, 1);
    ExpectPerson(contact, true);
    ++seen[Utf16ToUtf8(contact.name)];
  }
  EXPECT_EQ(seen.size(), 40u);
  EXPECT_EQ(contacts.size(), 40u);
}

TEST(DeletedContactsTest, WithoutACarveSourceOrWithWipedFreeSpaceNothingIsMarked) {
  TempDir dir;
  const std::string path = dir.File("AddressBook.sqlitedb");
  ASSERT_EQ(sample::WriteAddressBookDb(path, 17, AddressBookLayout::kC16Phone, Book(6)), 0);
  testing::ChangeKeepingFreeSpace(path, DeletePeople("= 2"));
  {
    ContactExtractor job;
    ContactList contacts;
    ASSERT_EQ(job.Run(path, contacts), kOk);
    EXPECT_EQ(contacts.size(), 5u);
    for (const ContactRecord& contact : contacts) EXPECT_EQ(contact.isDeleted, 0);
    EXPECT_FALSE(job.status().deletion.examined);
  }
  {
    // A carve source that is no database: the live people stay, nothing is examined.
    testing::WriteBytes(dir.File("junk"), std::string(4096, 'x'));
    ContactExtractor job;
    job.SetCarveSource({dir.File("junk"), {}});
    ContactList contacts;
    ASSERT_EQ(job.Run(path, contacts), kOk);
    EXPECT_EQ(contacts.size(), 5u);
    EXPECT_FALSE(job.status().deletion.examined);
  }
  {
    const std::string wiped = dir.File("wiped.sqlitedb");
    ASSERT_EQ(sample::WriteAddressBookDb(wiped, 17, AddressBookLayout::kC16Phone, Book(6)), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(wiped.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, ("PRAGMA secure_delete=ON;" + DeletePeople("= 2")).c_str(), nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ContactExtractor job;
    job.SetCarveSource({wiped, {}});
    ContactList contacts;
    ASSERT_EQ(job.Run(wiped, contacts), kOk);
    EXPECT_EQ(contacts.size(), 5u);
    for (const ContactRecord& contact : contacts) EXPECT_EQ(contact.isDeleted, 0);
    EXPECT_TRUE(job.status().deletion.examined);
    EXPECT_EQ(job.status().deletion.recovered, 0);
  }
}

TEST(DeletedContactsTest, RealAddressBookKeepsItsLivePeopleUnmarked) {
  REQUIRE_FIXTURE(path, "ios15-josh/AddressBook.sqlitedb");
  ContactList live;
  ASSERT_EQ(ContactExtractor().Run(path, live), kOk);
  ContactExtractor job;
  job.SetCarveSource({path, {}});
  ContactList contacts;
  ASSERT_EQ(job.Run(path, contacts), kOk);
  EXPECT_TRUE(job.status().deletion.examined);
  // Nothing deleted survives in it: the list stays the live one, unmarked.
  ASSERT_EQ(contacts.size(), live.size());
  for (size_t i = 0; i < contacts.size(); ++i) {
    EXPECT_EQ(contacts[i].name, live[i].name);
    EXPECT_EQ(contacts[i].phone, live[i].phone);
    EXPECT_EQ(contacts[i].isDeleted, 0);
  }
}

}  // namespace
}  // namespace salvora
