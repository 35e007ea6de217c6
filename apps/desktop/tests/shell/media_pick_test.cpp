#include "shell/media_pick.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zentu::shell {
namespace {

TEST(MediaPick, ArgumentsNeedAPathAndAPlainPickName) {
  auto ok = parse_media_pick_args({{"path", "/m/素材.mp4"}, {"pick", "pick-12_a"}});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->path, "/m/素材.mp4");
  EXPECT_EQ(ok->pick, "pick-12_a");
  const std::vector<std::pair<nlohmann::json, std::string>> refused = {
      {nlohmann::json::array(), "expected an object"},
      {{{"pick", "p"}}, "missing string member path"},
      {{{"path", 3}, {"pick", "p"}}, "missing string member path"},
      {{{"path", "/a"}}, "missing string member pick"},
      // The name goes into a selector the shell runs in the page: nothing that could leave it.
      {{{"path", "/a"}, {"pick", "a\"] , x[y"}}, "pick must be"},
      {{{"path", "/a"}, {"pick", ""}}, "pick must be"},
      {{{"path", "/a"}, {"pick", std::string(65, 'a')}}, "pick must be"},
  };
  for (const auto& [args, text] : refused) {
    auto answer = parse_media_pick_args(args);
    ASSERT_FALSE(answer) << args.dump();
    EXPECT_NE(answer.error().find("invalid arguments for command open_local_media_file: " + text), std::string::npos)
        << answer.error();
  }
}

// Another process opening the descriptor's path reaches the opened file, even once its name
// leads elsewhere; only the last picks stay open.
TEST(MediaPick, KeptDescriptorsReachTheOpenedFileUntilTheyAreDropped) {
  char dir_template[] = "/tmp/zentu-pick-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string name = dir + "/clip.mp4";
  std::vector<int> fds;
  {
    PickedFiles picked;
    for (std::size_t i = 0; i <= PickedFiles::kKept; ++i) {
      FILE* f = std::fopen(name.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fprintf(f, "clip %zu", i);
      std::fclose(f);
      const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::unlink(name.c_str()), 0);  // the name is gone; the descriptor is not
      fds.push_back(fd);
      picked.keep(fd);
    }
    EXPECT_EQ(picked.size(), PickedFiles::kKept);
    EXPECT_EQ(::fcntl(fds.front(), F_GETFD), -1) << "the oldest pick beyond the kept ones stays open";
    const int again = ::open(descriptor_path(fds.back()).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(again, 0);
    char text[32] = {};
    ASSERT_GT(::read(again, text, sizeof text - 1), 0);
    ::close(again);
    EXPECT_EQ(std::string(text), "clip " + std::to_string(PickedFiles::kKept));
  }
  for (std::size_t i = 1; i < fds.size(); ++i) EXPECT_EQ(::fcntl(fds[i], F_GETFD), -1) << "left open: pick " << i;
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace zentu::shell
