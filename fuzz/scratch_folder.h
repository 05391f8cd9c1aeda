// A private folder per fuzz process for entry points whose parser reads files: the input is
// written under a fixed name for each run. The folder is removed when the process ends
// normally; a crash leaves it behind for a look at the input.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace salvora::fuzz {

inline const std::filesystem::path& ScratchFolder() {
  // Never destroyed: the exit handler still needs the path after static destructors ran.
  static const std::filesystem::path* const folder = [] {
    namespace fs = std::filesystem;
    auto* base = new fs::path(fs::temp_directory_path() /
                              ("salvora-fuzz-scratch-" + std::to_string(::getpid())));
    fs::create_directories(*base);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchFolder(), ec);
    });
    return base;
  }();
  return *folder;
}

// Writes `data` as `name` in the scratch folder (replacing it) and returns its path; an empty
// path when it could not be written.
inline std::filesystem::path WriteScratchFile(const std::string& name, const uint8_t* data,
                                              size_t size) {
  std::filesystem::path path = ScratchFolder() / name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return {};
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  ok = std::fclose(f) == 0 && ok;
  return ok ? path : std::filesystem::path();
}

}  // namespace salvora::fuzz
