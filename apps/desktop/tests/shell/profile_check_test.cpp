// The start's check that the profile folder takes writes: a missing folder is made and passes with
// nothing left in it; a folder that cannot be made is named with the reason in the person's words.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "shell/profile_check.h"
#include "test_helpers.h"

namespace zentu::shell {
namespace {

namespace fs = std::filesystem;

TEST(ProfileCheck, AMissingFolderIsMadePrivateAndLeftEmpty) {
  testing_support::TempDir root{"zentu-profile-check"};
  const fs::path profile = root / "data/ai.zentu.desktop";
  EXPECT_EQ(profile_write_problem(profile), std::nullopt);
  ASSERT_TRUE(fs::is_directory(profile));
  struct stat st{};
  ASSERT_EQ(::stat(profile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(profile)) << "the check left a file behind";
  // Asked again on the folder it made: still fine, still empty.
  EXPECT_EQ(profile_write_problem(profile), std::nullopt);
  EXPECT_TRUE(fs::is_empty(profile));
}

TEST(ProfileCheck, AFolderThatCannotBeMadeIsNamedWithTheReason) {
  testing_support::TempDir root{"zentu-profile-check"};
  testing_support::write_file(root / "data", "a file where the data folder should be");
  const fs::path profile = root / "data/ai.zentu.desktop";
  const auto problem = profile_write_problem(profile);
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->folder, profile);
  EXPECT_EQ(profile_write_problem_text(*problem),
            "无法写入数据文件夹 " + profile.string() + "：路径中有一项是文件而不是文件夹。请检查该文件夹的权限或剩余空间后重新启动。");
}

}  // namespace
}  // namespace zentu::shell
