#pragma once
// Local ffmpeg export of a project snapshot: the main visual track (video and image clips end to
// end, black gaps between them) rendered to mp4 without the web editor.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "export/export_request.h"

namespace zentu::exporting {

// Tolerance for every comparison of positions on the track, seconds.
inline constexpr double kFallbackEps = 0.001;
inline constexpr double kDefaultImageSeconds = 0.5;
inline constexpr std::uint64_t kDefaultExportTimeoutMs = 300000;

struct FallbackExportClip {
  std::string path;
  std::string kind;  // "video" or "image"
  double start_seconds = 0;
  double duration_seconds = 0;
  double source_start_seconds = 0;
  double volume_db = 0;
  bool source_audio_enabled = false;
  bool muted = false;
  bool has_audio = false;
  bool default_duration_used = false;
};

struct FallbackExportGap {
  double duration_seconds = 0;
};

using FallbackExportSegment = std::variant<FallbackExportGap, FallbackExportClip>;

struct FallbackExportTimeline {
  std::vector<FallbackExportSegment> segments;
  std::vector<std::string> warnings;
  double duration_seconds = 0;
};

// ---- clips and timeline -------------------------------------------------------------------

std::string fmt_number(double value);
std::optional<std::string> fallback_export_source_path(const nlohmann::json& media_entry);
std::expected<std::vector<FallbackExportClip>, std::string> collect_fallback_export_clips(const nlohmann::json& snapshot);
FallbackExportTimeline build_fallback_export_timeline(const std::vector<FallbackExportClip>& clips);
std::vector<std::string> fallback_export_warnings(const FallbackExportTimeline& timeline);
// Where the rendered track stands still on purpose: its image segments, as the validation's
// `stillSpans` ([{startSeconds, endSeconds}], in track order).
nlohmann::json fallback_export_still_spans(const FallbackExportTimeline& timeline);

// ---- tool, staging, arguments ---------------------------------------------------------------

struct FallbackExportSettings {
  std::filesystem::path staged_output;
  std::string quality = "high";
  std::uint64_t width = 1080;
  std::uint64_t height = 1920;
  double fps = 30;
  bool include_audio = true;
};

// Canvas and frame-rate settings from the snapshot and the request (defaults and limits applied).
FallbackExportSettings resolve_fallback_export_settings(const nlohmann::json& snapshot, const ProjectExportRequest& request);

// Where a tool is looked for: a program named by the request or the environment is used untested;
// otherwise the candidates are tested in order (-version) and the first that works is used, else
// the last resort.
struct FallbackToolSearch {
  std::optional<std::string> named;
  std::vector<std::string> candidates;
  std::string last_resort;
};
FallbackToolSearch fallback_export_tool_search(const std::optional<std::string>& requested, const char* env_var,
                                               const std::vector<std::string>& fallbacks);
// The search walked on the calling thread, blocking it while each test runs.
std::string resolve_fallback_export_tool(const std::optional<std::string>& requested, const char* env_var,
                                         const std::vector<std::string>& fallbacks);
// The same walk on the caller's event loop.
boost::asio::awaitable<std::string> resolve_fallback_export_tool_async(FallbackToolSearch search);
// False without a run for a path (a text with "/") that names nothing; a bare name is looked up on
// PATH when it is started.
bool fallback_export_tool_present(const std::string& program);
bool fallback_export_tool_works(const std::string& program);
boost::asio::awaitable<bool> fallback_export_tool_works_async(std::string program);
// Whether the test of candidates[index] can change what the search returns: not when every later
// candidate is missing and the last resort is this same program, the answer whatever the test says.
// The walks skip such a test, which costs a start of the program.
bool fallback_export_tool_test_decides(const FallbackToolSearch& search, std::size_t index);

// The requested output (trimmed, made absolute), or nullopt when the request names none.
std::optional<std::filesystem::path> requested_fallback_export_output(const ProjectExportRequest& request);
// The output path: the requested one, or a new default file created exclusively inside a fresh
// private folder of the temporary folder. Errors are the texts the export reports.
std::expected<std::filesystem::path, std::string> resolve_fallback_export_output(const ProjectExportRequest& request);
// A fresh private staging folder zentu-fallback-export-{ms}-XXXXXX in the temporary folder.
std::expected<std::filesystem::path, std::string> create_fallback_export_staging_dir();
// Stages each clip as input-{n}.{ext}: a hard link to the source where the file system allows
// one, else a copy. The export removes the staged inputs when its run ends.
std::expected<std::vector<FallbackExportSegment>, std::string> stage_fallback_export_segments(
    const std::vector<FallbackExportSegment>& segments, const std::filesystem::path& staging_dir);
std::expected<std::vector<std::string>, std::string> build_fallback_export_ffmpeg_args(
    const std::vector<FallbackExportSegment>& segments, const FallbackExportSettings& settings);

// ---- running a child --------------------------------------------------------------------------

struct ChildOutcome {
  enum class Kind { exited, timed_out, start_failed } kind = Kind::exited;
  int code = 0;             // exit code; -1 when ended by a signal
  std::string stdout_text;  // captured only when asked for
  std::string stderr_tail;  // last lines of standard error
  std::string start_error;  // system text when the child could not be started
};

// Runs program with args (no shell, stdin on the null device). Standard error is captured (its
// tail kept); standard output is captured or sent to the null device. On a time-out, or when
// the awaiting task is dropped, the child is killed and reaped.
boost::asio::awaitable<ChildOutcome> run_export_child(std::string program, std::vector<std::string> args,
                                                      std::chrono::milliseconds timeout, bool capture_stdout);


// ---- what the sources hold ------------------------------------------------------------------

struct SourceProbe {
  std::optional<double> duration_seconds;
  std::optional<bool> has_audio;
};

// ffprobe of one source: its duration and whether it has a sound stream; nullopt when the probe
// could not be run or read.
boost::asio::awaitable<std::optional<SourceProbe>> probe_fallback_export_source(std::string ffprobe, std::string path,
                                                                                std::chrono::milliseconds timeout);
// Probes each path (at most a few at a time) with the ffprobe the search finds, one answer per path.
// The test of the search's first present candidate runs beside the probes made with it, whose
// answers are kept when it passes; otherwise the rest of the search is walked first.
boost::asio::awaitable<std::vector<std::optional<SourceProbe>>> probe_fallback_export_sources(
    FallbackToolSearch ffprobe, std::vector<std::string> paths, std::chrono::milliseconds timeout);
// Applies the probes (one per clip, nullopt: unknown) to video clips: no sound stream turns the
// clip's own sound off; a clip running past its source's end is shortened, or skipped when its
// source start lies beyond that end. Returns the warnings.
std::vector<std::string> apply_fallback_export_source_probes(std::vector<FallbackExportClip>& clips,
                                                             const std::vector<std::optional<SourceProbe>>& probes);

// ---- the export -------------------------------------------------------------------------------

boost::asio::awaitable<std::expected<nlohmann::json, std::string>> export_snapshot_with_local_ffmpeg(
    nlohmann::json snapshot, ProjectExportRequest request);

// Path text for results: invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace zentu::exporting
