/*
 * Decides which records of a category the data list shows and in what order. A Matcher is built
 * once per call from the filter and the category. BuildListView walks the category's container, or
 * every app's files, and asks the Matcher about each record. It fills one hidden flag per record
 * and collects the visible row indices, then may stable-sort those rows by the clicked column's
 * SortValue. The search needle is folded once by FoldForSearch, while ContainsFolded folds each
 * haystack code unit as it scans. The cancel callback is polled every kCancelCheckPeriod steps, so
 * a walk running off the window's thread can stop early.
 */
#include "ui/pages/list_query.h"

#include <QChar>

#include <algorithm>
#include <numeric>

#include "core/text.h"
#include "ui/qt_text.h"

namespace salvora::ui {
namespace {

// How often the loops look whether their answer is still wanted.
constexpr size_t kCancelCheckPeriod = 4096;

// ASCII takes a fast path: 'A'..'Z' gain 32, so 'Q' (0x51) becomes 'q' (0x71). Other code units
// use Qt's case folding one code unit at a time, so the two halves of a surrogate pair are passed
// separately.
inline char16_t Fold(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  return static_cast<char16_t>(QChar::toCaseFolded(static_cast<char32_t>(c)));
}

// Drops the filter parts that do not apply to the category before any record is read. The
// deleted-only flag counts only for database categories, and the date bounds only for categories
// with dates, so a date range set elsewhere hides nothing here.
class Matcher {
 public:
  Matcher(const ScanResults& results, const ListFilter& filter, CategoryId category)
      : r_(results),
        category_(category),
        deletedOnly_(filter.deletedOnly && IsDatabaseCategory(category)),
        needle_(FoldForSearch(filter.search.trimmed())),
        from_(HasDates(category) ? ToU16(filter.dateFrom) : std::u16string()),
        to_(HasDates(category) ? ToU16(filter.dateTo) : std::u16string()) {}

  // When false, BuildListView never calls Visible or AppFileVisible and shows every record.
  [[nodiscard]] bool Active() const {
    return deletedOnly_ || !needle_.empty() || !from_.empty() || !to_.empty();
  }

  // With an empty needle ContainsFolded answers true, so every text test passes and only the
  // deleted mark and the date range can hide a record.
  bool Has(std::u16string_view text) const { return ContainsFolded(text, needle_); }

  // Compares the first ten code units as text. This orders correctly for "YYYY-MM-DD" because its
  // fields have fixed widths, most significant first. A date with a time after the day is cut to
  // its day, so a record on the upper bound's day still passes. An empty date is below any set
  // lower bound, so it is hidden when a lower bound is set.
  bool InRange(std::u16string_view date) const {
    std::u16string_view day = date.substr(0, 10);
    if (!from_.empty() && day < std::u16string_view(from_)) return false;
    if (!to_.empty() && day > std::u16string_view(to_)) return false;
    return true;
  }
  bool Dated() const { return !from_.empty() || !to_.empty(); }

