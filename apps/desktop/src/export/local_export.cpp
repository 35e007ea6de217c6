// Running the local export: the child runs, the sources' probes, and the export from a snapshot
// to a saved file with its result.
#include "export/local_export.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "common/child_process.h"
#include "common/file_replace.h"
#include "common/text.h"
#include "export/export_save.h"
#include "common/env.h"
#include "export/command_runner.h"
#include "export/local_export_text.h"

namespace zentu::exporting {
namespace fs = std::filesystem;
namespace asio = boost::asio;
using nlohmann::json;
using namespace local_export_text;

// ---- running a child ----------------------------------------------------------------------------

namespace {
// Used for ffprobe and ffmpeg runs alike; run_export_child shortens the text further before it is
// reported.
constexpr std::size_t kStderrKeepBytes = 64 * 1024;
}  // namespace

// Runs ffprobe or ffmpeg and reduces the result to three outcomes: not started, timed out, or
// exited with a code. Callers have to check both the kind and the code, since an exit with an
// error is still `exited`.
asio::awaitable<ChildOutcome> run_export_child(std::string program, std::vector<std::string> args,
                                               std::chrono::milliseconds timeout, bool capture_stdout) {
  ChildOptions options;
  options.capture_stdout = capture_stdout;
  options.stderr_keep = kStderrKeepBytes;
  ChildRun run = co_await run_child(std::move(program), std::move(args), timeout, options);
  ChildOutcome outcome;
  outcome.stdout_text = std::move(run.out);
  // Made valid UTF-8 first, since the tail ends up in error texts and in the JSON result, whose
  // strings must be UTF-8.
  outcome.stderr_tail = tail(utf8_lossy(run.err), 80);
  switch (run.kind) {
    case ChildRun::Kind::start_failed:
      outcome.kind = ChildOutcome::Kind::start_failed;
      outcome.start_error = sys_text(run.start_error);
      break;
    case ChildRun::Kind::timed_out:
      outcome.kind = ChildOutcome::Kind::timed_out;
      break;
    case ChildRun::Kind::exited:
    case ChildRun::Kind::signaled:
      outcome.kind = ChildOutcome::Kind::exited;
      // A child ended by a signal has no exit code. It gets -1, so the callers' test for a code
      // other than 0 treats it as a failure.
      outcome.code = run.kind == ChildRun::Kind::exited ? run.code : -1;
      break;
  }
  co_return outcome;
}


// ---- what the sources hold -----------------------------------------------------------------------

namespace {
std::vector<std::string> probe_source_args(const std::string& path) {
  // Asks for the container's duration and the type of each stream, as JSON on stdout; "-v error"
  // limits the log to errors.
  return {"-v", "error", "-show_entries", "format=duration:stream=codec_type", "-of", "json", path};
}
}  // namespace

// nullopt means that nothing is known about the source: ffprobe did not start, timed out, failed
// or printed no JSON object. That differs from a probe whose has_audio is false, which says the
// source was read and no sound stream was found.
asio::awaitable<std::optional<SourceProbe>> probe_fallback_export_source(std::string ffprobe, std::string path,
                                                                         std::chrono::milliseconds timeout) {
  std::vector<std::string> args = probe_source_args(path);
  auto run = co_await run_export_child(std::move(ffprobe), std::move(args), timeout, true);
  if (run.kind != ChildOutcome::Kind::exited || run.code != 0) co_return std::nullopt;
  // With exceptions turned off, broken JSON comes back as a discarded value, which has to be
  // tested for.
  auto doc = json::parse(run.stdout_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) co_return std::nullopt;
  SourceProbe probe;
  probe.has_audio = false;
  if (auto* streams = member(doc, "streams"); streams && streams->is_array())
    for (const auto& st : *streams)
      if (string_member(st, "codec_type") == std::optional<std::string>("audio")) probe.has_audio = true;
  // ffprobe writes the duration as a string, such as "12.345000". With no such string the duration
  // is left unset while the sound answer still counts.
  if (auto* d = nested(doc, {"format", "duration"}); d && d->is_string()) probe.duration_seconds = parse_decimal(d->get<std::string>());
  co_return probe;
}

// ---- the export ---------------------------------------------------------------------------------

namespace {

// Candidates in order of preference: the bare program name comes before the fixed path.
std::vector<std::string> ffmpeg_fallbacks() {
  return {"ffmpeg", "/private/tmp/zentu-tools/node_modules/@ffmpeg-installer/darwin-arm64/ffmpeg"};
}
std::vector<std::string> ffprobe_fallbacks() {
  return {"ffprobe", "/private/tmp/zentu-tools/node_modules/@ffprobe-installer/darwin-arm64/ffprobe"};
}
// The limit for one probe, not for the whole set; a shorter time-out in the request lowers it.
constexpr std::chrono::milliseconds kProbeTimeout{30000};
constexpr std::size_t kProbeParallel = 4;

// Probes paths[first, last) side by side.
asio::awaitable<std::vector<std::optional<SourceProbe>>> probe_sources(const std::string& ffprobe,
                                                                       const std::vector<std::string>& paths,
                                                                       std::size_t first, std::size_t last,
                                                                       std::chrono::milliseconds timeout) {
  using namespace asio::experimental::awaitable_operators;
  // The && operator joins a fixed number of awaitables, while the number of paths is known only at
  // run time, so the range is halved until one path is left. For [0, 4) that is [0, 2) and [2, 4),
  // then single paths. The left half's results go first, which keeps the answers in path order.
  // The strings are taken by reference and must outlive the wait.
  std::vector<std::optional<SourceProbe>> out;
  if (last <= first) co_return out;
  if (last - first == 1) {
    out.push_back(co_await probe_fallback_export_source(ffprobe, paths[first], timeout));
    co_return out;
  }
  const auto mid = first + (last - first) / 2;
  auto [a, b] = co_await (probe_sources(ffprobe, paths, first, mid, timeout) &&
                          probe_sources(ffprobe, paths, mid, last, timeout));
  out = std::move(a);
  out.insert(out.end(), b.begin(), b.end());
  co_return out;
}

// Probes every path, kProbeParallel at a time.
asio::awaitable<std::vector<std::optional<SourceProbe>>> probe_in_batches(const std::string& ffprobe,
                                                                          const std::vector<std::string>& paths,
                                                                          std::chrono::milliseconds timeout) {
  std::vector<std::optional<SourceProbe>> out;
  // A batch ends before the next starts: 10 paths run as 4, 4 and 2. With a limit of 30 seconds,
  // sources that all hang can therefore take about 90 seconds. Answer i belongs to paths[i], which
  // the export relies on to match answers to clips.
  for (std::size_t first = 0; first < paths.size(); first += kProbeParallel) {
    auto batch = co_await probe_sources(ffprobe, paths, first, std::min(paths.size(), first + kProbeParallel), timeout);
    out.insert(out.end(), batch.begin(), batch.end());
  }
  co_return out;
}

// Removes the export's private staging folder however the export ends, staged inputs and all;
// only when the output could not be copied out (keep_output) does the staged output stay, being
// the export's one copy.
struct StagingCleanup {
  fs::path dir;
  bool keep_output = false;
  explicit StagingCleanup(fs::path d) : dir(std::move(d)) {}
  // Not copyable, because the destructor of a second object would remove the folder while the
  // first still needs it.
  StagingCleanup(const StagingCleanup&) = delete;
  StagingCleanup& operator=(const StagingCleanup&) = delete;
  ~StagingCleanup() {
    std::error_code ec;
    if (!keep_output) {
      // Errors go into `ec` and are dropped, as a destructor must not throw and the export's
      // result is settled by then.
      fs::remove_all(dir, ec);
      return;
    }
    // Listed first and removed afterwards, because whether a directory walk notices entries
    // removed under it is unspecified. Removing a symbolic link takes away the link, not the file
    // it points to.
    std::vector<fs::path> inputs;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename() != "output.mp4") inputs.push_back(it->path());
    for (const auto& input : inputs) fs::remove(input, ec);
  }
};

std::string filename_text(const fs::path& p) {
  auto name = p.filename().native();
  // The name goes into the JSON result, so one that is empty or not valid UTF-8 is replaced by a
  // fixed name.
  if (name.empty() || !is_valid_utf8(name)) return "zentu-fallback-export.mp4";
  return name;
}

}  // namespace

