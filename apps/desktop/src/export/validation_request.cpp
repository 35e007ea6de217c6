// Reading a validation request, completing it into a plan, and finding ffmpeg/ffprobe.
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <set>
#include <system_error>

#include "bridge/bridge_protocol.h"
#include "common/env.h"
#include "common/file_replace.h"
#include "common/json_text.h"
#include "export/command_runner.h"
#include "export/export_request.h"
#include "export/local_export.h"
#include "export/validation.h"

namespace zentu::exporting {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The order is a contract: a name's position is the case number in read_member and its place in
// the array form of a request. A new member needs a case there, a new array size and a new count
// in from_json's length message. stillSpans is not listed, so the array form cannot carry it.
constexpr std::array<const char*, 23> kValidationMembers = {
    "file", "report", "ffmpeg", "ffprobe", "timeoutMs", "requireVideo", "requireAudio",
    "checkSilence", "expectedDurationSeconds", "durationToleranceSeconds", "strictDuration",
    "minDurationSeconds", "minMeanVolumeDb", "minPeakVolumeDb", "warnMeanVolumeDb",
    "maxPeakVolumeDb", "maxSilentCoverageRatio", "warnSilentCoverageRatio", "extractReviewFrames",
    "reviewFrameCount", "reviewFrameWidth", "reviewFramesDir", "includeReviewFrameDataUrls"};

// Throws the library's own exception type, so the callers' single catch of json::exception covers
// these refusals and the parser's errors alike. Passing &v lets the library put the value's path
// in the message when its diagnostics are enabled.
[[noreturn]] void refuse_type(const json& v, const char* expected) {
  throw json::type_error::create(302, "invalid type: " + json_kind_text(v) + ", expected " + expected, &v);
}

// Null counts as not given: `out` keeps its value. The three readers below treat null the same
// way.
void read_string(const json& v, std::optional<std::string>& out) {
  if (v.is_null()) return;
  if (!v.is_string()) refuse_type(v, "a string");
  out = v.get<std::string>();
}

void read_bool(const json& v, std::optional<bool>& out) {
  if (v.is_null()) return;
  if (!v.is_boolean()) refuse_type(v, "a boolean");
  out = v.get<bool>();
}

// Takes whole numbers from zero up. -5 is refused with a message quoting the value, while 5.0 is
// stored as a float and is refused by its type.
void read_u64(const json& v, std::optional<std::uint64_t>& out) {
  if (v.is_null()) return;
  if (v.is_number_unsigned()) {
    out = v.get<std::uint64_t>();
    return;
  }
  // The parser stores non-negative integers as unsigned; a signed one can still come from a json
  // value built in code.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    out = static_cast<std::uint64_t>(v.get<std::int64_t>());
    return;
  }
  if (v.is_number_integer()) {
    throw json::type_error::create(
        302, "invalid value: integer `" + v.dump() + "`, expected u64", &v);
  }
  refuse_type(v, "u64");
}

// Integers are accepted and converted, so 5 reads as 5.0. Finiteness is not tested here;
// normalize_plan passes over values that are not finite.
void read_f64(const json& v, std::optional<double>& out) {
  if (v.is_null()) return;
  if (!v.is_number()) refuse_type(v, "f64");
  out = v.get<double>();
}

// `index` is a position in kValidationMembers, and the cases must follow that order. An exception
// leaves the members read before it set in r, which is why from_json hands in a local object.
void read_member(std::size_t index, const json& v, ExportValidationRequest& r) {
  switch (index) {
    case 0: {
      std::optional<std::string> file;
      // `file` is the one listed member that may not be null. read_string would leave the local
      // optional empty on null, and the dereference below needs a value.
      if (v.is_null()) refuse_type(v, "a string");
      read_string(v, file);
      r.file = std::move(*file);
      break;
    }
    case 1: read_string(v, r.report); break;
    case 2: read_string(v, r.ffmpeg); break;
    case 3: read_string(v, r.ffprobe); break;
    case 4: read_u64(v, r.timeout_ms); break;
    case 5: read_bool(v, r.require_video); break;
    case 6: read_bool(v, r.require_audio); break;
    case 7: read_bool(v, r.check_silence); break;
    case 8: read_f64(v, r.expected_duration_seconds); break;
    case 9: read_f64(v, r.duration_tolerance_seconds); break;
    case 10: read_bool(v, r.strict_duration); break;
    case 11: read_f64(v, r.min_duration_seconds); break;
    case 12: read_f64(v, r.min_mean_volume_db); break;
    case 13: read_f64(v, r.min_peak_volume_db); break;
    case 14: read_f64(v, r.warn_mean_volume_db); break;
    case 15: read_f64(v, r.max_peak_volume_db); break;
    case 16: read_f64(v, r.max_silent_coverage_ratio); break;
    case 17: read_f64(v, r.warn_silent_coverage_ratio); break;
    case 18: read_bool(v, r.extract_review_frames); break;
    case 19: read_u64(v, r.review_frame_count); break;
    case 20: read_u64(v, r.review_frame_width); break;
    case 21: read_string(v, r.review_frames_dir); break;
    case 22: read_bool(v, r.include_review_frame_data_urls); break;
    default: break;
  }
}

