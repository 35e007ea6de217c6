#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <unistd.h>
#include <thread>

#include <gtest/gtest.h>

#include "export/command_runner.h"
#include "test_helpers.h"

namespace zentu::exporting {
namespace {

using testing_support::run_sync;
using testing_support::TempDir;
using testing_support::write_script;

std::expected<CommandOutput, std::string> sh(const std::string& script, bool allow_failure,
                                              std::uint64_t timeout_ms = 10000) {
  return run_sync(run_command("/bin/sh", {"-c", script}, timeout_ms, "测试失败", allow_failure));
}

// Whether a process still exists and is not a zombie.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Whether a process that was sent SIGKILL ends: at once, or once a busy machine gives it a turn.
// The deadline only marks it as stuck.
bool ends(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (alive(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !alive(pid);
}

TEST(CommandTail, Table) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string want;
  };
  std::string hundred;
  for (int i = 1; i <= 100; ++i) hundred += "line" + std::to_string(i) + "\n";
  std::string last80;
  for (int i = 21; i <= 100; ++i) last80 += (i > 21 ? "\n" : "") + ("line" + std::to_string(i));
  const Case cases[] = {
      {"a\r\nb\r\nc\r\n", 2, "b\nc"},
      {"\n\n  word  \t \n", 5, "word"},
      {"", 3, ""},
      {" \n\t\r\n ", 3, ""},
      {"a\n\nb", 3, "a\n\nb"},                      // empty lines inside count
      {"frame=1\rframe=2\rdone\nend", 1, "end"},     // a lone CR does not end a line
      {"frame=1\rframe=2\n", 1, "frame=1\rframe=2"},
      {"\xE3\x80\x80x\xE3\x80\x80", 1, "x"},          // ideographic space is white space
      {hundred, 80, last80},
  };
  for (const auto& c : cases) EXPECT_EQ(tail(c.text, c.n), c.want) << c.text;
}

TEST(CommandUtf8Lossy, ReplacesInvalidSequences) {
  EXPECT_EQ(utf8_lossy("ok 中文"), "ok 中文");
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xE4\xB8"), "\xEF\xBF\xBD");         // truncated sequence: one replacement
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

TEST(RunCommand, CapturesOutputAndExitCode) {
  auto ok = sh("printf 'out\\r\\n'; printf 'err' >&2", false);
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->stdout_text, "out\r\n");
  EXPECT_EQ(ok->stderr_text, "err");
  EXPECT_EQ(ok->code, 0);

  auto allowed = sh("echo bad >&2; exit 1", true);
  ASSERT_TRUE(allowed.has_value());
  EXPECT_EQ(allowed->code, 1);

  auto invalid = sh("printf 'a\\377b'", false);
  ASSERT_TRUE(invalid.has_value());
  EXPECT_EQ(invalid->stdout_text, "a\xEF\xBF\xBD" "b");
}

TEST(RunCommand, ExitErrors) {
  struct Case {
    std::string script;
    std::string want;
  };
  const Case cases[] = {
      {"echo 'broken input' >&2; exit 1", "测试失败 (1)\nbroken input"},
      {"exit 2", "测试失败 (2)\n"},
      {"echo from-stdout; printf ' \\n\\n ' >&2; exit 3", "测试失败 (3)\nfrom-stdout"},
      {"kill -9 $$", "测试失败 (-1)\n"},
  };
  for (const auto& c : cases) {
    auto r = sh(c.script, false);
    ASSERT_FALSE(r.has_value()) << c.script;
    EXPECT_EQ(r.error(), c.want);
  }
}

TEST(RunCommand, SignalGivesAbsentCodeWhenFailureAllowed) {
  auto r = sh("kill -9 $$", true);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->code.has_value());
}

TEST(RunCommand, StartFailures) {
  auto missing = run_sync(run_command("/nonexistent/ffprobe", {}, 1000, "ffprobe 导出验收失败", false));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "ffprobe 导出验收失败: No such file or directory");

  auto bare = run_sync(run_command("zentu-no-such-tool", {}, 1000, "L", true));
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(bare.error(), "L: No such file or directory");

  TempDir dir;
  testing_support::write_file(dir / "not-executable", "#!/bin/sh\n");
  auto denied = run_sync(run_command((dir / "not-executable").string(), {}, 1000, "L", true));
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error(), "L: Permission denied");
}

