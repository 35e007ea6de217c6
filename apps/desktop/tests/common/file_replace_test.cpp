#include "common/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_helpers.h"

namespace zentu {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(FileReplace, WritesAndCopiesOverTheTargetWhole) {
  TempDir dir;
  write_file(dir / "out.txt", "old content that is longer");
  EXPECT_EQ(write_file_replacing(dir / "out.txt", std::string_view("new\0x", 5)), std::nullopt);
  EXPECT_EQ(read_file(dir / "out.txt"), std::string("new\0x", 5));
  EXPECT_EQ(fs::status(dir / "out.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  write_file(dir / "src.bin", "copied");
  EXPECT_EQ(copy_file_replacing(dir / "src.bin", dir / "out.txt"), std::nullopt);
  EXPECT_EQ(read_file(dir / "out.txt"), "copied");
  EXPECT_EQ(entries(dir.path()), 2u) << "no temporary file is left behind";

  EXPECT_EQ(copy_to_new_file(dir / "src.bin", dir / "scratch.bin"), std::nullopt);
  EXPECT_EQ(read_file(dir / "scratch.bin"), "copied");
}

TEST(FileReplace, AFailureLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  fs::create_directory(dir / "taken");
  write_file(dir / "taken" / "keep", "x");
  write_file(dir / "src.bin", "copied");
  EXPECT_TRUE(write_file_replacing(dir / "taken", "bytes").has_value());
  EXPECT_TRUE(copy_file_replacing(dir / "src.bin", dir / "taken").has_value());
  EXPECT_TRUE(copy_file_replacing(dir / "missing", dir / "new.bin").has_value());
  EXPECT_TRUE(write_file_replacing(dir / "no-such-dir" / "a.txt", "bytes").has_value());
  // A scratch copy never writes over a file that is there, and a failed one leaves no target.
  write_file(dir / "other.bin", "other");
  EXPECT_TRUE(copy_to_new_file(dir / "src.bin", dir / "other.bin").has_value());
  EXPECT_TRUE(copy_to_new_file(dir / "missing", dir / "new.bin").has_value());
  EXPECT_TRUE(copy_to_new_file(dir / "taken", dir / "new.bin").has_value()) << "a folder is no file to copy";
  EXPECT_EQ(read_file(dir / "other.bin"), "other");
  EXPECT_EQ(read_file(dir / "taken" / "keep"), "x");
  EXPECT_EQ(entries(dir.path()), 3u) << "only the folder and the two files remain";
}

// Whether a file could be put somewhere is asked of the nearest folder that exists, and leaves
// nothing behind; the answer is the system's text of what a write would meet.
TEST(FileReplace, DestinationsAreCheckedWithoutLeavingAnything) {
  TempDir dir;
  write_file(dir / "file", "x");
  struct Case {
    fs::path target;
    std::string file_problem;    // as a file's place; empty: writable
    std::string folder_problem;  // as a folder to write into
  };
  const Case cases[] = {
      {dir / "out.mp4", "", ""},
      {dir / "new" / "deeper" / "out.mp4", "", ""},
      {dir.path(), "Is a directory", ""},
      {dir / "file", "", "Not a directory"},
      {dir / "file" / "out.mp4", "Not a directory", "Not a directory"},
      {"/proc/self/out.mp4", "Operation not permitted", "Operation not permitted"},
      {"", "No such file or directory", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_destination_problem(c.target).value_or(""), c.file_problem) << c.target;
    if (!c.target.empty()) EXPECT_EQ(folder_destination_problem(c.target).value_or(""), c.folder_problem) << c.target;
  }
  EXPECT_EQ(entries(dir.path()), 1u) << "no file or folder is left behind";
}

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Plants a file as a killed write would have left it, last changed a minute ago.
void plant_old(const fs::path& path) {
  write_file(path, "partial");
  const struct timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW);
}

TEST(FileReplace, AKilledWriteLeavesNoLitterOnceTheFolderIsWrittenAgain) {
  TempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Never ends: /dev/zero has no end, so the copy is killed midway.
    copy_file_replacing("/dev/zero", dir / "export.mp4");
    ::_exit(0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  const int unnamed = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (unnamed >= 0) {
    ::close(unnamed);
    EXPECT_TRUE(names(dir.path()).empty()) << "an unnamed file vanishes with its writer";
  } else {
    // Without unnamed files the name stays until a later write; it is made to look old enough.
    for (const auto& name : names(dir.path())) plant_old(dir / name);
  }
  EXPECT_EQ(write_file_replacing(dir / "report.md", "ok"), std::nullopt);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"report.md"});
}

TEST(FileReplace, OnlyStaleTemporaryNamesOfOurOwnAreRemoved) {
  TempDir dir;
  plant_old(dir / ".a.mp4.tmp-Ab12Z9");  // litter: removed
  write_file(dir / ".b.mp4.tmp-Cd34Y8", "fresh");  // too young: its writer may not hold its lock yet
  plant_old(dir / ".c.mp4.tmp-Ef56X7");  // locked by a live writer: kept
  plant_old(dir / ".notes.tmp-1");  // not our pattern
  plant_old(dir / "d.mp4.tmp-Gh78W6");  // not hidden: not ours
  fs::create_directory(dir / ".e.mp4.tmp-Ij90V5");  // a folder is never touched
  write_file(dir / "elsewhere", "kept");
  fs::create_symlink(dir / "elsewhere", dir / ".f.mp4.tmp-Kl12U4");  // a link is never followed
  const struct timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
  ::utimensat(AT_FDCWD, (dir / ".f.mp4.tmp-Kl12U4").c_str(), old, AT_SYMLINK_NOFOLLOW);
  const int held = ::open((dir / ".c.mp4.tmp-Ef56X7").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  EXPECT_EQ(write_file_replacing(dir / "out.txt", "new"), std::nullopt);
  ::close(held);
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{".b.mp4.tmp-Cd34Y8", ".c.mp4.tmp-Ef56X7", ".e.mp4.tmp-Ij90V5",
                                                         ".f.mp4.tmp-Kl12U4", ".notes.tmp-1", "d.mp4.tmp-Gh78W6",
                                                         "elsewhere", "out.txt"}));
  EXPECT_EQ(read_file(dir / "elsewhere"), "kept");
  EXPECT_EQ(read_file(dir / "out.txt"), "new");
}

}  // namespace
}  // namespace zentu
