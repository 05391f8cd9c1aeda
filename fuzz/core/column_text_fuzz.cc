// Feeds arbitrary bytes as the text of a database column or a property-list string to the
// conversions every extractor applies: UTF-8 to UTF-16 and back, the notes' markup conversion,
// the integer rule and the date texts. Converted text must always be valid UTF-16, so that it
// survives the trip to UTF-8 and back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backup/backup_reader.h"
#include "core/date_text.h"
#include "core/text.h"
#include "records/note_extractor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy

  std::u16string text = salvora::Utf8ToUtf16(bytes);
  if (salvora::Utf8ToUtf16(salvora::Utf16ToUtf8(text)) != text) __builtin_trap();
  salvora::NoteExtractor::ConvertMarkup(text);
  if (salvora::Utf8ToUtf16(salvora::Utf16ToUtf8(text)) != text) __builtin_trap();

  (void)salvora::ParseLeadingInt(bytes.c_str());
  (void)salvora::ParseLeadingInt64(bytes.c_str());
  (void)salvora::LocalDateTextFromAppleSeconds(bytes.c_str());
  (void)salvora::LocalStandardDateFromText(bytes);
  return 0;
}