TEST(RunCommand, BareNameIsFoundOnPath) {
  auto r = run_sync(run_command("sh", {"-c", "echo hi"}, 5000, "L", false));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->stdout_text, "hi\n");
}

TEST(RunCommand, StandardInputIsTheNullDevice) {
  // `cat` would wait forever on an inherited terminal or pipe.
  auto r = run_sync(run_command("/bin/cat", {}, 5000, "L", false));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->stdout_text, "");
}

TEST(RunCommand, DrainsBothPipesAtOnce) {
  auto r = sh("head -c 1000000 /dev/zero | tr '\\0' e >&2; head -c 1000000 /dev/zero | tr '\\0' o", false);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->stderr_text.size(), 1000000u);
  EXPECT_EQ(r->stdout_text.size(), 1000000u);
}

// The run's time-out is the clock's, so on a busy machine it may end the child before its shell has
// started the grandchild and told both ids. The run is tried again with twice the time-out until
// the child had told them before it was ended; every run ends as timed out, since both sleep for ever.
TEST(RunCommand, TimeOutKillsAndReapsTheChildAndItsGroup) {
  TempDir dir;
  const auto told = dir / "told";
  const auto pids = dir / "pids";
  // Written whole or not at all: a file moved into place, by a child that was not yet ended.
  const auto script = write_script(dir / "hang.sh", "sleep infinity &\necho $$ $! > '" + told.string() +
                                                        "'\nmv '" + told.string() + "' '" + pids.string() + "'\nwait");
  std::uint64_t timeout_ms = 200;
  for (; !std::filesystem::exists(pids); timeout_ms *= 2) {
    ASSERT_LE(timeout_ms, 102400u) << "the child never told its ids before it was timed out";
    auto r = run_sync(run_command(script.string(), {}, timeout_ms, "音量验收失败", true));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "音量验收失败: timed out after " + std::to_string(timeout_ms) + "ms");
  }

  pid_t child = 0, grandchild = 0;
  std::ifstream(pids) >> child >> grandchild;
  ASSERT_GT(child, 0);
  ASSERT_GT(grandchild, 0);
  // The child was reaped by the run itself: no process, not even a zombie.
  EXPECT_NE(::kill(child, 0), 0);
  // The grandchild was killed with the group (its reaping belongs to whoever adopted it).
  EXPECT_TRUE(ends(grandchild));
}

// The direct child succeeds but leaves a process holding its pipes for ever: the run reports the
// child's own success (a time-out would be an error), and the straggler goes with the group.
TEST(RunCommand, ChildThatEndedIsNotReportedAsTimedOutWhileItsGroupHoldsThePipes) {
  TempDir dir;
  const auto pids = dir / "pids";
  const auto script = write_script(dir / "leave.sh", "sleep infinity &\necho $! > '" + pids.string() + "'\necho done\nexit 0");
  auto r = run_sync(run_command(script.string(), {}, 60000, "L", false));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->stdout_text, "done\n");
  pid_t grandchild = 0;
  std::ifstream(pids) >> grandchild;
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(ends(grandchild));
}

// A child inherits standard input, output and error only: never a listening socket of the app.
TEST(RunCommand, ChildInheritsNoOtherDescriptor) {
  const int leaked = ::dup(2);  // no close-on-exec flag
  ASSERT_GE(leaked, 3);
  auto r = sh("ls /proc/self/fd", false);
  ::close(leaked);
  ASSERT_TRUE(r.has_value()) << r.error();
  // ls itself opens the folder it lists (one more descriptor); nothing else is there.
  std::istringstream in(r->stdout_text);
  std::vector<int> fds;
  for (int fd; in >> fd;) fds.push_back(fd);
  ASSERT_GE(fds.size(), 3u);
  EXPECT_EQ(std::vector<int>(fds.begin(), fds.begin() + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_LE(fds.size(), 4u) << r->stdout_text;
}

TEST(RunCommand, HugeTimeOutMeansNoDeadline) {
  auto r = sh("exit 0", false, std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(r.has_value()) << r.error();
}

TEST(RunCommandBlocking, RunsOnItsOwnLoop) {
  auto r = run_command_blocking("/bin/sh", {"-c", "echo x; exit 4"}, 5000, "L", false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "L (4)\nx");
}

}  // namespace
}  // namespace zentu::exporting