// Gives one answer per path, in the order of `paths`, after settling which ffprobe to use. A named
// program is used without a test; otherwise the first present candidate is tried, and the general
// search runs only when that one fails or none is present.
asio::awaitable<std::vector<std::optional<SourceProbe>>> probe_fallback_export_sources(
    FallbackToolSearch ffprobe, std::vector<std::string> paths, std::chrono::milliseconds timeout) {
  using namespace asio::experimental::awaitable_operators;
  // A timeline with images only needs no ffprobe, so none is looked for.
  if (paths.empty()) co_return std::vector<std::optional<SourceProbe>>{};
  if (ffprobe.named) co_return co_await probe_in_batches(*ffprobe.named, paths, timeout);
  // The first present candidate is, as a rule, the one the search settles on: its test (when it
  // can change the answer at all) and the probes need not wait for each other.
  auto& candidates = ffprobe.candidates;
  auto first = std::find_if(candidates.begin(), candidates.end(), fallback_export_tool_present);
  if (first != candidates.end() && !fallback_export_tool_test_decides(ffprobe, first - candidates.begin()))
    co_return co_await probe_in_batches(*first, paths, timeout);
  if (first != candidates.end()) {
    // Both are awaited to the end. When the test fails, the probes made by that program are thrown
    // away and run again with another one.
    auto [works, probes] = co_await (fallback_export_tool_works_async(*first) && probe_in_batches(*first, paths, timeout));
    if (works) co_return probes;
    // Drops the failed candidate and the absent ones before it, so the search below does not test
    // them again: of absent, failed, next only the last remains. `candidates` refers into
    // `ffprobe`, so the search that is moved on sees the change.
    candidates.erase(candidates.begin(), first + 1);
  } else {
    candidates.clear();
  }
  auto program = co_await resolve_fallback_export_tool_async(std::move(ffprobe));
  co_return co_await probe_in_batches(program, paths, timeout);
}