  // Whether record `i` of a list category stays visible.
  bool Visible(size_t i) const {
    // `i` must be below the size of the category's container (SourceRowCount gives the bound). The
    // deleted mark is tested first, then the date, then the text.
    switch (category_) {
      case CategoryId::Messages: {
        const MessageRecord& m = r_.messageRows[i];
        if (deletedOnly_ && m.isDeleted == 0) return false;
        // The row's contact name or address counts as a name match. ConversationMatches then looks
        // up the messages by handleId for their dates and texts.
        return ConversationMatches(m.handleId, r_.messages, Has(m.contactName) || Has(m.address));
      }
      case CategoryId::WhatsApp: {
        const ChatRecord& c = r_.whatsAppRows[i];
        if (deletedOnly_ && c.isDeleted == 0) return false;
        const bool named = Has(c.chatName) || Has(c.memberNames) || Has(c.memberJids) ||
                           Has(c.senderName) || Has(c.pushName);
        return ConversationMatches(c.chatId, r_.whatsApp, named);
      }
      case CategoryId::Contacts: {
        const ContactRecord& c = r_.contacts[i];
        if (deletedOnly_ && c.isDeleted == 0) return false;
        return Has(c.name) || Has(c.organization) || Has(c.phone) || Has(c.email) || Has(c.url);
      }
      case CategoryId::CallHistory: {
        const CallRecord& c = r_.calls[i];
        if (deletedOnly_ && c.isDeleted == 0) return false;
        return InRange(c.date) && (Has(c.contactName) || Has(c.address));
      }
      case CategoryId::Notes: {
        const NoteRecord& n = r_.notes[i];
        if (deletedOnly_ && n.isDeleted == 0) return false;
        return InRange(n.date) && (Has(n.title) || Has(n.content));
      }
      // File categories are searched by name only; the deleted mark and the date range do not
      // apply to them.
      case CategoryId::CameraRoll:
        return Has(r_.cameraRoll[i].name);
      case CategoryId::PhotoStream:
        return Has(r_.photoStream[i].name);
      case CategoryId::MessageAttachments:
        return Has(r_.messageAttachments[i].name);
      case CategoryId::WhatsAppAttachments:
        return Has(r_.whatsAppAttachments[i].name);
      default:
        return true;
    }
  }

  // Matches the app's name too, so typing an app's name keeps all its files.
  bool AppFileVisible(const AppFileRecord& f) const { return Has(f.fileName) || Has(f.appName); }

 private:
  // A conversation stays when its names match or any of its messages matches the text, and
  // when any of its messages falls in the date range.
  template <class Map>
  bool ConversationMatches(int32_t key, const Map& map, bool named) const {
    // Looked up once for both passes. With a date range set, a key missing from the map hides the
    // row, since no message can fall in the range.
    auto it = map.find(key);
    if (Dated()) {
      bool inRange = false;
      if (it != map.end()) {
        for (const auto& message : it->second) {
          if (InRange(message.date)) {
            inRange = true;
            break;
          }
        }
      }
      if (!inRange) return false;
    }
    // A name match or an empty search ends the test before any message text is scanned.
    if (named || needle_.empty()) return true;
    if (it == map.end()) return false;
    for (const auto& message : it->second) {
      if (Has(message.text)) return true;
    }
    return false;
  }

