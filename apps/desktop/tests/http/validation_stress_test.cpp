// Stress: 50 export validations at once through the real server (real ffprobe and ffmpeg). Every
// request is answered and no child process, nor anything a child started, outlives its run.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_helpers.h"
#include "test_support.h"

namespace zentu::http::test {
namespace {

namespace fs = std::filesystem;

// Processes whose parent is this one, and any process naming `marker` on its command line.
std::vector<std::string> leftovers(const std::string& marker) {
  std::vector<std::string> found;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    // Only the all-digit entries of /proc are processes.
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or a ')', so the fields
    // are counted from the last one: in "42 (a) b) S 7" the state S starts two characters after
    // it, and the parent 7 follows.
    const auto close = line.rfind(')');
    // A process that ended after it was listed leaves an empty line here.
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    std::ifstream cmd(entry.path() / "cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(cmd)), {});
    // The parent test finds direct children, also ended ones not yet reaped, whose command line is
    // empty. The marker finds processes further down, or handed to another parent when their own
    // ended.
    if (ppid == self || cmdline.find(marker) != std::string::npos) found.push_back(pid + " " + cmdline);
  }
  return found;
}

TEST(ValidationStress, FiftyConcurrentValidationsAllAnsweredNothingLeftBehind) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  testing_support::TempDir dir("zentu-validation-stress");
  const fs::path clip = dir / "stress-clip.mp4";
  const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x90:rate=15:duration=1 -f lavfi "
                           "-i sine=duration=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest '" +
                           clip.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);

  // The server runs in this process, so the tools it starts directly have this pid as their
  // parent.
  TestServer server;
  constexpr int kCalls = 50;
  // Sized before the threads start: each writes only to its own index, so no lock is needed.
  std::vector<int> statuses(kCalls, 0);
  std::vector<std::string> bodies(kCalls);
  std::vector<std::thread> clients;
  for (int i = 0; i < kCalls; ++i) {
    clients.emplace_back([&, i] {
      const fs::path out = dir / ("run-" + std::to_string(i));
      // The tools are named, so the run measures the validations rather than the "-version" probes.
      const nlohmann::json body{{"file", clip.string()},
                                {"ffmpeg", "ffmpeg"},
                                {"ffprobe", "ffprobe"},
                                {"report", (out / "report.md").string()},
                                {"reviewFramesDir", (out / "frames").string()},
                                {"reviewFrameCount", 2},
                                {"timeoutMs", 120000}};
      // An exception that left the thread would end the whole test program. As status -1 it fails
      // the check for its own call instead.
      try {
        auto answer = server.post_json("/api/export/validate", body.dump());
        statuses[i] = answer.status;
        bodies[i] = answer.body.substr(0, 300);
      } catch (const std::exception& e) {
        statuses[i] = -1;
        bodies[i] = std::string("no answer: ") + e.what();
      }
    });
  }
  for (auto& c : clients) c.join();
  for (int i = 0; i < kCalls; ++i) {
    // Both count as answers: this test asks that each call is finished and its report written, not
    // that the clip passes validation.
    EXPECT_TRUE(statuses[i] == 200 || statuses[i] == 422) << "call " << i << " answered " << statuses[i] << " " << bodies[i];
    EXPECT_TRUE(fs::exists(dir / ("run-" + std::to_string(i)) / "report.md")) << i;
  }
  // Checked while the server still stands, so its shutdown cannot be what cleared the processes
  // away.
  EXPECT_EQ(leftovers(clip.filename().string()), std::vector<std::string>{});
}

}  // namespace
}  // namespace zentu::http::test
