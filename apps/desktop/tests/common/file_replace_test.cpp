#include "common/file_replace.h"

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
  EXPECT_EQ(read_file(dir / "taken" / "keep"), "x");
  EXPECT_EQ(entries(dir.path()), 2u) << "only the folder and the source remain";
}

}  // namespace
}  // namespace zentu
