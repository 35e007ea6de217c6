#pragma once
// Validation of an exported video: the request, the plan, the records of the result, the rules
// and the agent guidance, the run with ffprobe/ffmpeg, the Markdown report and the answer of
// POST /api/export/validate.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace zentu::exporting {

// ---- request ---------------------------------------------------------------------------------

// A stretch of the timeline in seconds from its start.
struct TimeSpan {
  double start_seconds = 0;
  double end_seconds = 0;
};

// The options of one validation. Only `file` is required; absent and null mean the same.
struct ExportValidationRequest {
  std::string file;
  std::optional<std::string> report;
  std::optional<std::string> ffmpeg;
  std::optional<std::string> ffprobe;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<bool> require_video;
  std::optional<bool> require_audio;
  std::optional<bool> check_silence;
  std::optional<double> expected_duration_seconds;
  std::optional<double> duration_tolerance_seconds;
  std::optional<bool> strict_duration;
  std::optional<double> min_duration_seconds;
  std::optional<double> min_mean_volume_db;
  std::optional<double> min_peak_volume_db;
  std::optional<double> warn_mean_volume_db;
  std::optional<double> max_peak_volume_db;
  std::optional<double> max_silent_coverage_ratio;
  std::optional<double> warn_silent_coverage_ratio;
  std::optional<bool> extract_review_frames;
  std::optional<std::uint64_t> review_frame_count;
  std::optional<std::uint64_t> review_frame_width;
  std::optional<std::string> review_frames_dir;
  std::optional<bool> include_review_frame_data_urls;
  // Where the timeline shows a deliberate still (an image, a held frame): a still picture there is
  // no frozen video. Read by name only (`stillSpans`: [{startSeconds, endSeconds}]).
  std::optional<std::vector<TimeSpan>> still_spans;
};

// Strict typed decoding (an object by member name, or an array of the 23 members by position).
// Throws nlohmann::json exceptions; with JSON_DIAGNOSTICS their text names the failing member,
// e.g. "[json.exception.type_error.302] (/timeoutMs) invalid type: ...". Unknown members are
// ignored; a missing `file` gives "missing field `file`".
void from_json(const nlohmann::json& j, ExportValidationRequest& request);

// Reads a request from JSON text: duplicate members are refused ("duplicate field `{}`"),
// other failures give the decoder's message prefixed with the member's path ("(/file) ...").
std::expected<ExportValidationRequest, std::string> parse_validation_request_text(
    std::string_view text);

// Reads a request from a JSON value (MCP tools, review loop): the decoder's message alone.
std::expected<ExportValidationRequest, std::string> read_validation_request(
    const nlohmann::json& value);

// ---- plan ------------------------------------------------------------------------------------

struct ExportValidationPlan {
  std::filesystem::path file;
  std::uint64_t file_size_bytes = 0;
  std::optional<std::string> report;
  std::filesystem::path review_frames_dir;
  std::string ffmpeg;
  std::string ffprobe;
  std::optional<double> expected_duration_seconds;
  std::uint64_t timeout_ms = 300000;
  double duration_tolerance_seconds = 1.5;
  double min_duration_seconds = 0.5;
  double min_mean_volume_db = -55;
  double min_peak_volume_db = -45;
  double warn_mean_volume_db = -32;
  double max_peak_volume_db = -0.5;
  double max_silent_coverage_ratio = 0.98;
  double warn_silent_coverage_ratio = 0.75;
  std::uint64_t review_frame_count = 4;
  std::uint64_t review_frame_width = 360;
  bool require_video = true;
  bool require_audio = true;
  bool check_silence = true;
  bool extract_review_frames = true;
  bool strict_duration = false;
  bool include_review_frame_data_urls = false;
  std::vector<TimeSpan> still_spans;
};

// Completes a request with its defaults, checks the file and resolves the tools. Blocks.
std::expected<ExportValidationPlan, std::string> normalize_plan(ExportValidationRequest request);

// First of: the requested text, the environment variable, a usable bundled copy
// ($ZENTU_RESOURCE_DIR/bin, beside the executable), the bare name on PATH, the developer path.
std::string resolve_tool(const std::optional<std::string>& requested, const char* env_name,
                         const char* program_name, const char* developer_path);

// Whether an executable file of this name stands in one of PATH's folders.
bool program_on_path(const char* program_name);

// Where a bundled copy of a tool may stand, in the order they are tried: $ZENTU_RESOURCE_DIR/bin,
// then resources/bin, bin and ../Resources/bin beside the executable.
std::vector<std::string> bundled_tool_paths(const std::string& program_name);