  const ScanResults& r_;
  CategoryId category_;
  bool deletedOnly_;
  std::u16string needle_;
  std::u16string from_;
  std::u16string to_;
};

// When either side is numeric, the numbers decide, and a text value counts as its number field (0
// by default). Otherwise CompareNoCase orders the texts.
int Compare(const SortValue& a, const SortValue& b) {
  if (a.numeric || b.numeric) return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
  return CompareNoCase(a.text, b.text);
}

}  // namespace

// Follows the same rules as Matcher::Active: the deleted-only flag is ignored outside database
// categories, and dates are ignored without HasDates. Search text that is only spaces counts as
// empty.
bool ListFilter::IsEmpty(CategoryId category) const {
  if (!search.trimmed().isEmpty()) return false;
  if (deletedOnly && IsDatabaseCategory(category)) return false;
  return !HasDates(category) || (dateFrom.isEmpty() && dateTo.isEmpty());
}

std::u16string FoldForSearch(const QString& text) {
  std::u16string folded = ToU16(text);
  for (char16_t& c : folded) c = Fold(c);
  return folded;
}

// A plain scan for the first folded code unit, then a match of the rest. The start index runs up
// to haystack size minus needle size: a haystack of 5 and a needle of 3 try starts 0, 1 and 2. The
// needle must already be folded, because only the haystack is folded here.
bool ContainsFolded(std::u16string_view haystack, std::u16string_view needle) {
  if (needle.empty()) return true;
  if (haystack.size() < needle.size()) return false;
  const char16_t first = needle[0];
  const size_t last = haystack.size() - needle.size();
  for (size_t i = 0; i <= last; ++i) {
    if (Fold(haystack[i]) != first) continue;
    size_t j = 1;
    while (j < needle.size() && Fold(haystack[i + j]) == needle[j]) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}

// For app categories, the files of every app are summed, matching the size of ListView::hidden.
// For other categories the app-level flag of the source has no effect on SourceRowCount.
size_t CategoryRecordCount(const ScanResults& r, CategoryId category) {
  if (const AppFileMap* map = AppMapOf(r, category)) {
    size_t count = 0;
    for (const auto& [app, files] : *map) count += files.size();
    return count;
  }
  return SourceRowCount(r, ListSource{category, true, {}});
}

ListView BuildListView(const ScanResults& r, const ListSource& source, const ListFilter& filter,
                       const ListSort& sort, const std::function<bool()>& cancelled) {
  ListView view;
  const Matcher matcher(r, filter, source.category);
  // `i % kCancelCheckPeriod == 0` is true at i = 0, so a request cancelled before the walk starts
  // is seen at once. A returned view with `cancelled` set is only partly filled.
  auto stop = [&](size_t i) {
    if (cancelled && i % kCancelCheckPeriod == 0 && cancelled()) {
      view.cancelled = true;
      return true;
    }
    return false;
  };

  // The whole map is walked even at the file level, so that `hidden` holds a flag for every file
  // of every app in map order. `seen` counts files across apps, so the cancel check keeps its
  // period over many small apps.
  if (const AppFileMap* map = AppMapOf(r, source.category)) {
    uint32_t appIndex = 0;
    size_t seen = 0;
    for (const auto& [app, files] : *map) {
      bool anyVisible = false;
      const bool onShow = !source.appLevel && app == source.app;
      for (uint32_t i = 0; i < files.size(); ++i, ++seen) {
        if (stop(seen)) return view;
        const bool visible = !matcher.Active() || matcher.AppFileVisible(files[i]);
        view.hidden.push_back(visible ? 0 : 1);
        anyVisible = anyVisible || visible;
        if (onShow && visible) view.rows.push_back(i);
      }
      // An app with no files, or with none visible, gets no row at the app level.
      if (source.appLevel && anyVisible) view.rows.push_back(appIndex);
      ++appIndex;
    }
  } else {
    // Every flag starts at 0 and is set to 1 only for a hidden record, so the flags line up with
    // the container's indices.
    const size_t count = SourceRowCount(r, source);
    view.hidden.assign(count, 0);
    view.rows.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      if (stop(i)) return view;
      if (!matcher.Active() || matcher.Visible(i)) {
        view.rows.push_back(static_cast<uint32_t>(i));
      } else {
        view.hidden[i] = 1;
      }
    }
  }

  // Runs only for a column that exists and for two or more rows.
  if (sort.column >= 0 && sort.column < ColumnCount(source) && view.rows.size() > 1) {
    // The values once per row, so that the sort compares without looking records up again.
    std::vector<std::pair<SortValue, uint32_t>> keyed;
    keyed.reserve(view.rows.size());
    for (size_t i = 0; i < view.rows.size(); ++i) {
      if (stop(i)) return view;
      // The SortValue texts are views into the records, so they are valid only while the
      // ScanResults stay unchanged.
      keyed.emplace_back(SortValueOf(r, source, view.rows[i], sort.column), view.rows[i]);
    }
    // A last check before the sort, because std::stable_sort itself cannot be interrupted.
    if (cancelled && cancelled()) {
      view.cancelled = true;
      return view;
    }
    // A descending sort uses `c > 0` rather than reversing the order, so equal keys keep the
    // container's order in both directions.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
      const int c = Compare(a.first, b.first);
      return sort.descending ? c > 0 : c < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i) view.rows[i] = keyed[i].second;
  }
  return view;
}

}  // namespace salvora::ui
