#include "records/deleted_calls.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/date_text.h"
#include "core/result_codes.h"
#include "records/internal/carved_rows.h"

namespace salvora {
namespace {

using internal::CarvedTable;
using internal::IntOf;
using internal::TextOf;

// Where each store keeps a call's parts.
struct CallColumns {
  const char* table;
  const char* uniqueId;  // a column no two calls share, or nullptr
  const char* answered;
  const char* duration;
  const char* address;
  const char* date;
  bool appleSeconds;  // the date counts from 2001 (else from 1970)
  // Where the store lacks `answered`: a column whose bit 0 is set for an outgoing call, or
  // nullptr.
  const char* outgoingFlags;
};

constexpr CallColumns kStores[] = {
    {"ZCALLRECORD", "ZUNIQUE_ID", "ZANSWERED", "ZDURATION", "ZADDRESS", "ZDATE", true, nullptr},
    {"call", nullptr, "answered", "duration", "address", "date", false, "flags"},
};

std::u16string UnixDateText(const SqlValue& value) {
  if (value.kind == SqlValue::Kind::kNull) return {};
  // The live query's conversion of seconds since 2001, shifted back to seconds since 1970.
  SqlValue shifted = value;
  if (value.kind == SqlValue::Kind::kInteger) {
    if (value.integer < INT64_MIN + kAppleEpochOffset) return {};
    shifted.integer = value.integer - kAppleEpochOffset;
  } else if (value.kind == SqlValue::Kind::kReal) {
    shifted.real = value.real - static_cast<double>(kAppleEpochOffset);
  } else {
    return {};  // a date that is no number
  }
  return internal::UtcDateOfAppleSeconds(shifted);
}

}  // namespace

int RecoverDeletedCalls(const CarveSource& source, CallList& calls, DeletionReport& report) {
  SchemaCarver carver;
  int rc = internal::OpenForRecovery(carver, source, report);
  if (rc != 0) return rc;
  const CallColumns* store = nullptr;
  for (const CallColumns& candidate : kStores) {
    if (carver.Find(candidate.table) != nullptr) {
      store = &candidate;
      break;
    }
  }
  if (store == nullptr) return kInvalidParameter;
  CarvedTable table;
  // A call's address and date never change: an edited call's older image keeps them.
  std::vector<CarvedTable::Identity> identities = {{store->address, store->date}};
  if (store->uniqueId != nullptr) identities.push_back({store->uniqueId});
  rc = table.Read(carver, store->table, identities);
  const int answered = table.Column(store->answered);
  const int duration = table.Column(store->duration);
  const int address = table.Column(store->address);
  const int date = table.Column(store->date);
  const int flags = store->outgoingFlags == nullptr ? -1 : table.Column(store->outgoingFlags);
  for (const CarvedRow& row : table.deleted()) {
    CallRecord call;
    call.isDeleted = 1;
    call.address = TextOf(table.Value(row, address));
    if (call.address.empty()) continue;
    if (answered >= 0 || flags < 0) {
      call.answered = IntOf(table.Value(row, answered));
    } else if (table.Value(row, flags).kind == SqlValue::Kind::kInteger) {
      // The oldest call table keeps no answer, only the direction: an incoming call shows as
      // one (non-zero), an outgoing one as zero, as the list draws them.
      call.answered = (table.Value(row, flags).integer & 1) == 0 ? 1 : 0;
    }
    call.duration = IntOf(table.Value(row, duration));
    const SqlValue& when = table.Value(row, date);
    call.date = store->appleSeconds ? internal::UtcDateOfAppleSeconds(when) : UnixDateText(when);
    calls.push_back(std::move(call));
    ++report.recovered;
  }
  return rc;
}

}  // namespace salvora
