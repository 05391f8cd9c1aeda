/*
 * Describes and reads the result lists for a ListSource: a category, plus appLevel and app for the
 * app categories. Column counts, headers and widths come from fixed tables chosen by ColumnOf. Row
 * counts, cell texts, sort values and deleted flags are read from ScanResults. Every row lookup is
 * bounds-checked, so a row past the end gives empty text, an empty SortValue or false. The app
 * categories have two levels: with appLevel set, each row is one app of the AppFileMap in map
 * order; without it, the rows are the files of the app named by source.app.
 */
#include "ui/pages/list_columns.h"

#include <array>

#include "core/format.h"
#include "media/extension_lists.h"
#include "ui/qt_text.h"

namespace salvora::ui {
namespace {

// header is read with fromLatin1. A width of 0 marks the last column, which takes the space left
// over.
struct Column {
  const char* header;
  int width;  // 0: the rest
};

// Widths leave the last column the rest of the list.
constexpr std::array<Column, 3> kNoteColumns = {{{"Title", 180}, {"Date", 150}, {"Note", 0}}};
constexpr std::array<Column, 6> kCallColumns = {{{"User Name", 150},
                                                 {"Phone Number", 150},
                                                 {"Date", 150},
                                                 {"Call Status", 100},
                                                 {"Duration", 100},
                                                 {"Status", 0}}};
constexpr std::array<Column, 4> kMessageColumns = {
    {{"User Name", 130}, {"Phone Number", 130}, {"Date", 150}, {"Message", 0}}};
constexpr std::array<Column, 2> kFileColumns = {{{"File Name", 320}, {"File Size", 0}}};
constexpr std::array<Column, 2> kAppColumns = {{{"App Name", 320}, {"Type", 0}}};
constexpr std::array<Column, 3> kAppFileColumns = {
    {{"File Name", 260}, {"App Name", 200}, {"Size", 0}}};
constexpr std::array<Column, 5> kContactColumns = {
    {{"Name", 160}, {"Company", 140}, {"Phone", 140}, {"Email", 180}, {"Home Page", 0}}};
constexpr std::array<Column, 3> kChatColumns = {{{"Chats", 200}, {"Name", 200}, {"Phone", 0}}};

// Gives nullptr for any index outside the table. For example, column 3 of kNoteColumns (N = 3) is
// nullptr, and that is where ColumnCount stops.
template <size_t N>
const Column* At(const std::array<Column, N>& columns, int column) {
  return column >= 0 && static_cast<size_t>(column) < N ? &columns[static_cast<size_t>(column)]
                                                        : nullptr;
}

// The app categories use two columns for app rows and three for file rows. A category not listed
// here gives nullptr, which means no columns.
const Column* ColumnOf(const ListSource& source, int column) {
  switch (source.category) {
    case CategoryId::Notes:
      return At(kNoteColumns, column);
    case CategoryId::CallHistory:
      return At(kCallColumns, column);
    case CategoryId::Messages:
      return At(kMessageColumns, column);
    case CategoryId::CameraRoll:
    case CategoryId::PhotoStream:
    case CategoryId::MessageAttachments:
    case CategoryId::WhatsAppAttachments:
      return At(kFileColumns, column);
    case CategoryId::AppPhotos:
    case CategoryId::AppVideos:
      return source.appLevel ? At(kAppColumns, column) : At(kAppFileColumns, column);
    case CategoryId::Contacts:
      return At(kContactColumns, column);
    case CategoryId::WhatsApp:
      return At(kChatColumns, column);
  }
  return nullptr;
}

// Covers only the four plain file categories. nullptr for any other category is how SourceRowCount
// and the default cases tell them apart.
const FileList* FileListOf(const ScanResults& r, CategoryId category) {
  switch (category) {
    case CategoryId::CameraRoll:
      return &r.cameraRoll;
    case CategoryId::PhotoStream:
      return &r.photoStream;
    case CategoryId::MessageAttachments:
      return &r.messageAttachments;
    case CategoryId::WhatsAppAttachments:
      return &r.whatsAppAttachments;
    default:
      return nullptr;
  }
}

// nullptr for a non-app category, for the app level, or for an app name that is not in the map.
const AppFileList* AppFilesOf(const ScanResults& r, const ListSource& source) {
  const AppFileMap* map = AppMapOf(r, source.category);
  if (map == nullptr || source.appLevel) return nullptr;
  auto it = map->find(source.app);
  return it == map->end() ? nullptr : &it->second;
}

// nullptr when row is past the end of the list.
template <class List>
const typename List::value_type* Item(const List& list, size_t row) {
  return row < list.size() ? &list[row] : nullptr;
}

// The phone number before the first line feed.
std::u16string_view FirstLine(const std::u16string& text) {
  // When there is no line feed, find gives npos and substr keeps the whole text. For example,
  // "555\n666" gives "555".
  std::u16string_view view(text);
  return view.substr(0, view.find(u'\n'));
}

// Returns first unless it is empty, in which case it returns second.
const std::u16string& Or(const std::u16string& first, const std::u16string& second) {
  return first.empty() ? second : first;
}

// Builds a QString straight from a UTF-16 view, reading each char16_t as a QChar, because
// FirstLine gives a view rather than a string.
QString Q(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

QString SizeText(uint32_t size) { return ToQString(FormatSize(size)); }

// The bool marks a numeric value; Text fills only the text part and Number fills only the number.
SortValue Text(std::u16string_view text) { return SortValue{false, 0, text}; }
SortValue Number(int64_t number) { return SortValue{true, number, {}}; }

}  // namespace

bool IsAppCategory(CategoryId c) {
  return c == CategoryId::AppPhotos || c == CategoryId::AppVideos;
}

bool IsDatabaseCategory(CategoryId c) {
  return c == CategoryId::Messages || c == CategoryId::Contacts || c == CategoryId::CallHistory ||
         c == CategoryId::Notes || c == CategoryId::WhatsApp;
}

// Every database category except contacts.
bool HasDates(CategoryId c) { return IsDatabaseCategory(c) && c != CategoryId::Contacts; }

// One entry per app, in the map's iteration order, each pointing at the map's own element.
std::vector<AppEntry> AppEntries(const AppFileMap& apps) {
  std::vector<AppEntry> entries;
  entries.reserve(apps.size());
  for (const auto& entry : apps) entries.push_back(&entry);
  return entries;
}

const AppFileMap* AppMapOf(const ScanResults& r, CategoryId category) {
  if (category == CategoryId::AppPhotos) return &r.appPhotos;
  if (category == CategoryId::AppVideos) return &r.appVideos;
  return nullptr;
}

// Checks plain file lists first, then app categories, then database lists. Any other category has
// 0 rows.
size_t SourceRowCount(const ScanResults& r, const ListSource& source) {
  if (const FileList* files = FileListOf(r, source.category)) return files->size();
  if (IsAppCategory(source.category)) {
    // AppMapOf is never null here, because IsAppCategory has already passed.
    if (source.appLevel) return AppMapOf(r, source.category)->size();
    const AppFileList* files = AppFilesOf(r, source);
    // An app that is not in the map has 0 rows.
    return files == nullptr ? 0 : files->size();
  }
  switch (source.category) {
    case CategoryId::Messages:
      return r.messageRows.size();
    case CategoryId::Contacts:
      return r.contacts.size();
    case CategoryId::CallHistory:
      return r.calls.size();
    case CategoryId::Notes:
      return r.notes.size();
    case CategoryId::WhatsApp:
      return r.whatsAppRows.size();
    default:
      return 0;
  }
}

// Counts by probing each column until ColumnOf gives nullptr. For example, call history has 6
// columns.
int ColumnCount(const ListSource& source) {
  int count = 0;
  while (ColumnOf(source, count) != nullptr) ++count;
  return count;
}

QString ColumnHeader(const ListSource& source, int column) {
  const Column* c = ColumnOf(source, column);
  return c == nullptr ? QString() : QString::fromLatin1(c->header);
}

int ColumnWidth(const ListSource& source, int column) {
  const Column* c = ColumnOf(source, column);
  return c == nullptr ? 0 : c->width;
}

QString CallStatusText(const CallRecord& call) {
  // A non-zero answered flag reads as "Incoming".
  return call.answered != 0 ? QStringLiteral("Incoming") : QStringLiteral("Outgoing");
}

QString CallDurationText(const CallRecord& call) {
  // A non-zero duration is shown formatted. With zero duration, the answered flag picks "Missed"
  // and its absence picks "Canceled".
  if (call.duration != 0) return ToQString(FormatDuration(call.duration));
  return call.answered != 0 ? QStringLiteral("Missed") : QStringLiteral("Canceled");
}

QString DeletedText(int32_t isDeleted) {
  return isDeleted != 0 ? QStringLiteral("Deleted") : QStringLiteral("Normal");
}

// Takes the text after the last dot, lowercases ASCII letters, and looks for "*.ext|" in
// kVideoExtensions with a "|" added at the end. For example, "Clip.MOV" is searched as "*.mov|". A
// name with no dot, or one ending in a dot, is never a video.
bool IsVideoName(std::u16string_view name) {
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos || dot + 1 == name.size()) return false;
  std::string entry = "*.";
  for (char16_t c : name.substr(dot + 1)) {
    if (c > 0x7f) return false;  // no listed extension has other letters
    entry.push_back(static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c));
  }
  entry.push_back('|');
  // Whole entries only: "ov" must not match "*.mov", and the last entry has no "|" of its own.
  std::string list(kVideoExtensions);
  list.push_back('|');
  return list.find(entry) != std::string::npos;
}

