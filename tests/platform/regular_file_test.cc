/*
 * Checks, over one temporary folder holding a regular file, a FIFO, a folder and three symlinks
 * plus a few paths outside it, that KindOf names each entry's kind with and without following
 * links, and that OpenRegularFileForReading returns a descriptor only for a regular file and sets
 * a failure reason in every case. Each case runs under both link modes, and a descriptor that
 * opens is then checked for its flags and its full content.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace salvora::platform {
namespace {

namespace fs = std::filesystem;

// Every kind of name a hostile backup can hold under a file's name, looked at and opened
// both ways. A FIFO that blocked the open would hang the test, so an alarm ends it instead.
TEST(RegularFileTest, OnlyRegularFilesOpenAndNothingBlocks) {
  const fs::path dir = fs::temp_directory_path() / ("regular_file_" + std::to_string(::getpid()));
  // Clearing first removes a folder left by an earlier run with the same process id, so mkfifo and
  // create_symlink below don't fail on names that already exist.
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  // Seven bytes, the count ReadFully must return below.
  std::ofstream(dir / "file") << "content";
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "file", dir / "link");
  fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
  // "gone" is never created, so following this link finds nothing while refusing links still sees
  // a symlink.
  fs::create_symlink(dir / "gone", dir / "dangling");

  struct Case {
    fs::path path;
    FileKind followed;
    FileKind unfollowed;
    OpenFailure open_following;
    OpenFailure open_refusing_links;
  } cases[] = {
      {dir / "file", FileKind::kRegular, FileKind::kRegular, OpenFailure::kNone,
       OpenFailure::kNone},
      {dir / "fifo", FileKind::kFifo, FileKind::kFifo, OpenFailure::kNotRegular,
       OpenFailure::kNotRegular},
      {dir / "folder", FileKind::kDirectory, FileKind::kDirectory, OpenFailure::kNotRegular,
       OpenFailure::kNotRegular},
      {dir / "link", FileKind::kRegular, FileKind::kSymlink, OpenFailure::kNone,
       OpenFailure::kNotRegular},
      {dir / "link-to-fifo", FileKind::kFifo, FileKind::kSymlink, OpenFailure::kNotRegular,
       OpenFailure::kNotRegular},
      {dir / "dangling", FileKind::kMissing, FileKind::kSymlink, OpenFailure::kMissing,
       OpenFailure::kNotRegular},
      {dir / "missing", FileKind::kMissing, FileKind::kMissing, OpenFailure::kMissing,
       OpenFailure::kMissing},
      {dir / "file" / "below-a-file", FileKind::kMissing, FileKind::kMissing, OpenFailure::kMissing,
       OpenFailure::kMissing},
      {"/dev/null", FileKind::kCharDevice, FileKind::kCharDevice, OpenFailure::kNotRegular,
       OpenFailure::kNotRegular},
      {"", FileKind::kMissing, FileKind::kMissing, OpenFailure::kMissing, OpenFailure::kMissing},
  };
  ::alarm(60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(KindOf(c.path, Links::kFollow), c.followed);
    EXPECT_EQ(KindOf(c.path, Links::kRefuse), c.unfollowed);
    EXPECT_EQ(IsRegularFile(c.path), c.followed == FileKind::kRegular);
    for (Links links : {Links::kFollow, Links::kRefuse}) {
      const OpenFailure expected =
          links == Links::kFollow ? c.open_following : c.open_refusing_links;
      // Starts at a value no case expects, so a call that leaves the reason unset fails the check.
      OpenFailure why = OpenFailure::kUnreadable;
      UniqueFd fd = OpenRegularFileForReading(c.path, &why, links);
      EXPECT_EQ(why, expected);
      EXPECT_EQ(fd.ok(), expected == OpenFailure::kNone);
      if (fd.ok()) {
        // Handed back for ordinary blocking reads of the whole content.
        EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
        // Close-on-exec must be set, so the descriptor does not pass to a program the process
        // later runs.
        EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
        char buffer[16] = {};
        // The buffer is larger than the content, so a result of 7 shows the read stopped at end of
        // file; zero-filling keeps the string terminated.
        EXPECT_EQ(ReadFully(fd.get(), buffer, sizeof buffer), 7);
        EXPECT_EQ(std::string(buffer), "content");
      }
    }
  }
  ::alarm(0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace salvora::platform