// `stillSpans`: a list of {startSeconds, endSeconds}, finite numbers with the end not before the start.
void read_spans(const json& v, std::optional<std::vector<TimeSpan>>& out) {
  if (v.is_null()) return;
  if (!v.is_array()) refuse_type(v, "a list of {startSeconds, endSeconds}");
  // The length is checked before an item is read, so an overlong list is refused without walking
  // it.
  if (const auto bound = bridge::bridge_list_bound("stillSpans"); v.size() > bound)
    throw json::type_error::create(
        302, "stillSpans must hold at most " + std::to_string(bound) + " items (got " + std::to_string(v.size()) + ")", &v);
  // Collected locally, so `out` stays as it was when a later item throws.
  std::vector<TimeSpan> spans;
  for (const auto& item : v) {
    if (!item.is_object()) refuse_type(item, "{startSeconds, endSeconds}");
    // Tells a missing field from one of the wrong kind, and points the exception at the item or
    // the value concerned.
    const auto number = [&item](const char* name) {
      auto it = item.find(name);
      if (it == item.end()) throw json::other_error::create(501, std::string("missing field `") + name + "`", &item);
      if (!it->is_number() || !std::isfinite(it->get<double>())) refuse_type(*it, "a finite number of seconds");
      return it->get<double>();
    };
    // Braced initialisation runs left to right, so with both fields missing the message names
    // startSeconds.
    TimeSpan span{number("startSeconds"), number("endSeconds")};
    // Equal ends are allowed: a span of length zero passes.
    if (span.end_seconds < span.start_seconds)
      throw json::type_error::create(302, "invalid value: endSeconds before startSeconds", &item);
    spans.push_back(span);
  }
  out = std::move(spans);
}

// Has no index in kValidationMembers, so from_json and the duplicate watch each test for this name
// separately.
constexpr const char* kStillSpans = "stillSpans";

// Exact, case-sensitive match. An unknown name gives nullopt, which from_json takes as a member to
// ignore.
std::optional<std::size_t> member_index(std::string_view name) {
  for (std::size_t i = 0; i < kValidationMembers.size(); ++i) {
    if (name == kValidationMembers[i]) return i;
  }
  return std::nullopt;
}

