// Feeds arbitrary leading bytes to content-type detection: no detector may read a byte the
// file does not have (the icon directory's counts and offsets come from the input), and the
// type must depend on the first kSignatureBytes bytes only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "media/content_type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  std::string_view type = salvora::DetectContentType(bytes);
  if (size > salvora::kSignatureBytes &&
      salvora::DetectContentType(bytes.first(salvora::kSignatureBytes)) != type) {
    __builtin_trap();
  }
  if (size == 0 && !type.empty()) __builtin_trap();
  return 0;
}
