// Finding ffmpeg and ffprobe for the local export: the order in which places are searched, and
// the walk along it, blocking or on the caller's event loop.
#include "export/local_export.h"

#include <filesystem>
#include <system_error>

#include "common/child_process.h"
#include "common/env.h"
#include "common/text.h"
#include "export/validation.h"

namespace zentu::exporting {
namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {
// A -version run that has not ended by then counts as a failed test.
constexpr std::chrono::seconds kVersionTimeout{10};

// The tests look only at how the run ended, so neither output stream is kept.
ChildOptions quiet() {
  ChildOptions options;
  options.capture_stdout = false;
  options.capture_stderr = false;
  return options;
}
}  // namespace

// A non-blank request wins over the environment variable, and either one ends the search: it is
// stored as given, with no candidates and no test.
FallbackToolSearch fallback_export_tool_search(const std::optional<std::string>& requested, const char* env_var,
                                               const std::vector<std::string>& fallbacks) {
  FallbackToolSearch search;
  if (requested && !is_blank(*requested)) {
    search.named = *requested;
    return search;
  }
  if (auto env = env_text(env_var); env && !is_blank(*env)) {
    search.named = *env;
    return search;
  }
  // Must come before front() and back() below, which need at least one element.
  if (fallbacks.empty()) return search;
  const std::string& name = fallbacks.front();
  // Bundled copies go ahead of the caller's fallbacks. Since every fallback is appended,
  // `last_resort`, which is the first or the last of them, is itself among the candidates.
  search.candidates = bundled_tool_paths(name);
  search.candidates.insert(search.candidates.end(), fallbacks.begin(), fallbacks.end());
  // A program on PATH whose test did not answer in time (a loaded machine) is still the one to run.
  search.last_resort = name.find('/') == std::string::npos && program_on_path(name.c_str()) ? name : fallbacks.back();
  return search;
}

bool fallback_export_tool_present(const std::string& program) {
  if (program.find('/') == std::string::npos) return true;  // looked up on PATH when started
  std::error_code ec;
  // With the error_code overload a failed lookup reads as absent instead of throwing.
  return fs::exists(fs::path(program), ec);
}

// Blocks for up to kVersionTimeout. The exit code counts only when the child ended by exiting.
bool fallback_export_tool_works(const std::string& program) {
  if (!fallback_export_tool_present(program)) return false;
  auto run = run_child_blocking(program, {"-version"}, kVersionTimeout, quiet());
  return run.kind == ChildRun::Kind::exited && run.code == 0;
}

// Takes `program` by value so that the coroutine owns its text while suspended.
asio::awaitable<bool> fallback_export_tool_works_async(std::string program) {
  if (!fallback_export_tool_present(program)) co_return false;
  std::vector<std::string> args{"-version"};
  auto run = co_await run_child(std::move(program), std::move(args), kVersionTimeout, quiet());
  co_return run.kind == ChildRun::Kind::exited && run.code == 0;
}

// False when the test's outcome can't change the answer: the candidate is the last resort and
// nothing after it is present, so pass or fail it would be returned. With candidates "ffmpeg",
// "/x/ffmpeg" and last resort "ffmpeg", index 0 needs a test only if "/x/ffmpeg" exists. A later
// bare name always counts as present.
bool fallback_export_tool_test_decides(const FallbackToolSearch& search, std::size_t index) {
  if (index >= search.candidates.size() || search.candidates[index] != search.last_resort) return true;
  for (auto i = index + 1; i < search.candidates.size(); ++i)
    if (fallback_export_tool_present(search.candidates[i])) return true;
  return false;
}

// Tests run one after another, each up to the timeout, so a thread serving an event loop should
// use the async form.
std::string resolve_fallback_export_tool(const std::optional<std::string>& requested, const char* env_var,
                                         const std::vector<std::string>& fallbacks) {
  auto search = fallback_export_tool_search(requested, env_var, fallbacks);
  if (search.named) return *search.named;
  for (std::size_t i = 0; i < search.candidates.size(); ++i) {
    const auto& candidate = search.candidates[i];
    if (!fallback_export_tool_present(candidate)) continue;
    // The order matters: when the test decides nothing, the short-circuit returns the candidate
    // without starting it.
    if (!fallback_export_tool_test_decides(search, i) || fallback_export_tool_works(candidate)) return candidate;
  }
  // Reached when no present candidate passed, so the tool returned may have failed its own test.
  return search.last_resort;
}

// Same walk as the blocking form, and the two must stay in step. The search is built by the caller
// and held by value, so `candidate` stays valid across the co_await.
asio::awaitable<std::string> resolve_fallback_export_tool_async(FallbackToolSearch search) {
  if (search.named) co_return *search.named;
  for (std::size_t i = 0; i < search.candidates.size(); ++i) {
    const auto& candidate = search.candidates[i];
    if (!fallback_export_tool_present(candidate)) continue;
    if (!fallback_export_tool_test_decides(search, i) || co_await fallback_export_tool_works_async(candidate))
      co_return candidate;
  }
  co_return search.last_resort;
}

}  // namespace zentu::exporting
