// The media framework's plugin registry is built by the shell's own call, before any page uses
// media: where none is kept, the call writes one; a second call does nothing more.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <sched.h>
#include <unistd.h>

#include "shell/media_registry.h"

namespace zentu::shell {
namespace {

namespace fs = std::filesystem;

TEST(MediaRegistry, BuildsTheRegistryWhereNoneIsKept) {
  fs::path dir = fs::temp_directory_path() / ("zentu-media-registry-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path registry = dir / "registry.bin";
  // The framework reads where its registry lives when it starts; the user's cache folder is left alone.
  ::setenv("GST_REGISTRY", registry.c_str(), 1);
  ASSERT_FALSE(fs::exists(registry));
  EXPECT_EQ(prepare_media_registry(), "");
  ASSERT_TRUE(fs::exists(registry));
  EXPECT_GT(fs::file_size(registry), 0u);
  auto written = fs::last_write_time(registry);
  EXPECT_EQ(prepare_media_registry(), "");
  EXPECT_EQ(fs::last_write_time(registry), written);
  fs::remove_all(dir);
}

// The scheduling policy of this process's thread `tid` (SCHED_OTHER 0, SCHED_IDLE 5); none once it ended.
std::optional<int> policy_of(const std::string& tid) {
  std::ifstream sched("/proc/self/task/" + tid + "/sched");
  for (std::string line; std::getline(sched, line);)
    if (line.starts_with("policy")) return std::stoi(line.substr(line.rfind(' ') + 1));
  return std::nullopt;
}

// Starts the preparation with a registry built from nothing (the thread scans every plugin, which
// takes a while), waits until its thread runs at idle priority, asks for normal priority and waits
// for the preparation to end. Answers what went wrong, empty when nothing did.
std::string set_back_while_preparing(const fs::path& registry) {
  ::setenv("GST_REGISTRY", registry.c_str(), 1);
  if (end_media_registry_idle_priority()) return "set a thread back before any preparation";
  start_media_registry_preparation();
  std::string preparing;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (preparing.empty() && std::chrono::steady_clock::now() < deadline) {
    for (const auto& task : fs::directory_iterator("/proc/self/task"))
      if (policy_of(task.path().filename()) == SCHED_IDLE) preparing = task.path().filename();
  }
  if (preparing.empty()) return "no thread of idle priority was seen preparing the registry";
  if (!end_media_registry_idle_priority()) return "the preparing thread was not set back";
  if (const auto after = policy_of(preparing); after && *after != SCHED_OTHER)
    return "the preparing thread kept policy " + std::to_string(*after);
  while (policy_of(preparing) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (policy_of(preparing)) return "the preparation never ended";
  if (!fs::exists(registry)) return "the preparation wrote no registry";
  if (end_media_registry_idle_priority()) return "set a thread back after the preparation ended";
  return {};
}

// A thread of idle priority ends only when a processor is idle, and the process with it: for the
// process's end the preparing thread is set back to normal priority. In a process of its own, as
// the framework starts once per process.
TEST(MediaRegistry, ThePreparingThreadIsSetBackToNormalPriorityForTheEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::path dir = fs::temp_directory_path() / ("zentu-media-registry-idle-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  EXPECT_EXIT(
      {
        const std::string failed = set_back_while_preparing(dir / "registry.bin");
        std::fputs(failed.c_str(), stderr);
        std::_Exit(failed.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zentu::shell
