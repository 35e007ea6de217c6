#include "export/command_runner.h"
#include "export/export_request.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <limits>
#include <system_error>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/process/v2/environment.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>

namespace zentu::exporting {

namespace asio = boost::asio;
namespace bp = boost::process::v2;
using namespace asio::experimental::awaitable_operators;

namespace {

// Puts the child into a process group of its own, so that a time-out can end it together with
// anything it started.
struct OwnProcessGroup {
  template <typename Launcher>
  bp::error_code on_exec_setup(Launcher&, const bp::filesystem::path&, const char* const*&) {
    if (::setpgid(0, 0) != 0) return bp::error_code(errno, bp::system_category());
    return {};
  }
};

// Decodes one UTF-8 code point at `i`; returns its length, 0 when invalid.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i, char32_t* out = nullptr) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    if (out) *out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
  else if (b0 == 0xE0) { len = 3; cp = b0 & 0x0F; lo = 0xA0; }
  else if (b0 >= 0xE1 && b0 <= 0xEC) { len = 3; cp = b0 & 0x0F; }
  else if (b0 == 0xED) { len = 3; cp = b0 & 0x0F; hi = 0x9F; }
  else if (b0 >= 0xEE && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; }
  else if (b0 == 0xF0) { len = 4; cp = b0 & 0x07; lo = 0x90; }
  else if (b0 >= 0xF1 && b0 <= 0xF3) { len = 4; cp = b0 & 0x07; }
  else if (b0 == 0xF4) { len = 4; cp = b0 & 0x07; hi = 0x8F; }
  else return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
    if (b < l || b > h) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (out) *out = cp;
  return len;
}

// Length of the maximal prefix of an invalid sequence at `i` (at least 1), as WHATWG decoders
// replace it with one U+FFFD.
std::size_t invalid_prefix_length(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
  else if (b0 == 0xE0) { len = 3; lo = 0xA0; }
  else if (b0 >= 0xE1 && b0 <= 0xEC) len = 3;
  else if (b0 == 0xED) { len = 3; hi = 0x9F; }
  else if (b0 >= 0xEE && b0 <= 0xEF) len = 3;
  else if (b0 == 0xF0) { len = 4; lo = 0x90; }
  else if (b0 >= 0xF1 && b0 <= 0xF3) len = 4;
  else if (b0 == 0xF4) { len = 4; hi = 0x8F; }
  else return 1;
  std::size_t k = 1;
  for (; k < len && i + k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
    if (b < l || b > h) break;
  }
  return k;
}

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string exit_error(const std::string& label, int code, const CommandOutput& out) {
  const std::string& source = is_blank(out.stderr_text) ? out.stdout_text : out.stderr_text;
  return label + " (" + std::to_string(code) + ")\n" + tail(source, 80);
}

// The program to execute: a text with '/' as it is, a bare name searched on PATH.
bp::filesystem::path executable_for(const std::string& program) {
  if (program.find('/') != std::string::npos) return bp::filesystem::path(program);
  if (program.empty()) return {};
  try {
    return bp::environment::find_executable(program);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t len = utf8_sequence_length(bytes, i);
    if (len > 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += invalid_prefix_length(bytes, i);
    }
  }
  return out;
}

std::string_view trim_unicode(std::string_view text) {
  // Leading.
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp = 0;
    const std::size_t len = utf8_sequence_length(text, begin, &cp);
    if (len == 0 || !is_unicode_space(cp)) break;
    begin += len;
  }
  // Trailing: walk code points forward, remembering the end of the last non-space one.
  std::size_t end = begin, i = begin;
  while (i < text.size()) {
    char32_t cp = 0;
    std::size_t len = utf8_sequence_length(text, i, &cp);
    if (len == 0) {
      len = 1;
      end = i + 1;
    } else if (!is_unicode_space(cp)) {
      end = i + len;
    }
    i += len;
  }
  return text.substr(begin, end - begin);
}

std::string tail(std::string_view text, std::size_t n) {
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty() || n == 0) return {};
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = trimmed.find('\n', start);
    std::string_view line =
        trimmed.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  const std::size_t first = lines.size() > n ? lines.size() - n : 0;
  std::string out;
  for (std::size_t k = first; k < lines.size(); ++k) {
    if (k > first) out.push_back('\n');
    out.append(lines[k]);
  }
  return out;
}

