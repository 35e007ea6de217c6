// One instance per profile: a later start hands over to the holder, which hears it; the lock dies
// with its holder, whatever that holder started; a holder that does not answer is named, not joined.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/profile_lock.h"
#include "test_helpers.h"

namespace zentu::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProfileLockTest : public ::testing::Test {
 protected:
  testing_support::TempDir root_{"zentu-profile-lock"};
  // Deeper than a socket address may name, as a real data folder can be.
  fs::path profile_ = root_ / std::string(120, 'p') / "ai.zentu.desktop";
};

std::unique_ptr<ProfileLock> owned(std::expected<ProfileClaim, std::string> claim) {
  EXPECT_TRUE(claim.has_value()) << claim.error();
  if (!claim) return nullptr;
  auto* lock = std::get_if<std::unique_ptr<ProfileLock>>(&*claim);
  EXPECT_NE(lock, nullptr) << "the profile was handed over, not taken";
  return lock ? std::move(*lock) : nullptr;
}

// The startup ids the holder heard, in order.
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> ids;
  void add(std::string id) {
    std::lock_guard lock(mutex);
    ids.push_back(std::move(id));
    changed.notify_all();
  }
};

TEST_F(ProfileLockTest, LaterStartsHandOverToTheHolderWhichHearsEachOne) {
  auto holder = owned(claim_profile(profile_, "", 1s));
  ASSERT_TRUE(holder);
  Heard heard;
  holder->serve([&](std::string id) { heard.add(std::move(id)); });

  // A peer that connects and says nothing holds nobody up for long.
  int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const int folder = open(profile_.c_str(), O_PATH | O_CLOEXEC);
  const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + kProfileSocketFile;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  close(folder);

  for (const char* id : {"launcher-1_TIME4242", ""}) {
    auto claim = claim_profile(profile_, id, 10s);
    ASSERT_TRUE(claim.has_value()) << claim.error();
    const auto* handed = std::get_if<ProfileHandedOver>(&*claim);
    ASSERT_NE(handed, nullptr) << "a second start took the profile beside its holder";
    EXPECT_EQ(handed->holder, getpid());
  }
  std::lock_guard lock(heard.mutex);
  EXPECT_EQ(heard.ids, (std::vector<std::string>{"launcher-1_TIME4242", ""}));
  close(silent);
}

TEST_F(ProfileLockTest, TheLockDiesWithAKilledHolderThoughTheProcessesItStartedLiveOn) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    auto claim = claim_profile(profile_, "", 1s);
    if (!claim || !std::holds_alternative<std::unique_ptr<ProfileLock>>(*claim)) _exit(1);
    // A child started as the web view's processes are: it outlives its parent's kill by a while.
    const pid_t started = fork();
    if (started == 0) {
      execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (write(report[1], &started, sizeof started) != sizeof started) _exit(1);
    pause();
    _exit(0);
  }
  close(report[1]);
  pid_t started = 0;
  ASSERT_EQ(read(report[0], &started, sizeof started), static_cast<ssize_t>(sizeof started));
  close(report[0]);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_EQ(kill(started, 0), 0) << "the started process should still run";

  // The next start owns the profile and answers on a fresh socket (the old one is left over).
  ASSERT_TRUE(fs::exists(profile_ / kProfileSocketFile));
  auto next = owned(claim_profile(profile_, "", 1s));
  kill(started, SIGKILL);
  waitpid(started, nullptr, 0);
  ASSERT_TRUE(next);
  Heard heard;
  next->serve([&](std::string id) { heard.add(std::move(id)); });
  auto again = claim_profile(profile_, "x", 5s);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_TRUE(std::holds_alternative<ProfileHandedOver>(*again));
}

TEST_F(ProfileLockTest, AHolderThatDoesNotAnswerIsNamedAndOneThatLetsGoLeavesTheProfile) {
  fs::create_directories(profile_);
  const int other = open((profile_ / kProfileLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  ASSERT_EQ(pwrite(other, "4242\n", 5, 0), 5);

  const auto began = std::chrono::steady_clock::now();
  auto refused = claim_profile(profile_, "", 300ms);
  ASSERT_FALSE(refused.has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);
  EXPECT_NE(refused.error().find("held by process 4242, which does not answer"), std::string::npos) << refused.error();
  // The refused start left nothing of its own behind.
  EXPECT_FALSE(fs::exists(profile_ / kProfileSocketFile));

  std::thread lets_go([&] {
    std::this_thread::sleep_for(200ms);
    close(other);
  });
  auto taken = owned(claim_profile(profile_, "", 10s));
  lets_go.join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(fs::exists(profile_ / kProfileSocketFile));
}

}  // namespace
}  // namespace zentu::shell
