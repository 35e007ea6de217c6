/*
 * Runs a child process through run_child and turns its end into a CommandOutput or an error text
 * that begins with the caller's label. The captured bytes pass through utf8_lossy first, so the
 * later text steps work on valid UTF-8. On a refused exit, exit_error picks the stream to quote
 * and tail shortens it. run_command_blocking drives the same coroutine on an event loop of its
 * own. is_blank comes from the export request code, which in turn relies on trim_unicode here.
 */
#include "export/command_runner.h"
#include "export/export_request.h"
#include "common/child_process.h"

#include <algorithm>


#include <cerrno>
#include <chrono>
#include <exception>
#include <limits>
#include <system_error>
#include <tuple>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace zentu::exporting {

namespace asio = boost::asio;

namespace {

// Decodes one UTF-8 code point at `i`; returns its length, 0 when invalid.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i, char32_t* out = nullptr) {
  // The caller must ensure that i is inside the text; the bytes after it are bounds-checked below.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    if (out) *out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  // Bounds for the second byte, narrowed for four lead bytes: E0 and F0 raise the lower one to
  // refuse overlong forms, ED lowers the upper one to refuse surrogates, and F4 lowers it to stop
  // at U+10FFFF. Lead bytes C0, C1 and F5 upwards fit no branch and are invalid.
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
    // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC. *out is written
    // after the loop, so an invalid sequence leaves it untouched.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (out) *out = cp;
  return len;
}

// Length of the maximal prefix of an invalid sequence at `i` (at least 1), as WHATWG decoders
// replace it with one U+FFFD.
std::size_t invalid_prefix_length(std::string_view s, std::size_t i) {
  // The lead byte ranges must stay the same as in utf8_sequence_length, or the two would disagree
  // on where a bad sequence ends. E2 82 followed by 'A' gives 2, hence one replacement; ED A0 80
  // gives 1 at each byte, hence three.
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

// Standard output is quoted when standard error is blank, so that a program reporting there still
// explains its failure. At most the last 80 lines are kept.
std::string exit_error(const std::string& label, int code, const CommandOutput& out) {
  const std::string& source = is_blank(out.stderr_text) ? out.stdout_text : out.stderr_text;
  return label + " (" + std::to_string(code) + ")\n" + tail(source, 80);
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
      // At least 1, so the loop advances on any input.
      i += invalid_prefix_length(bytes, i);
    }
  }
  return out;
}

// The result is a view into the argument and must not outlive its bytes. An invalid byte counts as
// text, not as space, so it stops the trimming at either end.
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
  // For " a b \n" begin is 1, and end moves to 2 after 'a' and to 4 after 'b'; the later spaces
  // leave it there, giving "a b".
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
  // "a\r\nb\nc\n" with n = 2 gives three lines after trimming, so first is 1 and the result is
  // "b\nc".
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
  // A time-out too large for the clock means no deadline.
  using clock = std::chrono::steady_clock;
  // Half the clock's range leaves room to add the limit to the current time without overflow. It
  // also keeps the cast to a signed count below in range.
  const auto max_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock::duration::max()).count() / 2);
  const auto limit = timeout_ms >= max_ms ? std::chrono::milliseconds(-1)
                                          : std::chrono::milliseconds(static_cast<std::int64_t>(timeout_ms));
  ChildRun run = co_await run_child(std::move(program), std::move(args), limit);
  switch (run.kind) {
    case ChildRun::Kind::start_failed:
      co_return std::unexpected(label + ": " + std::generic_category().message(run.start_error));
    case ChildRun::Kind::timed_out:
      co_return std::unexpected(label + ": timed out after " + std::to_string(timeout_ms) + "ms");
    case ChildRun::Kind::exited:
    case ChildRun::Kind::signaled:
      break;
  }
  CommandOutput output{utf8_lossy(run.out), utf8_lossy(run.err), std::nullopt};
  // A child ended by a signal has no exit code, so the error text shows -1 for it.
  int reported = -1;
  if (run.kind == ChildRun::Kind::exited) {
    output.code = run.code;
    reported = run.code;
  }
  // An absent code does not equal 0, so an end by signal is a failure too. With allow_failure the
  // caller has to look at the code itself; a failed start or a time-out has already returned an
  // error by then.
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
  // Must come before fut.get(): nothing else drives this context, so the future would not become
  // ready. run() returns once the coroutine has finished.
  ctx.run();
  try {
    return fut.get();
  } catch (const std::exception& e) {
    // An exception from the coroutine arrives through the future and becomes an error text, here
    // without the label.
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace zentu::exporting