// Whether `program -version` starts and exits with 0 within `timeout`.
bool media_tool_works(const std::string& program,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

// ASCII letters, digits, '-', '.', '_' kept, all else '-'; '-' trimmed; 80 characters; "export".
std::string sanitize_file_name(std::string_view text);

// ---- records ---------------------------------------------------------------------------------

struct ValidationIssue {
  std::string code;
  std::string message;
};

struct StreamSummary {
  std::optional<std::string> codec;
  std::optional<std::uint64_t> width;
  std::optional<std::uint64_t> height;
  std::optional<std::string> avg_frame_rate;
  std::optional<double> duration_seconds;
  std::optional<std::string> bit_rate;
  std::optional<std::string> sample_rate;
  std::optional<std::uint64_t> channels;
  std::optional<std::string> channel_layout;
};

struct VolumeDetection {
  bool ok = false;
  std::optional<std::string> error;
  std::optional<std::int32_t> status;
  std::optional<double> mean_volume_db;
  std::optional<double> max_volume_db;
  std::string raw_tail;
};

struct SilenceDetection {
  bool ok = false;
  std::optional<std::string> error;
  std::optional<std::int32_t> status;
  std::uint64_t silence_event_count = 0;
  double silent_seconds = 0;
  std::optional<double> silent_coverage_ratio;
  std::optional<double> audible_coverage_ratio;
  std::string raw_tail;
};

// One stretch of black or still picture, in seconds from the start of the file.
struct PictureSpan {
  double start_seconds = 0;
  double end_seconds = 0;
  double duration_seconds = 0;
};

// The picture pass: stretches of black (ffmpeg blackdetect) and of frozen picture (freezedetect),
// found in one decoding of the video. `ok` false with `error` when the pass could not run.
struct PictureDetection {
  bool ok = false;
  std::optional<std::string> error;
  std::optional<std::int32_t> status;
  std::vector<PictureSpan> black;
  std::vector<PictureSpan> frozen;
  std::string raw_tail;
};

struct ExportReviewFrame {
  std::uint64_t index = 0;
  double time_seconds = 0;
  std::string path;
  std::optional<std::string> data_url;
};

struct ExportReviewEvidence {
  std::string status;
  std::uint64_t frame_count = 0;
  std::uint64_t requested_frame_count = 0;
  std::vector<ExportReviewFrame> frames;
  std::vector<std::string> warnings;
  std::optional<std::string> reason;
  std::optional<double> duration_seconds;
  std::string next_action;
};

struct ExportValidation {
  std::uint64_t file_size_bytes = 0;
  std::optional<double> duration_seconds;
  bool has_video = false;
  bool has_audio = false;
  std::optional<StreamSummary> video;
  std::optional<StreamSummary> audio;
  std::optional<double> mean_volume_db;
  std::optional<double> max_volume_db;
  std::optional<double> silent_coverage_ratio;
  std::optional<double> audible_coverage_ratio;
  std::uint64_t stream_count = 0;
  std::optional<std::string> review_evidence_status;
  std::optional<std::uint64_t> review_frame_count;
  std::string export_review_next_action;
  std::vector<ValidationIssue> blocking_issues;
  std::vector<ValidationIssue> warnings;
};

struct ExportValidationResult {
  bool ok = false;
  std::string status;
  std::string agent_status;
  std::string agent_next_action;
  std::string agent_next_step;
  std::string file;
  std::optional<std::string> report_path;
  std::uint64_t duration_ms = 0;
  std::string ffmpeg;
  std::string ffprobe;
  ExportValidation validation;
  nlohmann::ordered_json probe;
  std::optional<VolumeDetection> volume;
  std::optional<SilenceDetection> silence;
  std::optional<PictureDetection> picture;
  ExportReviewEvidence review_evidence;
};

// JSON value form: members of every object in byte-wise order of their names.
void to_json(nlohmann::json& j, const ValidationIssue& v);
void to_json(nlohmann::json& j, const StreamSummary& v);
void to_json(nlohmann::json& j, const VolumeDetection& v);
void to_json(nlohmann::json& j, const SilenceDetection& v);
void to_json(nlohmann::json& j, const PictureSpan& v);
void to_json(nlohmann::json& j, const PictureDetection& v);
void to_json(nlohmann::json& j, const ExportReviewFrame& v);
void to_json(nlohmann::json& j, const ExportReviewEvidence& v);
void to_json(nlohmann::json& j, const ExportValidation& v);
void to_json(nlohmann::json& j, const ExportValidationResult& v);
// JSON text form: members in declared order.
void to_json(nlohmann::ordered_json& j, const ValidationIssue& v);
void to_json(nlohmann::ordered_json& j, const StreamSummary& v);
void to_json(nlohmann::ordered_json& j, const VolumeDetection& v);
void to_json(nlohmann::ordered_json& j, const SilenceDetection& v);
void to_json(nlohmann::ordered_json& j, const PictureSpan& v);
void to_json(nlohmann::ordered_json& j, const PictureDetection& v);
void to_json(nlohmann::ordered_json& j, const ExportReviewFrame& v);
void to_json(nlohmann::ordered_json& j, const ExportReviewEvidence& v);
void to_json(nlohmann::ordered_json& j, const ExportValidation& v);
void to_json(nlohmann::ordered_json& j, const ExportValidationResult& v);

// The result as pretty-printed JSON text (two-space indentation, declared member order).
std::string validation_result_text(const ExportValidationResult& result);

// ---- rules and guidance ----------------------------------------------------------------------

void push_issue(std::vector<ValidationIssue>& list, std::string_view code, std::string_view message);

ExportValidation build_validation(const ExportValidationPlan& plan,
                                  const nlohmann::ordered_json& probe,
                                  std::optional<double> duration,
                                  std::optional<StreamSummary> video,
                                  std::optional<StreamSummary> audio,
                                  const std::optional<VolumeDetection>& volume,
                                  const std::optional<SilenceDetection>& silence,
                                  const ExportReviewEvidence& evidence,
                                  const std::optional<PictureDetection>& picture = std::nullopt);

struct AgentGuidance {
  std::string agent_status;
  std::string agent_next_action;
  std::string agent_next_step;
};

AgentGuidance build_export_validation_agent_guidance(const ExportValidation& validation,
                                                     const ExportReviewEvidence& evidence);

// ---- run -------------------------------------------------------------------------------------

boost::asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> probe_media(
    const ExportValidationPlan& plan);
boost::asio::awaitable<VolumeDetection> detect_volume(const ExportValidationPlan& plan);
boost::asio::awaitable<SilenceDetection> detect_silence(const ExportValidationPlan& plan,
                                                        std::optional<double> duration);
// Black stretches of at least 0.5 s and still stretches of at least 2 s; never fails.
boost::asio::awaitable<PictureDetection> detect_picture(const ExportValidationPlan& plan,
                                                        std::optional<double> duration);
// Reads the spans out of ffmpeg's blackdetect and freezedetect log lines. A freeze still running
// when the file ends has no end line: it ends at `duration` (or at its start when that is unknown).
PictureDetection parse_picture_log(std::string_view text, std::optional<double> duration);
// The frozen stretches outside the timeline's deliberate stills: what is left of each stretch once
// the still spans are taken out, where that is still at least the 2 s a freeze needs.
std::vector<PictureSpan> frozen_outside_stills(const std::vector<PictureSpan>& frozen,
                                               const std::vector<TimeSpan>& stills);
boost::asio::awaitable<ExportReviewEvidence> extract_review_frames(
    const ExportValidationPlan& plan, std::optional<double> duration);

std::optional<StreamSummary> summarize_stream(const nlohmann::ordered_json& probe,
                                              std::string_view codec_type);
std::optional<double> parse_leading_number(std::string_view text);
std::vector<double> parse_all_numbers_after(std::string_view text, std::string_view marker);
std::vector<double> build_review_frame_times(std::optional<double> duration, std::uint64_t count);
ExportReviewEvidence build_skipped_review_evidence(std::string_view reason,
                                                   std::optional<double> duration);
std::optional<std::string> build_data_url_from_file(const std::filesystem::path& path,
                                                    std::string_view mime_type);

// The container duration of a probe ("/format/duration"), finite values only.
std::optional<double> probe_duration(const nlohmann::ordered_json& probe);

// Probes, measures, extracts review frames, judges, writes the report. The plan is built on the
// blocking pool, so the caller's thread is not held by the tool search.
boost::asio::awaitable<std::expected<ExportValidationResult, std::string>> validate_export_file(
    ExportValidationRequest request);

// ---- report ----------------------------------------------------------------------------------

std::string build_validation_report(const ExportValidationResult& result);

// ---- route -----------------------------------------------------------------------------------

// The answer of POST /api/export/validate: 200 with the result when it passed (ok true), 422 with
// the result when it has blocking issues, 400 with {error, ok:false, status:"failed"} when the
// validation could not be carried out.
boost::asio::awaitable<std::pair<int, nlohmann::json>> validate_route_response(
    ExportValidationRequest request);

// ---- number texts ----------------------------------------------------------------------------

// Seconds rounded to milliseconds, halves away from zero.
double round_ms(double seconds);
// Shortest decimal text that reads back to the same value, without exponent ("5", "-20.5").
std::string shortest_number(double value);
// Fixed-point text with `decimals` decimals ("10.000").
std::string fixed_number(double value, int decimals);

}  // namespace zentu::exporting