// Checks the request and the clips, probes the sources, lays out the timeline, renders into a
// private staging folder and copies the file to the output. Refusals come before the costly steps
// where possible. A render that fails is an error, whereas a failed copy is still a success with
// `saved` false.
asio::awaitable<std::expected<json, std::string>> export_snapshot_with_local_ffmpeg(json snapshot,
                                                                                     ProjectExportRequest request) {
  using R = std::expected<json, std::string>;
  std::string format = request.format.value_or("mp4");
  if (format != "mp4") co_return R(std::unexpect, "fallback local export currently supports mp4 only, requested " + format + ".");

  auto clips = collect_fallback_export_clips(snapshot);
  if (!clips) co_return R(std::unexpect, clips.error());
  if (clips->empty()) co_return R(std::unexpect, "fallback local export requires at least one main video/image clip.");

  auto output = resolve_fallback_export_output(request);
  if (!output) co_return R(std::unexpect, output.error());
  // Made before the render, so a folder that cannot be created is reported at once and not after a
  // long ffmpeg run.
  if (output->has_parent_path()) {
    std::error_code ec;
    fs::create_directories(output->parent_path(), ec);
    if (ec) co_return R(std::unexpect, "创建导出目录失败 " + path_text(output->parent_path()) + "：" + ec.message());
  }

  // What the sources really hold: a video without a sound stream gets silence, and a clip that
  // runs past the end of its source is shortened so that the layout matches what ffmpeg renders.
  const auto timeout_ms = request.timeout_ms.value_or(kDefaultExportTimeoutMs);
  // The cap of 2^52 keeps the cast to a signed number from turning a huge request negative. The
  // time-out message still prints the value as requested.
  const auto timeout = std::chrono::milliseconds(
      static_cast<std::int64_t>(std::min<std::uint64_t>(timeout_ms, std::uint64_t{1} << 52)));
  // The probes' facts are applied to this copy. The clip counts in the result come from the
  // untouched `clips`.
  auto kept = *clips;
  std::vector<std::string> probe_warnings;
  std::string ffmpeg;
  {
    using namespace asio::experimental::awaitable_operators;
    // Distinct video paths only, so a source cut into five clips is probed once.
    std::vector<std::string> paths;
    for (const auto& c : kept)
      if (c.kind == "video" && std::find(paths.begin(), paths.end(), c.path) == paths.end()) paths.push_back(c.path);
    // ffmpeg is looked for while ffprobe reads the sources: neither needs the other.
    auto [found, answers] = co_await (
        resolve_fallback_export_tool_async(fallback_export_tool_search(request.ffmpeg, "ZENTU_FFMPEG", ffmpeg_fallbacks())) &&
        probe_fallback_export_sources(fallback_export_tool_search(std::nullopt, "ZENTU_FFPROBE", ffprobe_fallbacks()), paths,
                                      std::min(timeout, kProbeTimeout)));
    ffmpeg = std::move(found);
    // One entry per clip, in the order of `kept`. For video A, image B, video A the paths are {A}
    // and the facts are A's answer, nothing, A's answer. An image's path may not be in `paths`,
    // and then `at` is past the end, so the kind is tested before indexing.
    std::vector<std::optional<SourceProbe>> facts;
    for (const auto& c : kept) {
      const auto at = std::find(paths.begin(), paths.end(), c.path) - paths.begin();
      facts.push_back(c.kind == "video" ? answers[static_cast<std::size_t>(at)] : std::nullopt);
    }
    // Has to come before the timeline is built, since a shortened clip changes the layout.
    probe_warnings = apply_fallback_export_source_probes(kept, facts);
  }
  auto timeline = build_fallback_export_timeline(kept);
  // The probes' warnings are put ahead of the timeline's own, before fallback_export_warnings
  // reads the timeline.
  timeline.warnings.insert(timeline.warnings.begin(), probe_warnings.begin(), probe_warnings.end());
  auto staging = create_fallback_export_staging_dir();
  if (!staging) co_return R(std::unexpect, staging.error());
  // From here on every return removes the staging folder, early errors included, unless
  // keep_output has been set.
  StagingCleanup cleanup(*staging);
  auto staged = stage_fallback_export_segments(timeline.segments, *staging);
  if (!staged) co_return R(std::unexpect, staged.error());
  const fs::path staged_output = *staging / "output.mp4";

  auto settings = resolve_fallback_export_settings(snapshot, request);
  // The render goes to the staging folder and not to the requested output, so a run that fails or
  // times out leaves a file already at the output as it was.
  settings.staged_output = staged_output;
  auto warnings = fallback_export_warnings(timeline);

  auto args = build_fallback_export_ffmpeg_args(*staged, settings);
  if (!args) co_return R(std::unexpect, args.error());

  // Gets the request's full time-out, whatever the probes took before it. ffmpeg's stdout is not
  // needed, so it is not captured.
  auto run = co_await run_export_child(ffmpeg, *args, timeout, false);
  switch (run.kind) {
    case ChildOutcome::Kind::timed_out:
      co_return R(std::unexpect, "fallback ffmpeg export timed out after " + std::to_string(timeout_ms) + "ms");
    case ChildOutcome::Kind::start_failed:
      co_return R(std::unexpect, "fallback ffmpeg export failed to start: " + run.start_error);
    case ChildOutcome::Kind::exited:
      if (run.code != 0) {
        std::string text = "fallback ffmpeg export failed (" + std::to_string(run.code) + ")";
        if (!run.stderr_tail.empty()) text += "\n" + run.stderr_tail;
        co_return R(std::unexpect, text);
      }
  }

  std::error_code ec;
  // Exit code 0 alone does not show that the file is there. The size is read now because the
  // staged file is normally gone once the function has returned.
  auto size = fs::file_size(staged_output, ec);
  if (ec) co_return R(std::unexpect, "fallback export output missing " + path_text(staged_output) + ": " + ec.message());

  fs::path final_file = *output;
  bool saved = true;
  // A failed copy does not lose the render: the result then names the staged file, and a warning
  // gives the reason and the place.
  if (auto copy_error = copy_file_replacing(staged_output, *output)) {
    final_file = staged_output;  // the only copy: it stays
    saved = false;
    warnings.push_back("Could not copy the export to " + path_text(*output) + ": " + *copy_error +
                       "; the file stays at " + path_text(staged_output) + ".");
  }

  // Must be set before the function returns, as the cleanup acts on it then. The earlier returns
  // leave it false, so their folder goes as a whole.
  cleanup.keep_output = !saved;

  // Gaps are counted from the timeline and clips from the snapshot's list. A clip whose kind is
  // not "image" counts as a video, so the two clip counts add up to clipCount.
  std::size_t gaps = 0, images = 0, videos = 0;
  double gap_seconds = 0;
  for (const auto& seg : timeline.segments)
    if (const auto* g = std::get_if<FallbackExportGap>(&seg)) ++gaps, gap_seconds += g->duration_seconds;
  for (const auto& c : *clips) (c.kind == "image" ? images : videos)++;

  // Has no bufferBase64, so save_export_buffer_result takes `file` as its source when the callers
  // save this result.
  json result = json::object();
  result["bridgeMode"] = "fallback_indexeddb";
  result["byteLength"] = size;
  result["clipCount"] = clips->size();
  result["downloaded"] = false;
  result["durationSeconds"] = timeline.duration_seconds;
  result["exportMode"] = "fallback_local_ffmpeg";
  result["ffmpeg"] = ffmpeg;
  result["ffmpegArgs"] = *args;
  result["ffmpegStderrTail"] = run.stderr_tail;
  result["file"] = path_text(final_file);
  result["filename"] = filename_text(final_file);
  result["format"] = "mp4";
  result["gapCount"] = gaps;
  result["gapDurationSeconds"] = reread(gap_seconds);
  result["imageClipCount"] = images;
  result["includeAudio"] = settings.include_audio;
  result["mimeType"] = "video/mp4";
  result["requestedOutput"] = path_text(*output);
  // Tells whether the requested output was written; `success` is true either way, so a reader has
  // to look at both.
  result["saved"] = saved;
  result["savedFile"] = path_text(final_file);
  // The staging folder goes once the output is saved; the staged file is named only while it stays.
  result["stagedFile"] = saved ? json(nullptr) : json(path_text(staged_output));
  result["stillSpans"] = fallback_export_still_spans(timeline);
  result["success"] = true;
  result["videoClipCount"] = videos;
  result["visualSegmentCount"] = timeline.segments.size();
  // Includes the copy warning, which was added after the timeline's warnings were collected.
  result["warnings"] = warnings;
  co_return result;
}

}  // namespace zentu::exporting
