#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace salvora::platform {
namespace {

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kSymlink;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  if (S_ISCHR(mode)) return FileKind::kCharDevice;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  return FileKind::kUnknown;
}

// The errors that mean no file can stand under the name.
bool NamesNothing(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

}  // namespace

FileKind KindOf(const std::filesystem::path& path, Links links) {
  if (path.empty()) return FileKind::kMissing;
  struct stat st {};
  int rc = links == Links::kFollow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) {
    return NamesNothing(errno) ? FileKind::kMissing : FileKind::kUnknown;
  }
  return KindOfMode(st.st_mode);
}

bool IsRegularFile(const std::filesystem::path& path, Links links) {
  return KindOf(path, links) == FileKind::kRegular;
}

UniqueFd OpenRegularFileForReading(const std::filesystem::path& path, OpenFailure* why,
                                   Links links) {
  auto fail = [why](OpenFailure failure) {
    if (why != nullptr) *why = failure;
    return UniqueFd();
  };
  if (path.empty()) return fail(OpenFailure::kMissing);
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (links == Links::kRefuse) flags |= O_NOFOLLOW;
  UniqueFd fd;
  do {
    fd = UniqueFd(::open(path.c_str(), flags));
  } while (!fd.ok() && errno == EINTR);
  if (!fd.ok()) {
    if (NamesNothing(errno)) return fail(OpenFailure::kMissing);
    // O_NOFOLLOW on a final link; EISDIR does not arise for O_RDONLY but costs nothing.
    if (errno == ELOOP || errno == EISDIR) return fail(OpenFailure::kNotRegular);
    return fail(OpenFailure::kUnreadable);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(OpenFailure::kUnreadable);
  if (!S_ISREG(st.st_mode)) return fail(OpenFailure::kNotRegular);
  // Only the status flags we set can be on, so clearing them all leaves a plain blocking read
  // (which a regular file ignores anyway) in one call.
  if (::fcntl(fd.get(), F_SETFL, 0) != 0) return fail(OpenFailure::kUnreadable);
  if (why != nullptr) *why = OpenFailure::kNone;
  return fd;
}

}  // namespace salvora::platform
