// Opening the files of a backup without letting a hostile folder hang the reader: a named
// pipe opened for reading blocks until someone writes to it, and a device can do anything.
// Every file read from a backup goes through these, and anything that is not a regular file
// is treated as unreadable.
#pragma once

#include <filesystem>

#include "platform/unique_fd.h"

namespace salvora::platform {

// What a path names, as lstat (or stat when links are followed) tells it.
enum class FileKind {
  kMissing,  // nothing there, a parent is not a folder, or the name is too long
  kRegular,
  kDirectory,
  kSymlink,  // only when links are not followed
  kFifo,
  kSocket,
  kCharDevice,
  kBlockDevice,
  kUnknown,  // the question failed for another reason (permissions, an I/O error)
};

enum class Links {
  kFollow,  // a symbolic link stands for what it points at
  kRefuse,  // a symbolic link is not a regular file
};

// Why OpenRegularFileForReading gave no descriptor.
enum class OpenFailure {
  kNone,
  kMissing,     // ENOENT, ENOTDIR or ENAMETOOLONG
  kNotRegular,  // a folder, FIFO, socket, device, or a refused symbolic link
  kUnreadable,  // any other failure of the open or the fstat (permissions, I/O)
};

// The kind of `path`; with Links::kRefuse a symbolic link is kSymlink whatever it points at,
// with Links::kFollow a dangling link is kMissing. Never opens the file.
[[nodiscard]] FileKind KindOf(const std::filesystem::path& path, Links links = Links::kFollow);

// True when `path` is a regular file (KindOf is kRegular). For callers that hand a path to a
// library that opens it itself (SQLite): the file may still be swapped between this check and
// the library's open, which only a descriptor-based open closes.
[[nodiscard]] bool IsRegularFile(const std::filesystem::path& path, Links links = Links::kFollow);

// Opens `path` read-only for a reader of backup files. The open is non-blocking (a FIFO or a
// device answers at once), close-on-exec, never makes a terminal the controlling one, and with
// Links::kRefuse fails on a final symbolic link; an fstat then refuses everything but a
// regular file, and the descriptor is switched back to blocking reads. Returns the open
// descriptor, or an empty UniqueFd with `*why` (when given) saying why; `*why` is kNone on
// success.
[[nodiscard]] UniqueFd OpenRegularFileForReading(const std::filesystem::path& path,
                                                 OpenFailure* why = nullptr,
                                                 Links links = Links::kFollow);

}  // namespace salvora::platform
