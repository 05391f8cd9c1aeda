// What the data list shows for each category: its columns, the text of each cell and the
// value a column sorts by. Everything here only reads the scan's containers, so the list's
// background filter may call it on another thread.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/category_id.h"
#include "core/records.h"
#include "scan/scan_results.h"

namespace salvora::ui {

// Which rows the list shows: the records of a category, or for App Photos / App Videos
// either one row per app (the app level) or the files of one app (the file level).
struct ListSource {
  CategoryId category{};
  bool appLevel = true;  // app categories only
  std::u16string app;    // the app of the file level
  friend bool operator==(const ListSource&, const ListSource&) = default;
};

// True for App Photos and App Videos.
[[nodiscard]] bool IsAppCategory(CategoryId category);
// True for the categories read from databases (Messages, Contacts, Call History, Notes,
// WhatsApp): they have the deleted mark, the deleted-only filter and the print button.
[[nodiscard]] bool IsDatabaseCategory(CategoryId category);
// True when the category's records carry a date (the date range applies).
[[nodiscard]] bool HasDates(CategoryId category);

// The apps of an app map in map order (pointers into the map, valid while it is unchanged).
using AppEntry = const std::pair<const std::u16string, AppFileList>*;
[[nodiscard]] std::vector<AppEntry> AppEntries(const AppFileMap& apps);
// The app map of an app category; nullptr for other categories.
[[nodiscard]] const AppFileMap* AppMapOf(const ScanResults& results, CategoryId category);

// The number of records of the rows `source` lists (apps at the app level).
[[nodiscard]] size_t SourceRowCount(const ScanResults& results, const ListSource& source);

// The columns of `source`: their header texts and their starting widths in device-independent
// pixels (0: the column takes the rest of the list's width).
[[nodiscard]] int ColumnCount(const ListSource& source);
[[nodiscard]] QString ColumnHeader(const ListSource& source, int column);
[[nodiscard]] int ColumnWidth(const ListSource& source, int column);

// The text of one cell. `row` is the record's index in its container (for the file level the
// index in the app's list; for the app level the app's index in the map). Empty for a
// column or row out of range.
[[nodiscard]] QString CellText(const ScanResults& results, const ListSource& source, size_t row,
                               int column);

// What a column sorts by: a number (sizes, durations, the deleted mark) or a text compared
// with the program's text comparison (CompareNoCase).
struct SortValue {
  bool numeric = false;
  int64_t number = 0;
  std::u16string_view text;
};
[[nodiscard]] SortValue SortValueOf(const ScanResults& results, const ListSource& source,
                                    size_t row, int column);

// The deleted mark of a row (false for files and apps).
[[nodiscard]] bool RowIsDeleted(const ScanResults& results, const ListSource& source, size_t row);

// The call list's three display texts: status, duration (or "Missed" / "Canceled") and the
// deleted text.
[[nodiscard]] QString CallStatusText(const CallRecord& call);
[[nodiscard]] QString CallDurationText(const CallRecord& call);
[[nodiscard]] QString DeletedText(int32_t isDeleted);

// True when the lower-case extension of `name` is in the video list (the video icon).
[[nodiscard]] bool IsVideoName(std::u16string_view name);

}  // namespace salvora::ui
