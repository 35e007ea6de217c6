// The child launcher: posix_spawn into a group of its own, pipes drained on the event loop, the exit
// awaited on a pidfd without reaping until the group is dealt with.
#include "common/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <exception>
#include <optional>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

extern char** environ;

namespace zentu {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int release() { return std::exchange(fd, -1); }
};

// Owns the spawned child until it is reaped: dropping it (an exception, a cancelled coroutine)
// kills the group and reaps, so no child outlives its run.
struct Child {
  pid_t pid = -1;
  bool reaped = false;
  int status = 0;
  ~Child() {
    if (pid > 0 && !reaped) {
      kill_group();
      reap();
    }
  }
  void kill_group() const {
    // The child is not reaped yet, so its pid (and the group id) cannot have been reused.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  // Blocking reap; only called once the child has ended or was killed.
  void reap() {
    while (!reaped) {
      const int r = ::waitpid(pid, &status, 0);
      if (r == pid || (r < 0 && errno != EINTR)) reaped = true;
    }
  }
  // True once the child has ended; leaves it unreaped (a zombie keeps the group id ours).
  bool has_ended() const {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    return info.si_pid == pid;
  }
};

asio::awaitable<void> drain(asio::posix::stream_descriptor& pipe, std::string& sink, std::size_t keep) {
  std::array<char, 16384> buf;
  for (;;) {
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buf), kTuple);
    sink.append(buf.data(), n);
    if (keep != 0 && sink.size() > 2 * keep) sink.erase(0, sink.size() - keep);
    if (ec) co_return;
  }
}

// Waits until the child has ended, without reaping it.
asio::awaitable<void> await_end(const Child& child) {
  auto ex = co_await asio::this_coro::executor;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
  std::optional<asio::posix::stream_descriptor> pidfd;
  if (fd >= 0) pidfd.emplace(ex, fd);
  asio::steady_timer tick(ex);
  while (!child.has_ended()) {
    if (pidfd) {
      auto [ec] = co_await pidfd->async_wait(asio::posix::descriptor_base::wait_read, kTuple);
      if (ec == asio::error::operation_aborted) co_return;
    } else {
      tick.expires_after(std::chrono::milliseconds(10));
      auto [ec] = co_await tick.async_wait(kTuple);
      if (ec == asio::error::operation_aborted) co_return;
    }
  }
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(kTuple);
}

}  // namespace

asio::awaitable<ChildRun> run_child(std::string program, std::vector<std::string> args,
                                    std::chrono::milliseconds timeout, ChildOptions options) {
  auto ex = co_await asio::this_coro::executor;
  ChildRun run;
  if (program.empty()) {
    run.start_error = ENOENT;
    co_return run;
  }

  std::array<int, 2> out_pipe{-1, -1}, err_pipe{-1, -1};
  if ((options.capture_stdout && ::pipe2(out_pipe.data(), O_CLOEXEC) != 0) ||
      (options.capture_stderr && ::pipe2(err_pipe.data(), O_CLOEXEC) != 0)) {
    run.start_error = errno;
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      if (fd >= 0) ::close(fd);
    co_return run;
  }
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]), err_read(err_pipe[0]), err_write(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.capture_stdout) posix_spawn_file_actions_adddup2(&actions, out_write.fd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (options.capture_stderr) posix_spawn_file_actions_adddup2(&actions, err_write.fd, 2);
  else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Listening sockets and every other descriptor stay with us, whatever their close-on-exec flag.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program);
  for (auto& a : args) owned.push_back(std::move(a));
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  Child child;
  const bool search = program.find('/') == std::string::npos;
  const int rc = search ? ::posix_spawnp(&child.pid, program.c_str(), &actions, &attr, argv.data(), environ)
                        : ::posix_spawn(&child.pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  out_write.reset();
  err_write.reset();
  if (rc != 0) {
    child.pid = -1;
    run.start_error = rc;
    co_return run;
  }

  std::optional<asio::posix::stream_descriptor> out, err;
  if (options.capture_stdout) out.emplace(ex, out_read.release());
  if (options.capture_stderr) err.emplace(ex, err_read.release());
  auto drain_all_and_end = [&]() -> asio::awaitable<void> {
    if (out && err) co_await (drain(*out, run.out, 0) && drain(*err, run.err, options.stderr_keep) && await_end(child));
    else if (out) co_await (drain(*out, run.out, 0) && await_end(child));
    else if (err) co_await (drain(*err, run.err, options.stderr_keep) && await_end(child));
    else co_await await_end(child);
  };
  // Ends once the child has ended and its pipes stayed open for the grace period.
  auto end_then_grace = [&]() -> asio::awaitable<void> {
    co_await await_end(child);
    co_await sleep_for(options.exit_grace);
  };

  using clock = std::chrono::steady_clock;
  const bool limited = timeout.count() >= 0 &&
                       timeout < std::chrono::duration_cast<std::chrono::milliseconds>(clock::duration::max() / 2);
  const auto no_limit = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::hours(24 * 365));
  auto raced = co_await (drain_all_and_end() || end_then_grace() || sleep_for(limited ? timeout : no_limit));
  if (raced.index() != 0) {
    // Timed out, or something the child started still holds its pipes: end the whole group.
    child.kill_group();
  }
  if (out) out->close();
  if (err) err->close();
  if (raced.index() == 2) {
    co_await await_end(child);
    child.reap();
    run.kind = ChildRun::Kind::timed_out;
    co_return run;
  }
  child.reap();  // has ended: does not block
  if (WIFEXITED(child.status)) {
    run.kind = ChildRun::Kind::exited;
    run.code = WEXITSTATUS(child.status);
  } else {
    run.kind = ChildRun::Kind::signaled;
    run.code = WIFSIGNALED(child.status) ? WTERMSIG(child.status) : -1;
  }
  co_return run;
}

ChildRun run_child_blocking(std::string program, std::vector<std::string> args, std::chrono::milliseconds timeout,
                            ChildOptions options) {
  asio::io_context ctx;
  auto fut = asio::co_spawn(ctx, run_child(std::move(program), std::move(args), timeout, options), asio::use_future);
  ctx.run();
  try {
    return fut.get();
  } catch (const std::exception&) {
    ChildRun failed;
    failed.start_error = EIO;
    return failed;
  }
}

}  // namespace zentu