// "[json.exception.type_error.302] (/a) text" -> "(/a) text"
std::string without_exception_id(std::string text) {
  if (text.starts_with("[json.exception.")) {
    const auto close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

// "(/a) text" -> "text"
std::string without_member_path(std::string text) {
  if (text.starts_with("(")) {
    const auto close = text.find(") ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

// Tells whether stat succeeds, following symlinks. It says nothing about the file being
// executable, and a directory passes too.
bool metadata_readable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Called by the library's get<ExportValidationRequest>(). It takes either an object, whose unknown
// names are ignored, or an array with the members in the order of kValidationMembers. The result
// is built in r and moved at the end, so a throw leaves `request` unchanged.
void from_json(const json& j, ExportValidationRequest& request) {
  ExportValidationRequest r;
  if (j.is_object()) {
    bool have_file = false;
    for (const auto& [name, value] : j.items()) {
      if (name == kStillSpans) read_spans(value, r.still_spans);
      const auto index = member_index(name);
      if (!index) continue;
      read_member(*index, value, r);
      if (*index == 0) have_file = true;
    }
    // Reached when the name is absent; a null `file` has already thrown in read_member.
    if (!have_file) throw json::other_error::create(501, "missing field `file`", &j);
  } else if (j.is_array()) {
    // The array form cannot leave out trailing members: those not wanted are given as null, except
    // the file at position 0.
    if (j.size() != kValidationMembers.size()) {
      throw json::other_error::create(
          501,
          "invalid length " + std::to_string(j.size()) +
              ", expected struct ExportValidationRequest with 23 elements",
          &j);
    }
    for (std::size_t i = 0; i < kValidationMembers.size(); ++i) read_member(i, j[i], r);
  } else {
    refuse_type(j, "struct ExportValidationRequest");
  }
  request = std::move(r);
}

// Parses the text, then converts it. Syntax errors are reported first, then duplicates, then
// missing or wrongly typed members. The message loses the library's exception id but keeps a
// member path if there is one.
std::expected<ExportValidationRequest, std::string> parse_validation_request_text(
    std::string_view text) {
  // Duplicate members of the top-level object are lost once parsed, so they are caught here.
  std::set<std::string> seen;
  std::optional<std::string> duplicate;
  auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
    // Depth 1 means keys of the outermost object, so startSeconds repeated across the items of
    // stillSpans is no duplicate. The first repeated known name is kept for the message; repeated
    // unknown names are ignored, as from_json ignores them.
    if (event == json::parse_event_t::key && depth == 1 && !duplicate) {
      const auto& name = parsed.get_ref<const std::string&>();
      if ((member_index(name) || name == kStillSpans) && !seen.insert(name).second) duplicate = name;
    }
    // Returning true keeps the element; false would drop it from the parsed value. The callback
    // just observes.
    return true;
  };
  json value;
  try {
    value = json::parse(text.begin(), text.end(), watch);
  } catch (const json::exception& e) {
    return std::unexpected(without_exception_id(e.what()));
  }
  if (value.is_object() && duplicate) return std::unexpected("duplicate field `" + *duplicate + "`");
  try {
    return value.get<ExportValidationRequest>();
  } catch (const json::exception& e) {
    return std::unexpected(without_exception_id(e.what()));
  }
}

// For a value that is already parsed, where duplicates can no longer be seen. Unlike the text
// variant it also strips the member path from the message.
std::expected<ExportValidationRequest, std::string> read_validation_request(const json& value) {
  try {
    return value.get<ExportValidationRequest>();
  } catch (const json::exception& e) {
    return std::unexpected(without_member_path(without_exception_id(e.what())));
  }
}

// Turns text into an ASCII file name of 1 to 80 characters. Letters, digits, '-', '.' and '_' stay
// and the rest becomes '-', so "a b/c" gives "a-b-c". Dashes at both ends are trimmed, while runs
// inside stay: "a  b" gives "a--b".
std::string sanitize_file_name(std::string_view text) {
  std::string mapped;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      const bool keep = std::isalnum(c) || c == '-' || c == '.' || c == '_';
      mapped.push_back(keep ? static_cast<char>(c) : '-');
      ++i;
      continue;
    }
    // One '-' per multi-byte character (or per invalid byte).
    std::size_t len = 1;
    if (c >= 0xC0 && c < 0xE0) len = 2;
    else if (c >= 0xE0 && c < 0xF0) len = 3;
    else if (c >= 0xF0 && c < 0xF8) len = 4;
    // k counts the lead byte and the continuation bytes that really follow it. A sequence cut
    // short advances by one byte, so the bytes E8 A7 at the end of the text give two dashes, not
    // one.
    std::size_t k = 1;
    while (k < len && i + k < text.size() &&
           (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80) {
      ++k;
    }
    mapped.push_back('-');
    i += (k == len) ? len : 1;
  }
  const auto first = mapped.find_first_not_of('-');
  // Nothing but dashes is left of a name written wholly in, say, Chinese characters; it becomes
  // "export".
  if (first == std::string::npos) return "export";
  const auto last = mapped.find_last_not_of('-');
  std::string out = mapped.substr(first, last - first + 1);
  // Cutting by bytes cannot split a character here, since the mapped text is pure ASCII.
  if (out.size() > 80) out.resize(80);
  return out.empty() ? "export" : out;
}

// Looks for an entry with execute permission without starting it. Empty PATH entries are skipped,
// so the working folder is not searched through them.
bool program_on_path(const char* program_name) {
  const auto path = env_text("PATH");
  if (!path) return false;
  std::size_t start = 0;
  while (start <= path->size()) {
    // On the last entry find returns npos, which min turns into the length; start then becomes
    // length + 1 and the loop ends.
    const std::size_t end = std::min(path->find(':', start), path->size());
    const std::string dir = path->substr(start, end - start);
    if (!dir.empty() && ::access((fs::path(dir) / program_name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Candidates in order of preference: the resource folder from the environment, then places beside
// the running executable. Existence is not checked here; resolve_tool probes them in this order.
std::vector<std::string> bundled_tool_paths(const std::string& program_name) {
  std::vector<std::string> paths;
  if (auto resource_dir = env_text("ZENTU_RESOURCE_DIR")) {
    paths.push_back(path_text(fs::path(*resource_dir) / "bin" / program_name));
  }
  std::error_code ec;
  // The link leads to the running binary itself, so the candidates do not depend on the working
  // folder. Where /proc is not available the error just leaves these entries out.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    const fs::path dir = exe.parent_path();
    paths.push_back(path_text(dir / "resources" / "bin" / program_name));
    paths.push_back(path_text(dir / "bin" / program_name));
    paths.push_back(path_text(dir / ".." / "Resources" / "bin" / program_name));
  }
  return paths;
}

// Starts the program with -version and reports whether the runner returned a result; the exit code
// is not looked at here. A name containing '/' is first checked with stat, so an absent candidate
// costs no process. A bare name is left to the runner.
bool media_tool_works(const std::string& program, std::chrono::milliseconds timeout) {
  if (program.find('/') != std::string::npos && !metadata_readable(program)) return false;
  auto run = run_command_blocking(program, {"-version"},
                                  static_cast<std::uint64_t>(timeout.count()), "-version", false);
  return run.has_value();
}

// The first match wins: the request, the environment variable, the bundled copies, PATH, the
// developer path. The first two are returned unprobed, so a wrong path given there shows up when
// the tool is run, not here. The result can thus name a program that does not exist.
std::string resolve_tool(const std::optional<std::string>& requested, const char* env_name,
                         const char* program_name, const char* developer_path) {
  if (requested && !is_blank(*requested)) return *requested;
  if (auto from_env = env_text(env_name); from_env && !is_blank(*from_env)) return *from_env;

  for (const auto& candidate : bundled_tool_paths(program_name)) {
    if (media_tool_works(candidate)) return candidate;
  }
  if (media_tool_works(program_name)) return program_name;
  // A program on PATH whose -version probe did not answer in time (a loaded machine) is still the
  // program to run; the developer path is only for a machine that has none.
  if (program_on_path(program_name)) return program_name;
  return developer_path;
}

// Turns a request into a plan or a message for the user. The order matters: the input file, then
// the output paths, then the tools, whose search may start processes, and last the numbers and
// switches, which are adjusted rather than refused.
std::expected<ExportValidationPlan, std::string> normalize_plan(ExportValidationRequest request) {
  if (is_blank(request.file)) return std::unexpected("缺少导出文件路径");
  // Like the outputs below, the file is never looked up in the app's working folder.
  if (!fs::path(request.file).is_absolute()) return std::unexpected("导出文件路径必须是绝对路径: " + request.file);

  std::error_code ec;
  // Fails when the file does not exist and resolves symlinks. The plan therefore names the real
  // file, and the default frames folder takes its place and stem from the link's target.
  const fs::path canonical = fs::canonical(fs::path(request.file), ec);
  if (ec) return std::unexpected("导出文件不存在: " + request.file + " (" + ec.message() + ")");

  struct stat st {};
  // One stat serves both the directory test and the file size recorded in the plan.
  if (::stat(canonical.c_str(), &st) != 0) {
    return std::unexpected(std::error_code(errno, std::system_category()).message());
  }
  if (S_ISDIR(st.st_mode)) return std::unexpected("导出文件不能是目录: " + path_text(canonical));

  // Outputs are never resolved against the app's working folder, which the caller cannot see.
  if (request.report && !request.report->empty() && !fs::path(*request.report).is_absolute())
    return std::unexpected("验收报告路径必须是绝对路径: " + *request.report);
  // A blank folder counts as not given and falls to the default below. The report differs: a blank
  // but non-empty path is refused above as not absolute.
  if (request.review_frames_dir && !is_blank(*request.review_frames_dir) &&
      !fs::path(*request.review_frames_dir).is_absolute())
    return std::unexpected("复审帧目录必须是绝对路径: " + *request.review_frames_dir);

  ExportValidationPlan plan;
  plan.file = canonical;
  plan.file_size_bytes = static_cast<std::uint64_t>(st.st_size);
  plan.report = request.report;
  plan.still_spans = request.still_spans.value_or(std::vector<TimeSpan>{});

  // Without a folder from the caller the frames go beside the report, or beside the video when
  // there is none. /v/out.mp4 gives /v/out-review-frames; with the report /r/a.md it is
  // /r/out-review-frames.
  if (request.review_frames_dir && !is_blank(*request.review_frames_dir)) {
    plan.review_frames_dir = fs::path(*request.review_frames_dir);
  } else {
    fs::path base = canonical.parent_path();
    if (request.report && !request.report->empty()) {
      const fs::path report(*request.report);
      // The report is known to be absolute here, so this is false just for a bare root, and the
      // video's folder is kept.
      if (report.has_relative_path()) base = report.parent_path();
    }
    // The stem is taken as raw bytes, since a file name need not be valid UTF-8; an invalid one is
    // replaced as a whole by "export".
    const std::string stem_bytes = canonical.stem().native();
    const std::string stem =
        (!stem_bytes.empty() && is_valid_utf8(stem_bytes)) ? stem_bytes : std::string("export");
    plan.review_frames_dir = base / (sanitize_file_name(stem) + "-review-frames");
  }
  // Frame paths reach ffmpeg as arguments: an absolute path cannot be read as an option or a
  // protocol ("-filter...", "tcp://...").
  {
    std::error_code abs_ec;
    fs::path absolute = fs::absolute(plan.review_frames_dir, abs_ec);
    // Works on the text alone: "/r/a/../b" becomes "/r/b" without the disk being asked, so
    // symlinks are not resolved.
    if (!abs_ec) plan.review_frames_dir = absolute.lexically_normal();
  }

  // What the validation is to write must be writable before any tool runs: the report (an empty
  // path too), and the frames' folder the caller named (a folder chosen here may stay unwritable:
  // its frames then fail alone, as the result says).
  if (request.report) {
    if (auto problem = file_destination_problem(fs::path(*request.report)))
      return std::unexpected("验收报告路径无法写入 " + *request.report + "：" + *problem);
  }
  // The folder is tested when frames are to be taken, which is the default. With extraction
  // switched off, an unwritable folder does not stop the validation.
  if (request.review_frames_dir && !is_blank(*request.review_frames_dir) && request.extract_review_frames.value_or(true)) {
    if (auto problem = folder_destination_problem(plan.review_frames_dir))
      return std::unexpected("复审帧目录无法写入 " + path_text(plan.review_frames_dir) + "：" + *problem);
  }

  plan.ffmpeg = resolve_tool(request.ffmpeg, "ZENTU_FFMPEG", "ffmpeg",
                             "/private/tmp/zentu-tools/node_modules/@ffmpeg-installer/darwin-arm64/ffmpeg");
  plan.ffprobe = resolve_tool(request.ffprobe, "ZENTU_FFPROBE", "ffprobe",
                              "/private/tmp/zentu-tools/node_modules/@ffprobe-installer/darwin-arm64/ffprobe");

  // A value that is not finite is dropped, and build_validation then makes no comparison with an
  // expected duration.
  if (request.expected_duration_seconds && std::isfinite(*request.expected_duration_seconds)) {
    plan.expected_duration_seconds = request.expected_duration_seconds;
  }
  // Zero becomes 1 ms; an absent value keeps the plan's own default.
  if (request.timeout_ms) plan.timeout_ms = *request.timeout_ms == 0 ? 1 : *request.timeout_ms;
  // Overwrites the plan's default when a finite number is given. The limits are not compared with
  // one another, so the order of tests in build_validation decides when a warning limit lies
  // beyond a blocking one.
  auto threshold = [](const std::optional<double>& v, double& out) {
    if (v && std::isfinite(*v)) out = *v;
  };
  threshold(request.duration_tolerance_seconds, plan.duration_tolerance_seconds);
  threshold(request.min_duration_seconds, plan.min_duration_seconds);
  threshold(request.min_mean_volume_db, plan.min_mean_volume_db);
  threshold(request.min_peak_volume_db, plan.min_peak_volume_db);
  threshold(request.warn_mean_volume_db, plan.warn_mean_volume_db);
  threshold(request.max_peak_volume_db, plan.max_peak_volume_db);
  threshold(request.max_silent_coverage_ratio, plan.max_silent_coverage_ratio);
  threshold(request.warn_silent_coverage_ratio, plan.warn_silent_coverage_ratio);
  // Kept within 1 to 8: a request for 0 frames gives 1, one for 20 gives 8. Switching frames off
  // is the task of extractReviewFrames.
  if (request.review_frame_count) {
    plan.review_frame_count = std::clamp<std::uint64_t>(*request.review_frame_count, 1, 8);
  }
  // Has a lower bound but no upper one: 10 becomes 64, 4000 stays.
  if (request.review_frame_width) {
    plan.review_frame_width = std::max<std::uint64_t>(*request.review_frame_width, 64);
  }
  // Absent switches leave the checks and the frame extraction on, and strict duration and embedded
  // frame data off.
  plan.require_video = request.require_video.value_or(true);
  plan.require_audio = request.require_audio.value_or(true);
  plan.check_silence = request.check_silence.value_or(true);
  plan.extract_review_frames = request.extract_review_frames.value_or(true);
  plan.strict_duration = request.strict_duration.value_or(false);
  plan.include_review_frame_data_urls = request.include_review_frame_data_urls.value_or(false);
  return plan;
}

}  // namespace zentu::exporting