QString CellText(const ScanResults& r, const ListSource& source, size_t row, int column) {
  switch (source.category) {
    case CategoryId::Notes:
      if (const NoteRecord* n = Item(r.notes, row)) {
        switch (column) {
          case 0:
            return ToQString(n->title);
          case 1:
            return ToQString(n->date);
          case 2: {
            // One line in the list; the preview shows the whole note.
            QString text = ToQString(n->content.substr(0, 400));
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            return text;
          }
        }
      }
      break;
    case CategoryId::CallHistory:
      if (const CallRecord* c = Item(r.calls, row)) {
        switch (column) {
          case 0:
            return ToQString(c->contactName);
          case 1:
            return ToQString(c->address);
          case 2:
            return ToQString(c->date);
          case 3:
            return CallStatusText(*c);
          case 4:
            return CallDurationText(*c);
          case 5:
            return DeletedText(c->isDeleted);
        }
      }
      break;
    case CategoryId::Messages:
      if (const MessageRecord* m = Item(r.messageRows, row)) {
        switch (column) {
          case 0:
            return ToQString(m->contactName);
          case 1:
            return ToQString(m->address);
          case 2:
            return ToQString(m->date);
          case 3: {
            // Messages are cut to 400 characters and line feeds become spaces, the same as notes.
            QString text = ToQString(m->text.substr(0, 400));
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            return text;
          }
        }
      }
      break;
    case CategoryId::Contacts:
      if (const ContactRecord* c = Item(r.contacts, row)) {
        switch (column) {
          case 0:
            return ToQString(c->name);
          case 1:
            return ToQString(c->organization);
          case 2:
            // Only the first line of the phone field is shown.
            return Q(FirstLine(c->phone));
          case 3:
            return ToQString(c->email);
          case 4:
            return ToQString(c->url);
        }
      }
      break;
    case CategoryId::WhatsApp:
      if (const ChatRecord* c = Item(r.whatsAppRows, row)) {
        switch (column) {
          case 0:
            return ToQString(c->chatName);
          case 1:
            // Member names when there are any, otherwise the sender's name. The next column uses
            // member ids, otherwise the push name.
            return ToQString(Or(c->memberNames, c->senderName));
          case 2:
            return ToQString(Or(c->memberJids, c->pushName));
        }
      }
      break;
    case CategoryId::AppPhotos:
    case CategoryId::AppVideos:
      if (source.appLevel) {
        const AppFileMap& map = *AppMapOf(r, source.category);
        if (row < map.size()) {
          // std::next walks the map from its start, so row n reaches the n-th app in map order.
          if (column == 0) return ToQString(std::next(map.begin(), static_cast<long>(row))->first);
          // The second column of every app row reads "Folder".
          if (column == 1) return QStringLiteral("Folder");
        }
      } else if (const AppFileList* files = AppFilesOf(r, source)) {
        if (const AppFileRecord* f = Item(*files, row)) {
          switch (column) {
            case 0:
              return ToQString(f->fileName);
            case 1:
              return ToQString(f->appName);
            case 2:
              return SizeText(f->size);
          }
        }
      }
      break;
    default:
      if (const FileList* files = FileListOf(r, source.category)) {
        if (const FileRecord* f = Item(*files, row)) {
          if (column == 0) return ToQString(f->name);
          if (column == 1) return SizeText(f->size);
        }
      }
      break;
  }
  // Any unmatched category, row or column gives an empty string.
  return {};
}

