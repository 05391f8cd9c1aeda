/*
 * Copies a file's bytes either to a chosen destination or to a fixed scratch file in the work
 * folder for previewing, in chunks of kCopyChunkBytes with a percent report after each chunk. Both
 * entry points open the source before the target, so a source that cannot be opened leaves the
 * target file neither created nor truncated. A non-zero answer from a report ends the copy with
 * that answer.
 */
#include "backup/file_copy.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/result_codes.h"
#include "media/content_type.h"
#include "media/extension_lists.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace salvora {
namespace {

using platform::ReadFully;
using platform::UniqueFd;
using platform::WriteFully;


int OpenForWriting(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// An empty size counts as done; otherwise whole percent rounded down, e.g. 65536 of 200000 bytes
// gives 6553600 / 200000 = 32.
int Percent(uint64_t copied, uint64_t size) {
  return size == 0 ? 100 : static_cast<int>(copied * 100 / size);
}

// A failed fstat reads as 0, so the source is then treated as empty.
uint64_t SizeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Copies `size` bytes in 64 KiB chunks and calls `report(percent)` after each one; a non-zero
// answer ends the copy. Returns 0, kShortRead, a write errno or the answer.
template <typename Report>
int CopyChunks(int in, int out, uint64_t size, Report&& report) {
  std::unique_ptr<char[]> buffer(new char[kCopyChunkBytes]);
  uint64_t copied = 0;
  while (copied < size) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyChunkBytes, size - copied));
    if (ReadFully(in, buffer.get(), want) != static_cast<ssize_t>(want)) return kShortRead;
    if (int rc = WriteFully(out, buffer.get(), want); rc != 0) return rc;
    copied += want;
    if (int answer = report(Percent(copied, size)); answer != 0) return answer;
  }
  return kOk;
}

}  // namespace

int CopyFileOut(const std::filesystem::path& source, const std::filesystem::path& destination,
                CopyProgressCallback callback, void* userData) {
  auto report = [&](int percent, int code) {
    return callback != nullptr ? callback(userData, percent, code, destination) : 0;
  };
  std::error_code ec;
  // Errors are ignored here: a parent that could not be created shows up as the failed open below.
  if (destination.has_parent_path()) {
    std::filesystem::create_directories(destination.parent_path(), ec);
  }
  UniqueFd in = platform::OpenRegularFileForReading(source);
  UniqueFd out(in.ok() ? OpenForWriting(destination) : -1);
  if (!in.ok() || !out.ok()) {
    report(100, kInvalidParameter);
    return kInvalidParameter;
  }
  const uint64_t size = SizeOf(in.get());
  // An empty source needs no chunks and gets no report; the result is that of closing the new
  // empty file.
  if (size == 0) return out.Close();

  int code = CopyChunks(in.get(), out.get(), size, [&](int percent) { return report(percent, 0); });
  if (code == 0) code = out.Close();
  if (code != 0) {
    out.Close();
    std::filesystem::remove(destination, ec);  // never leave a truncated copy behind
    // This last report's answer is ignored; the failure code is returned anyway.
    report(100, code);
  }
  return code;
}

int MakePreviewCopyIn(const std::filesystem::path& work_folder,
                      const std::filesystem::path& source, std::filesystem::path& copy,
                      ProgressCallback callback, void* userData) {
  auto report = [&](int percent) {
    return callback != nullptr ? callback(userData, percent) : 0;
  };
  // Emptied first, so an unknown or non-media type leaves the caller with no path.
  copy.clear();
  std::string_view type = DetectFileType(source);
  if (type.empty()) {
    report(100);
    return kInvalidParameter;
  }
  const char* scratch = nullptr;
  switch (MediaKindOfExtension(type)) {
    case MediaKind::kImage: scratch = "tmp.jpg"; break;
    case MediaKind::kAudio: scratch = "tmp.wav"; break;
    case MediaKind::kVideo: scratch = "tmp.avi"; break;
    case MediaKind::kNone: break;
  }
  if (scratch == nullptr) {
    report(100);
    return kOk;
  }
  // Previews of the same kind share one scratch name and overwrite each other; the path stays set
  // even if the copy below fails.
  copy = work_folder / scratch;

  std::error_code ec;
  std::filesystem::create_directories(work_folder, ec);
  UniqueFd in = platform::OpenRegularFileForReading(source);
  UniqueFd out(in.ok() ? OpenForWriting(copy) : -1);
  const int code = !in.ok() || !out.ok()
                       ? kInvalidParameter
                       : CopyChunks(in.get(), out.get(), SizeOf(in.get()), report);
  // Sent after a stop or failure too; its answer does not change the returned code.
  report(100);
  return code;
}

}  // namespace salvora
