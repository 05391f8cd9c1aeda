// Why a category of a scan holds what it holds, so that an empty category can say why it is
// empty instead of showing a silent zero.
//
//   state        when                                              detail
//   ok           read without a failure (it may still hold none)   empty
//   absent       the source lacks the category's database, or no   AbsentDetail(category)
//                file of the category was found
//   unreadable   the database cannot be opened, is not a database  SQLite's message ("file is
//                or is damaged                                     not a database", ...)
//   unsupported  the database is there but its layout is one our   SQLite's message ("no such
//                queries do not know (a missing table or column)   table: handle", ...)
//
// The engines fill the states of the database categories (Messages, Contacts, CallHistory,
// Notes, WhatsApp) as they read them; the file categories are "ok" or "absent" (see the scan
// session). `detail` is English UTF-8 text that is shown as it is, never used as a format.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/category_id.h"

namespace salvora {

enum class CategoryState : int32_t { kOk = 0, kAbsent, kUnreadable, kUnsupported };

// What the recovery of deleted records found in a database category's database, so that a
// category can say honestly what could not be recovered ("at least 31 deleted messages; their
// content was overwritten") instead of a silent zero.
struct DeletionReport {
  bool examined = false;        // the database was read page by page for deleted records
  int64_t recovered = 0;        // deleted records the category lists (carved, or kept by the
                                // phone in a "Recently Deleted" place)
  int64_t freeListPages = 0;    // free-list pages of the database file
  bool freeSpaceZeroed = false;  // its free space holds nothing but zeros: no deleted bytes
  // Messages only: rows that were deleted and whose content is gone (gaps between the message
  // table's rowids up to its sqlite_sequence value, and the rows of deleted_messages where
  // that table exists), less those recovered. A lower bound.
  int64_t contentGone = 0;

  friend bool operator==(const DeletionReport&, const DeletionReport&) = default;
};

struct CategoryStatus {
  CategoryState state = CategoryState::kOk;
  std::string detail;  // empty for kOk
  DeletionReport deletion;  // examined is false when the recovery did not run

  [[nodiscard]] bool ok() const { return state == CategoryState::kOk; }
  friend bool operator==(const CategoryStatus&, const CategoryStatus&) = default;
};

// One status per category, indexed by the category's value (index 0 is unused).
using CategoryStatuses = std::array<CategoryStatus, 12>;

// The state as written in JSON and in the command line's text: "ok", "absent", "unreadable",
// "unsupported".
[[nodiscard]] constexpr std::string_view CategoryStateName(CategoryState state) {
  switch (state) {
    case CategoryState::kOk:
      return "ok";
    case CategoryState::kAbsent:
      return "absent";
    case CategoryState::kUnreadable:
      return "unreadable";
    case CategoryState::kUnsupported:
      return "unsupported";
  }
  return "ok";
}

// What an absent category lacks, as a phrase: "no messages database in this backup". Empty for
// a value that is no category.
[[nodiscard]] constexpr std::string_view AbsentDetail(CategoryId id) {
  switch (id) {
    case CategoryId::CameraRoll:
      return "no camera roll files in this backup";
    case CategoryId::PhotoStream:
      return "no photo stream files in this backup";
    case CategoryId::AppPhotos:
      return "no app pictures in this backup";
    case CategoryId::AppVideos:
      return "no app videos or sounds in this backup";
    case CategoryId::Messages:
      return "no messages database in this backup";
    case CategoryId::MessageAttachments:
      return "no message attachments in this backup";
    case CategoryId::Contacts:
      return "no address book in this backup";
    case CategoryId::CallHistory:
      return "no call history database in this backup";
    case CategoryId::Notes:
      return "no notes database in this backup";
    case CategoryId::WhatsApp:
      return "no WhatsApp database in this backup";
    case CategoryId::WhatsAppAttachments:
      return "no WhatsApp attachments in this backup";
  }
  return {};
}

[[nodiscard]] inline CategoryStatus AbsentStatus(CategoryId id) {
  return {CategoryState::kAbsent, std::string(AbsentDetail(id))};
}

// Whether the category lists files found by walking the manifest (rather than rows of a
// database): these are "ok" when they hold files and "absent" otherwise.
[[nodiscard]] constexpr bool IsFileCategory(CategoryId id) {
  switch (id) {
    case CategoryId::CameraRoll:
    case CategoryId::PhotoStream:
    case CategoryId::AppPhotos:
    case CategoryId::AppVideos:
    case CategoryId::MessageAttachments:
    case CategoryId::WhatsAppAttachments:
      return true;
    default:
      return false;
  }
}

}  // namespace salvora
