#pragma once
// Running ffprobe and ffmpeg for the export validation, through the one child launcher
// (common/child_process.h).
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace zentu::exporting {

// What one run that ended left behind. Texts are the captured bytes decoded as UTF-8
// (invalid sequences become U+FFFD), whole and untrimmed.
struct CommandOutput {
  std::string stdout_text;
  std::string stderr_text;
  std::optional<std::int32_t> code;  // exit code; absent when the child was ended by a signal
};

// Starts `program` with `args` passed one to one (no shell). Standard input is the null
// device; standard output and error are captured. A bare program name is looked up on PATH.
// The child runs in a process group of its own; when `timeout_ms` passes the group is killed
// and reaped before the run returns.
// Errors (each beginning with `label`):
//   "{label}: timed out after {timeout_ms}ms"
//   "{label}: {system description}"           the child could not be started or read
//   "{label} ({code})\n{tail of output}"      unsuccessful end while failure is not allowed
boost::asio::awaitable<std::expected<CommandOutput, std::string>> run_command(
    std::string program, std::vector<std::string> args, std::uint64_t timeout_ms,
    std::string label, bool allow_failure);

// The same run on a private event loop; blocks the calling thread. For the tool search.
std::expected<CommandOutput, std::string> run_command_blocking(
    std::string program, std::vector<std::string> args, std::uint64_t timeout_ms,
    std::string label, bool allow_failure);

// The last `n` lines of `text` after trimming white space from both ends; lines split at
// "\n" (a "\r" right before it dropped), joined with "\n".
std::string tail(std::string_view text, std::size_t n);

// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Removes Unicode white space from both ends of a UTF-8 text.
std::string_view trim_unicode(std::string_view text);

}  // namespace zentu::exporting
