#include "records/deleted_contacts.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "records/internal/carved_rows.h"

namespace salvora {
namespace {

using internal::CarvedTable;
using internal::TextOf;

// ABMultiValue.property of the values a contact lists.
constexpr int64_t kPhoneProperty = 3;
constexpr int64_t kEmailProperty = 4;
constexpr int64_t kUrlProperty = 22;

struct PersonValues {
  std::vector<std::u16string> phones;
  std::vector<std::u16string> emails;
  std::vector<std::u16string> urls;
  // What was added, as property and value, so that each distinct value is added once
  // (a set: a hostile file may give one person any number of values).
  std::unordered_set<std::u16string> seen;
};

void AddDistinct(PersonValues& person, int64_t property, std::vector<std::u16string>& values,
                 std::u16string value) {
  if (value.empty()) return;
  if (!person.seen.insert(static_cast<char16_t>(property) + value).second) return;
  values.push_back(std::move(value));
}

std::u16string Joined(const std::vector<std::u16string>& values) {
  std::u16string text;
  for (const std::u16string& value : values) {
    if (!text.empty()) text.push_back(u' ');
    text += value;
  }
  return text;
}

// The listed values of every person, by record_id, from the live and carved value rows.
std::unordered_map<int64_t, PersonValues> ValuesByPerson(const CarvedTable& table) {
  std::unordered_map<int64_t, PersonValues> byPerson;
  const int recordId = table.Column("record_id");
  const int property = table.Column("property");
  const int value = table.Column("value");
  if (recordId < 0 || property < 0 || value < 0) return byPerson;
  std::vector<const CarvedRow*> rows;
  for (const CarvedRow& row : table.live()) rows.push_back(&row);
  for (const CarvedRow& row : table.deleted()) rows.push_back(&row);
  // UID order, as the phone lists a person's values; a row whose UID is lost goes last.
  auto uid = [](const CarvedRow* row) {
    return row->rowid.value_or(std::numeric_limits<int64_t>::max());
  };
  std::stable_sort(rows.begin(), rows.end(),
                   [&uid](const CarvedRow* a, const CarvedRow* b) { return uid(a) < uid(b); });
  for (const CarvedRow* row : rows) {
    const SqlValue& owner = table.Value(*row, recordId);
    const SqlValue& kind = table.Value(*row, property);
    if (owner.kind != SqlValue::Kind::kInteger || kind.kind != SqlValue::Kind::kInteger) continue;
    PersonValues& values = byPerson[owner.integer];
    std::u16string text = TextOf(table.Value(*row, value));
    if (kind.integer == kPhoneProperty) {
      AddDistinct(values, kind.integer, values.phones, std::move(text));
    } else if (kind.integer == kEmailProperty) {
      AddDistinct(values, kind.integer, values.emails, std::move(text));
    } else if (kind.integer == kUrlProperty) {
      AddDistinct(values, kind.integer, values.urls, std::move(text));
    }
  }
  return byPerson;
}

// Where the full-text content table keeps a person's parts; the first layout whose phone
// column the table has is the one (as the live list tries its layouts).
struct ContentLayout {
  const char* phone;
  const char* email;
  const char* url;
};
constexpr ContentLayout kContentLayouts[] = {{"c16Phone", "c17Email", "c20URL"},
                                             {"c15Phone", "c16Email", "c19URL"}};

std::u16string NameOf(std::u16string first, const std::u16string& last) {
  if (!first.empty() && !last.empty()) first.push_back(u' ');
  return first + last;
}

// What makes two readings of one deleted person the same: name and organization.
std::u16string PersonKey(const ContactRecord& contact) {
  return contact.name + u'\0' + contact.organization;
}

}  // namespace

int RecoverDeletedContacts(const CarveSource& source, ContactList& contacts,
                           DeletionReport& report) {
  SchemaCarver carver;
  int rc = internal::OpenForRecovery(carver, source, report);
  if (rc != 0) return rc;
  CarvedTable people;
  rc = people.Read(carver, "ABPerson", {{"guid"}});
  CarvedTable multiValues;
  // Without the value table (or with it damaged) people keep what their rows hold.
  if (!people.deleted().empty()) (void)multiValues.Read(carver, "ABMultiValue", {{"guid"}});
  const std::unordered_map<int64_t, PersonValues> values = ValuesByPerson(multiValues);

  const size_t start = contacts.size();
  std::unordered_set<int64_t> listedIds;
  std::unordered_set<std::u16string> listedPeople;
  const int first = people.Column("First");
  const int last = people.Column("Last");
  const int organization = people.Column("Organization");
  for (const CarvedRow& row : people.deleted()) {
    ContactRecord contact;
    contact.isDeleted = 1;
    if (row.rowid) {
      auto it = values.find(*row.rowid);
      if (it != values.end()) {
        contact.phone = Joined(it->second.phones);
        contact.email = Joined(it->second.emails);
        contact.url = Joined(it->second.urls);
      }
    }
    if (contact.phone.empty()) continue;  // as in the live list: no phone, not listed
    contact.name = NameOf(TextOf(people.Value(row, first)), TextOf(people.Value(row, last)));
    contact.organization = TextOf(people.Value(row, organization));
    listedIds.insert(*row.rowid);
    listedPeople.insert(PersonKey(contact));
    contacts.push_back(std::move(contact));
  }

  // The person's row in the full-text content table (the live list's own source) is deleted
  // with it and holds name, numbers and addresses together: it lists a person whose ROWID
  // (and so the link to its values) did not survive. A row whose docid or name and
  // organization a person listed above holds is that person again.
  CarvedTable content;
  if (content.Read(carver, "ABPersonFullTextSearch_content") == 0 || !content.deleted().empty()) {
    const ContentLayout* layout = nullptr;
    for (const ContentLayout& candidate : kContentLayouts) {
      if (content.Column(candidate.phone) >= 0) {
        layout = &candidate;
        break;
      }
    }
    auto person = [&content](const CarvedRow& row) {
      ContactRecord contact;
      contact.isDeleted = 1;
      contact.name = NameOf(TextOf(content.Value(row, content.Column("c0First"))),
                            TextOf(content.Value(row, content.Column("c1Last"))));
      contact.organization = TextOf(content.Value(row, content.Column("c6Organization")));
      return contact;
    };
    // An older image of a live person's row whose docid was lost still carries the live
    // person's name (numbers changed) or numbers (name changed): it is no deleted person.
    std::unordered_set<std::u16string> livePeople;
    std::unordered_set<std::u16string> livePhones;
    for (const CarvedRow& row : layout == nullptr ? std::vector<CarvedRow>() : content.live()) {
      livePeople.insert(PersonKey(person(row)));
      livePhones.insert(TextOf(content.Value(row, content.Column(layout->phone))));
    }
    for (const CarvedRow& row : layout == nullptr ? std::vector<CarvedRow>() : content.deleted()) {
      ContactRecord contact = person(row);
      contact.phone = TextOf(content.Value(row, content.Column(layout->phone)));
      if (contact.phone.empty()) continue;
      if (row.rowid && listedIds.count(*row.rowid) != 0) continue;
      if (livePeople.count(PersonKey(contact)) != 0 || livePhones.count(contact.phone) != 0) {
        continue;
      }
      if (!listedPeople.insert(PersonKey(contact)).second) continue;
      contact.email = TextOf(content.Value(row, content.Column(layout->email)));
      contact.url = TextOf(content.Value(row, content.Column(layout->url)));
      contacts.push_back(std::move(contact));
    }
  }
  report.recovered += static_cast<int64_t>(contacts.size() - start);
  return rc;
}

}  // namespace salvora
