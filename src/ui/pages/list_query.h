// The rows the data list shows for one category: which records the deleted-only filter, the
// search text and the date range hide, and the order of the rest (a clicked column header).
//
// BuildListView only reads the scan's containers of one finished category, so it may run on
// a thread of its own while the window goes on; `cancelled` lets the caller end it early
// when its answer is no longer wanted.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scan/scan_results.h"
#include "ui/pages/list_columns.h"

namespace salvora::ui {

// What hides records of a category. Each category keeps its own.
struct ListFilter {
  bool deletedOnly = false;  // database categories: only records with the deleted mark
  QString search;            // typed text; matched without regard to case
  // The date range, "YYYY-MM-DD" inclusive; empty for an open end. Categories with dates only.
  QString dateFrom;
  QString dateTo;
  // The date-range preset on show (the page's choice box); the range above is what counts.
  int datePreset = 0;
  // True when nothing is hidden by this filter for `category`.
  [[nodiscard]] bool IsEmpty(CategoryId category) const;
};

// The clicked column and its direction; column -1 keeps the container's order.
struct ListSort {
  int column = -1;
  bool descending = false;
};

struct ListView {
  // One flag per record of the category, in the statistics' order of its records (for an app
  // category the files of every app, app after app in map order): 1 when the record is
  // hidden.
  std::vector<uint8_t> hidden;
  // The rows of the list: record indices of the container, the file indices of the app on
  // show, or the indices of the apps that have a visible file (the app level), sorted.
  std::vector<uint32_t> rows;
  bool cancelled = false;
};

// Computes the view of `source` under `filter` and `sort`. Reads only the category's
// containers. Returns early, with `cancelled` set, when `cancelled()` answers true.
[[nodiscard]] ListView BuildListView(const ScanResults& results, const ListSource& source,
                                     const ListFilter& filter, const ListSort& sort,
                                     const std::function<bool()>& cancelled = {});

// The number of records BuildListView weighs for `source` (every record of the category):
// the page computes small lists at once and large ones off the window's thread.
[[nodiscard]] size_t CategoryRecordCount(const ScanResults& results, CategoryId category);

// Case-insensitive containment with a needle folded by FoldForSearch (simple case folding
// per UTF-16 code unit).
[[nodiscard]] std::u16string FoldForSearch(const QString& text);
[[nodiscard]] bool ContainsFolded(std::u16string_view haystack, std::u16string_view foldedNeedle);

}  // namespace salvora::ui