// Follows CellText but returns the raw values. Notes and messages sort by their whole text rather
// than the 400-character cut. The last branch of a category also takes any column past the end.
SortValue SortValueOf(const ScanResults& r, const ListSource& source, size_t row, int column) {
  switch (source.category) {
    case CategoryId::Notes:
      if (const NoteRecord* n = Item(r.notes, row)) {
        if (column == 0) return Text(n->title);
        if (column == 1) return Text(n->date);
        return Text(n->content);
      }
      break;
    case CategoryId::CallHistory:
      if (const CallRecord* c = Item(r.calls, row)) {
        switch (column) {
          case 0:
            return Text(c->contactName);
          case 1:
            return Text(c->address);
          case 2:
            return Text(c->date);
          case 3:
            // Answered calls get 0 and so come first.
            return Number(c->answered != 0 ? 0 : 1);  // "Incoming" before "Outgoing"
          // Calls that connected by length; then "Canceled" before "Missed", as their texts.
          case 4:
            // An answered call with zero duration gets -1, and an unanswered one gets -2.
            return Number(c->duration != 0 ? c->duration : (c->answered != 0 ? -1 : -2));
          case 5:
            return Number(c->isDeleted != 0 ? 0 : 1);  // "Deleted" before "Normal"
        }
      }
      break;
    case CategoryId::Messages:
      if (const MessageRecord* m = Item(r.messageRows, row)) {
        switch (column) {
          case 0:
            return Text(m->contactName);
          case 1:
            return Text(m->address);
          case 2:
            return Text(m->date);
          default:
            return Text(m->text);
        }
      }
      break;
    case CategoryId::Contacts:
      if (const ContactRecord* c = Item(r.contacts, row)) {
        switch (column) {
          case 0:
            return Text(c->name);
          case 1:
            return Text(c->organization);
          case 2:
            return Text(FirstLine(c->phone));
          case 3:
            return Text(c->email);
          default:
            return Text(c->url);
        }
      }
      break;
    case CategoryId::WhatsApp:
      if (const ChatRecord* c = Item(r.whatsAppRows, row)) {
        if (column == 0) return Text(c->chatName);
        if (column == 1) return Text(Or(c->memberNames, c->senderName));
        return Text(Or(c->memberJids, c->pushName));
      }
      break;
    case CategoryId::AppPhotos:
    case CategoryId::AppVideos:
      if (source.appLevel) {
        const AppFileMap& map = *AppMapOf(r, source.category);
        if (row < map.size()) return Text(std::next(map.begin(), static_cast<long>(row))->first);
      } else if (const AppFileList* files = AppFilesOf(r, source)) {
        if (const AppFileRecord* f = Item(*files, row)) {
          if (column == 0) return Text(f->fileName);
          if (column == 1) return Text(f->appName);
          // Sizes are compared as numbers, so 9 sorts before 10, which comparing formatted text
          // would not do.
          return Number(f->size);
        }
      }
      break;
    default:
      if (const FileList* files = FileListOf(r, source.category)) {
        if (const FileRecord* f = Item(*files, row)) {
          if (column == 0) return Text(f->name);
          return Number(f->size);
        }
      }
      break;
  }
  // An empty SortValue is returned for rows out of range.
  return {};
}

// Only the database categories carry a deleted flag, so file and app rows are never deleted.
bool RowIsDeleted(const ScanResults& r, const ListSource& source, size_t row) {
  switch (source.category) {
    case CategoryId::Notes:
      return row < r.notes.size() && r.notes[row].isDeleted != 0;
    case CategoryId::CallHistory:
      return row < r.calls.size() && r.calls[row].isDeleted != 0;
    case CategoryId::Messages:
      return row < r.messageRows.size() && r.messageRows[row].isDeleted != 0;
    case CategoryId::Contacts:
      return row < r.contacts.size() && r.contacts[row].isDeleted != 0;
    case CategoryId::WhatsApp:
      return row < r.whatsAppRows.size() && r.whatsAppRows[row].isDeleted != 0;
    default:
      return false;
  }
}

}  // namespace salvora::ui
