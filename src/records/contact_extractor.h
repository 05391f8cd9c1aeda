// The contacts category: one ContactRecord per address-book person that has a phone number.
//
// The address book is read through its full-text-search content table,
// ABPersonFullTextSearch_content, whose column names carry their position and so differ
// between address-book generations:
//
//   role          first layout (iOS 15+)   second layout (iOS 7 to 9)
//   first name    c0First                  c0First
//   last name     c1Last                   c1Last
//   organization  c6Organization           c6Organization
//   phone         c16Phone                 c15Phone
//   e-mail        c17Email                 c16Email
//   home page     c20URL                   c19URL
//
// (The full-text table itself needs a tokenizer that exists only on the phone; its _content
// table is a plain table and reads anywhere.) The phone column holds the person's numbers as
// stored, several spellings separated by blanks, and is never split.
//
// Deleted people: with a carve source set (SetCarveSource), Run also lists the people deleted
// from the address book that the source's file and log still hold (records/deleted_contacts.h),
// with isDeleted 1, sorted in with the live people and named by the same rules; status()'s
// deletion report says what was examined and found. Without one, every person has isDeleted 0.
#pragma once

#include <string>
#include <utility>

#include "core/category_status.h"
#include "core/progress.h"
#include "core/records.h"
#include "records/carve_source.h"
#include "records/sqlite_db.h"

namespace salvora {

class ContactExtractor {
 public:
  static constexpr const char* kFirstLayoutSql =
      "select c0First, c1Last,c6Organization,c16Phone,c17Email,c20URL,docid from "
      "ABPersonFullTextSearch_content;";
  static constexpr const char* kSecondLayoutSql =
      "select c0First, c1Last,c6Organization,c15Phone,c16Email,c19URL,docid from "
      "ABPersonFullTextSearch_content;";

  // `progress` is the engine's progress state; this job reports nothing itself (the engine
  // reports after the call), but while a statement runs it asks the callback whether to stop
  // (SqliteDb::WatchStop): a non-zero answer ends the reading, the people read so far replace
  // `contacts`, and the answer is the result.
  explicit ContactExtractor(const ProgressState& progress = {}) : progress_(progress) {}

  // Reads the address book at `addressBookPath` (UTF-8) and replaces `contacts` with its
  // people that have a phone, and the deleted ones when a carve source is set, sorted by name
  // (A to Z folded, then code units; equal names in address-book order, live before deleted).
  // A person without first and last name is named "No Name". The deleted people are read
  // after the live ones unless a stop ended the reading; a failure of their recovery changes
  // neither the live people nor the result.
  // Returns 0; 1006 when the first layout's SQL text failed (whatever the second layout did;
  // both failing leaves `contacts` empty); SQLite's open code when the file cannot be opened,
  // and then `contacts` is left as it was.
  [[nodiscard]] int Run(const std::string& addressBookPath, ContactList& contacts);

  // Appends the people that have a phone to `rows`, in address-book row order, over an open
  // connection: the first layout's SQL text, and the second one only when the first fails.
  // `name` is first and last name joined by one blank (either alone as it is); it stays empty
  // without both. Returns 0, or 1006 when the first layout failed. `status`, when given,
  // receives the failure of the second layout when both fail (records/sql_status.h), else ok.
  [[nodiscard]] static int ReadRows(SqliteDb& addressBook, ContactList& rows,
                                    CategoryStatus* status = nullptr);

  // Why the last Run's contacts are what they are: the failure of the open, or of both
  // layouts; ok otherwise, also after a stop. `deletion` reports the recovery of deleted
  // people (examined stays false without a carve source or when its file does not open).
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
