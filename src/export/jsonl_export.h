// Records as JSON Lines: one JSON object per record, one record per line, for examiners who
// load an export into their own tools beside the pages.
//
// Each object holds "category" (the category's code name, as `--only` takes it), "isDeleted"
// (0 or 1; files carry no mark and give 0), then every field of the record under its code
// name: texts as JSON strings, integers as numbers, attachments as an array of objects
// (name, mimeType, storedPath). File records add "written": the file as the export wrote it,
// relative to the output root. Paths on disk inside the backup (the scratch copies a file's
// content comes from) are not written: they mean nothing once the scan has ended.
//
// Texts are UTF-16 and are written as UTF-8; an unpaired surrogate becomes U+FFFD, so every
// line is valid UTF-8 and valid JSON whatever the phone stored.
#pragma once

#include <string>
#include <string_view>

#include "core/category_id.h"
#include "core/records.h"

namespace salvora {

// Appends `text` to `out` as a JSON string: quote, backslash and every character below
// U+0020 escaped (named escapes where JSON has them, else \u00XX); U+2028 and U+2029 too,
// since some JavaScript readers take them for line ends.
void AppendJsonString(std::string& out, std::u16string_view text);

// One line (ending in "\n") per record. `category` names the list the record came from.
[[nodiscard]] std::string JsonlLine(CategoryId category, const MessageRecord& record);
[[nodiscard]] std::string JsonlLine(CategoryId category, const ChatRecord& record);
[[nodiscard]] std::string JsonlLine(CategoryId category, const ContactRecord& record);
[[nodiscard]] std::string JsonlLine(CategoryId category, const CallRecord& record);
[[nodiscard]] std::string JsonlLine(CategoryId category, const NoteRecord& record);
// `written`: the path written relative to the output root, or the file's own name when the
// export did not report one.
[[nodiscard]] std::string JsonlLine(CategoryId category, const FileRecord& record,
                                    std::u16string_view written);
[[nodiscard]] std::string JsonlLine(CategoryId category, const AppFileRecord& record,
                                    std::u16string_view written);

}  // namespace salvora
