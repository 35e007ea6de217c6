#pragma once
// The one launcher for child processes (validator passes, the local export's ffmpeg, tool probes,
// the URL opener): posix_spawn only, never fork, so a multi-threaded app never runs code in a
// half-copied child. Every child leads a process group of its own; a time-out kills that group
// whole, and every wait has a limit.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace zentu {

struct ChildOptions {
  bool capture_stdout = true;  // otherwise the null device
  bool capture_stderr = true;  // otherwise the null device
  // When non-zero, only about the last `stderr_keep` bytes of standard error are kept.
  std::size_t stderr_keep = 0;
  // After the direct child has ended, how long its pipes may stay open (held by a process it left
  // behind) before the group is killed and the child's own result is taken as it stands.
  std::chrono::milliseconds exit_grace{500};
};

struct ChildRun {
  enum class Kind { exited, signaled, timed_out, start_failed };
  Kind kind = Kind::start_failed;
  int code = -1;         // exit status for `exited`, the signal number for `signaled`
  int start_error = 0;   // errno for `start_failed` (ENOENT for a program not found)
  std::string out;       // captured bytes, raw
  std::string err;
};

// Starts `program` (a bare name is searched on PATH) with `args` passed one to one, standard input
// from the null device, no descriptor of ours inherited. Completes when the child has ended and
// been reaped, or when `timeout` passed (the group is then killed and reaped first). A negative
// `timeout`, or one too large for the clock, means none.
boost::asio::awaitable<ChildRun> run_child(std::string program, std::vector<std::string> args,
                                           std::chrono::milliseconds timeout, ChildOptions options = {});

// The same on a private event loop; blocks the calling thread (keep it off event-loop threads).
ChildRun run_child_blocking(std::string program, std::vector<std::string> args, std::chrono::milliseconds timeout,
                            ChildOptions options = {});

}  // namespace zentu