asio::awaitable<std::expected<CommandOutput, std::string>> run_command(
    std::string program, std::vector<std::string> args, std::uint64_t timeout_ms,
    std::string label, bool allow_failure) {
  auto ex = co_await asio::this_coro::executor;
  const bp::filesystem::path exe = executable_for(program);
  if (exe.empty()) {
    co_return std::unexpected(label + ": " +
                              std::make_error_code(std::errc::no_such_file_or_directory).message());
  }

  asio::readable_pipe out_pipe(ex), err_pipe(ex);
  std::optional<bp::process> child;
  try {
    child.emplace(ex, exe, args, bp::process_stdio{nullptr, out_pipe, err_pipe}, OwnProcessGroup{});
  } catch (const bp::system_error& e) {
    co_return std::unexpected(label + ": " + e.code().message());
  } catch (const std::exception& e) {
    co_return std::unexpected(label + ": " + e.what());
  }
  const auto pid = child->id();

  std::string out_bytes, err_bytes;
  auto read_all = [](asio::readable_pipe& pipe, std::string& into) -> asio::awaitable<bp::error_code> {
    auto [ec, n] = co_await asio::async_read(pipe, asio::dynamic_buffer(into),
                                             asio::as_tuple(asio::use_awaitable));
    co_return ec;
  };
  // The exit is awaited on a pidfd of our own and reaped with a non-blocking waitpid, so a spurious
  // wake-up never turns into a blocking wait on the event loop's thread.
  int status = 0;
  bool reaped = false;
  auto wait_exit = [pid, &status, &reaped]() -> asio::awaitable<bp::error_code> {
    auto ex = co_await asio::this_coro::executor;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    std::optional<asio::posix::stream_descriptor> pidfd;
    if (fd >= 0) pidfd.emplace(ex, fd);
    asio::steady_timer poll(ex);
    for (;;) {
      const int r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        reaped = true;
        co_return bp::error_code{};
      }
      if (r < 0 && errno != EINTR) co_return bp::error_code(errno, bp::system_category());
      bp::error_code ec;
      if (pidfd) {
        std::tie(ec) = co_await pidfd->async_wait(asio::posix::descriptor_base::wait_read,
                                                  asio::as_tuple(asio::use_awaitable));
      } else {
        poll.expires_after(std::chrono::milliseconds(5));
        std::tie(ec) = co_await poll.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      if (ec) co_return ec;
    }
  };
  auto drain_and_wait = [&]() -> asio::awaitable<std::tuple<bp::error_code, bp::error_code, bp::error_code>> {
    co_return co_await (read_all(out_pipe, out_bytes) && read_all(err_pipe, err_bytes) && wait_exit());
  };

  // A time-out too large for the clock means no deadline.
  using clock = std::chrono::steady_clock;
  const auto max_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock::duration::max()).count() / 2);
  std::tuple<bp::error_code, bp::error_code, bp::error_code> done;
  if (timeout_ms >= max_ms) {
    done = co_await drain_and_wait();
  } else {
    asio::steady_timer timer(ex, std::chrono::milliseconds(timeout_ms));
    auto raced = co_await (drain_and_wait() || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (raced.index() == 1) {
      // Deadline passed: end the child's whole group and reap it before returning.
      // (Unless the exit was reaped in the same instant: then the pid is no longer ours to signal.)
      if (!reaped) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
      }
      out_pipe.close();
      err_pipe.close();
      if (!reaped) co_await wait_exit();
      child->detach();
      co_return std::unexpected(label + ": timed out after " + std::to_string(timeout_ms) + "ms");
    }
    done = std::get<0>(std::move(raced));
  }

  const auto& [out_ec, err_ec, wait_ec] = done;
  if (!wait_ec) child->detach();  // reaped here; nothing left for the handle to do
  for (const auto& ec : {out_ec, err_ec}) {
    if (ec && ec != asio::error::eof) co_return std::unexpected(label + ": " + ec.message());
  }
  if (wait_ec) co_return std::unexpected(label + ": " + wait_ec.message());

  CommandOutput output{utf8_lossy(out_bytes), utf8_lossy(err_bytes), std::nullopt};
  int reported = -1;
  if (WIFEXITED(status)) {
    output.code = WEXITSTATUS(status);
    reported = WEXITSTATUS(status);
  }
  if (output.code == 0 || allow_failure) co_return output;
  co_return std::unexpected(exit_error(label, reported, output));
}

std::expected<CommandOutput, std::string> run_command_blocking(
    std::string program, std::vector<std::string> args, std::uint64_t timeout_ms,
    std::string label, bool allow_failure) {
  asio::io_context ctx;
  auto fut = asio::co_spawn(ctx,
                            run_command(std::move(program), std::move(args), timeout_ms,
                                        std::move(label), allow_failure),
                            asio::use_future);
  ctx.run();
  try {
    return fut.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace zentu::exporting
