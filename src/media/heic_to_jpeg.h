// HEIC to JPEG: the export turns an iPhone's HEIC photos into JPEG copies, since most
// browsers cannot show HEIC in a page.
//
// The primary image of the HEIF file is decoded by libheif (HEVC through its decoder plugin)
// to 8-bit interleaved RGB and written as a baseline JPEG by libjpeg. libheif's own limits
// bound the picture size, so a hostile file costs at most their memory.
#pragma once

#include <filesystem>

namespace salvora {

// Writes the primary image of the HEIF file `heic` as a new JPEG file `jpeg` (quality 1-100).
// `heic` must be a regular file (no link is followed); `jpeg` is created and must not exist
// (an existing file or link is never written through). Returns 0; kInvalidParameter when
// `heic` is not a regular file or cannot be decoded, or the JPEG cannot be encoded; or the
// errno of the failed create or write. On failure no `jpeg` is left behind.
[[nodiscard]] int ConvertHeicToJpeg(const std::filesystem::path& heic,
                                    const std::filesystem::path& jpeg, int quality = 90);

}  // namespace salvora
