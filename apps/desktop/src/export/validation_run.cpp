// The validation run: probe, loudness, silence, review frames, judgement, report; and the
// answer of the validate route.
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/detail/base64.hpp>

#include "common/blocking_pool.h"
#include "common/file_read.h"
#include "common/file_replace.h"
#include "export/command_runner.h"
#include "export/local_export.h"
#include "export/validation.h"

namespace zentu::exporting {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// A float as Rust's text parser reads it: optional sign, digits, a point, an exponent,
// "inf"/"nan"; the whole text must be the number.
std::optional<double> parse_float_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view body = text;
  // std::from_chars reads a leading minus but no plus, so one plus is dropped first; "+1.5" gives
  // 1.5, while "++1.5" is refused.
  if (body.front() == '+') body.remove_prefix(1);
  if (body.empty() || body.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // The end check makes the whole text count: "12abc" stops at the "a" and is refused. A value too
  // large for a double, such as "1e999", comes back as an error code and is refused as well.
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return value;
}

// A JSON number, or a string holding one; non-finite values do not count.
std::optional<double> finite_number(const ordered_json& v) {
  std::optional<double> out;
  if (v.is_number()) out = v.get<double>();
  else if (v.is_string()) out = parse_float_text(v.get_ref<const std::string&>());
  // The text parser accepts "inf" and "nan", so they have to be dropped here, before a caller
  // divides by the value or compares it.
  if (out && !std::isfinite(*out)) return std::nullopt;
  return out;
}

// Decodes the file through one audio filter into the null muxer, so no media is written; the
// measurement is found only in ffmpeg's log text. The -vn, -sn and -dn switches leave out the
// video, subtitle and data streams that the filter has no use for.
std::vector<std::string> media_args(const ExportValidationPlan& plan, const char* filter) {
  return {"-hide_banner", "-i", path_text(plan.file), "-af", filter, "-vn", "-sn", "-dn",
          "-f", "null", "-"};
}

// ffmpeg logs to stderr, so that text comes first. The line break keeps the last line of one
// stream from fusing with the first line of the other.
std::string joined_output(const CommandOutput& out) { return out.stderr_text + "\n" + out.stdout_text; }

// Reads the number behind the first occurrence of the marker only: "mean_volume: -20.3 dB" gives
// -20.3. A missing marker and a marker without a number both give nullopt.
std::optional<double> number_after(std::string_view text, std::string_view marker) {
  const auto at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  return parse_leading_number(text.substr(at + marker.size()));
}

// Row i holds the i + 1 positions, as fractions of the duration, for a request of i + 1 frames.
// The caller has to cap its index at the last row, the one with five.
const std::vector<std::vector<double>>& fraction_rows() {
  static const std::vector<std::vector<double>> rows = {
      {0.5}, {0.18, 0.82}, {0.12, 0.5, 0.88}, {0.08, 0.28, 0.55, 0.88},
      {0.08, 0.28, 0.55, 0.88, 0.97}};
  return rows;
}

std::string two_digits(std::size_t n) {
  return n < 10 ? "0" + std::to_string(n) : std::to_string(n);
}

}  // namespace

// Takes the longest run of digits, signs and points, then checks that run as a whole: "-20.3 dB"
// gives -20.3 and "1e5" gives 1, since the run ends at the "e". A malformed run such as "1.2.3" or
// "1-2" gives nullopt, not its valid beginning.
std::optional<double> parse_leading_number(std::string_view text) {
  // This needs trim_unicode to return a view into the same buffer: the distance between the two
  // data pointers is then the number of leading white-space bytes.
  const std::string_view trimmed = trim_unicode(text);
  // trim_unicode trims both ends; only the leading white space matters here.
  text = text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
  if (text.empty()) return std::nullopt;
  std::size_t n = 0;
  // The cast matters because std::isdigit is undefined for negative values, and bytes of non-ASCII
  // text can be negative as plain char.
  while (n < text.size() && (std::isdigit(static_cast<unsigned char>(text[n])) || text[n] == '+' ||
                             text[n] == '-' || text[n] == '.')) {
    ++n;
  }
  if (n == 0) return std::nullopt;
  const std::string_view prefix = text.substr(0, n);
  std::size_t i = 0;
  // A sign is accepted only in front; the loop below starts behind it and refuses a later one, as
  // well as a second point.
  if (prefix[0] == '+' || prefix[0] == '-') ++i;
  bool digit = false, point = false;
  for (; i < prefix.size(); ++i) {
    const char c = prefix[i];
    if (std::isdigit(static_cast<unsigned char>(c))) digit = true;
    else if (c == '.' && !point) point = true;
    else return std::nullopt;
  }
  // A run of only a sign or a point is no number: "-inf dB" leaves just "-" and ends here as
  // nullopt.
  if (!digit) return std::nullopt;
  return parse_float_text(prefix);
}

std::vector<double> parse_all_numbers_after(std::string_view text, std::string_view marker) {
  std::vector<double> out;
  // An empty marker is found at every position with a length of zero, so the search would never
  // move forward and the loop would not end.
  if (marker.empty()) return out;
  std::size_t from = 0;
  while (true) {
    const auto at = text.find(marker, from);
    if (at == std::string_view::npos) break;
    from = at + marker.size();
    // An occurrence with no number behind it adds nothing, and the search goes on right after that
    // marker. The size of the result is therefore the count of readable values, which
    // detect_silence uses as its event count.
    if (auto n = parse_leading_number(text.substr(from))) out.push_back(*n);
  }
  return out;
}

// ffprobe writes the duration as JSON text, such as "12.480000", which finite_number accepts like
// a number. The result may still be zero or negative, so users of the value check for that
// themselves.
std::optional<double> probe_duration(const ordered_json& probe) {
  static const ordered_json::json_pointer pointer("/format/duration");
  if (!probe.contains(pointer)) return std::nullopt;
  return finite_number(probe.at(pointer));
}

// Describes the first stream of the wanted type, in the order of the probe; later ones of that
// type are ignored and malformed entries skipped. An empty result is what validate_export_file
// takes to mean that the file has no such stream.
std::optional<StreamSummary> summarize_stream(const ordered_json& probe, std::string_view codec_type) {
  if (!probe.is_object()) return std::nullopt;
  const auto streams = probe.find("streams");
  if (streams == probe.end() || !streams->is_array()) return std::nullopt;
  for (const auto& s : *streams) {
    if (!s.is_object()) continue;
    const auto type = s.find("codec_type");
    if (type == s.end() || !type->is_string() || type->get_ref<const std::string&>() != codec_type) continue;
    StreamSummary out;
    // Both helpers leave the field unset when the member is absent or of another JSON type. A
    // width given as the text "1920" or as a negative number therefore stays unknown and raises no
    // exception.
    auto text = [&s](const char* name, std::optional<std::string>& dst) {
      if (auto it = s.find(name); it != s.end() && it->is_string()) dst = it->get<std::string>();
    };
    auto count = [&s](const char* name, std::optional<std::uint64_t>& dst) {
      if (auto it = s.find(name); it != s.end() && it->is_number_unsigned()) dst = it->get<std::uint64_t>();
    };
    text("codec_name", out.codec);
    count("width", out.width);
    count("height", out.height);
    text("avg_frame_rate", out.avg_frame_rate);
    if (auto it = s.find("duration"); it != s.end()) out.duration_seconds = finite_number(*it);
    text("bit_rate", out.bit_rate);
    text("sample_rate", out.sample_rate);
    count("channels", out.channels);
    text("channel_layout", out.channel_layout);
    return out;
  }
  return std::nullopt;
}

// Scales the row of fractions for the wanted count to the duration: 10 seconds and 3 frames give
// 1.2, 5 and 8.8. Times come out ascending and without duplicates, so there can be fewer than
// requested; an unknown or non-positive duration gives none.
std::vector<double> build_review_frame_times(std::optional<double> duration, std::uint64_t count) {
  std::vector<double> times;
  if (!duration || !std::isfinite(*duration) || *duration <= 0) return times;
  // The lower bound of 1 keeps the row index below from wrapping around when the count is 0.
  // Counts from 5 to 8 all use the row of five.
  const std::uint64_t limited = std::clamp<std::uint64_t>(count, 1, 8);
  const auto& row = fraction_rows()[std::min<std::uint64_t>(limited, 5) - 1];
  // Keeps the last seek at least 0.12 seconds before the end, where a frame can still be decoded.
  // With 2 seconds and five frames the last time would be 1.94 and is pulled back to 1.88.
  const double limit = std::max(*duration - 0.12, 0.0);
  for (const double fraction : row) {
    double t = *duration * fraction;
    if (t < 0) t = 0;
    if (t > limit) t = limit;
    t = round_ms(t);
    // Short files make several times meet at the limit: at 0.1 seconds the limit is 0, every
    // fraction lands there, and one frame remains.
    if (std::find(times.begin(), times.end(), t) == times.end()) times.push_back(t);
  }
  return times;
}

ExportReviewEvidence build_skipped_review_evidence(std::string_view reason,
                                                   std::optional<double> duration) {
  ExportReviewEvidence e;
  e.status = "skipped";
  e.reason = std::string(reason);
  if (duration) e.duration_seconds = round_ms(*duration);
  // Only "disabled" is a choice of the request, so it asks for no rerun. Other reasons, here
  // "missing_video" and "missing_duration", mean that something was lacking in the file or its
  // probe.
  e.next_action = reason == "disabled" ? "manual_review_if_needed" : "rerun_export_validation_or_manual_review";
  return e;
}

std::optional<std::string> build_data_url_from_file(const fs::path& path, std::string_view mime_type) {
  const auto bytes = read_whole_file(path);
  if (!bytes) return std::nullopt;
  namespace b64 = boost::beast::detail::base64;
  // The buffer must have its full size before encode writes into it: four characters for each
  // started group of three bytes, so 4 bytes need 8. The resize then keeps just what encode
  // reports as written.
  std::string encoded(b64::encoded_size(bytes->size()), '\0');
  encoded.resize(b64::encode(encoded.data(), bytes->data(), bytes->size()));
  return "data:" + std::string(mime_type) + ";base64," + encoded;
}

asio::awaitable<std::expected<ordered_json, std::string>> probe_media(const ExportValidationPlan& plan) {
  std::vector<std::string> args = {
      "-v", "error", "-show_entries", "format=duration,size,bit_rate", "-show_entries",
      "stream=index,codec_type,codec_name,width,height,duration,bit_rate,sample_rate,channels,"
      "channel_layout,avg_frame_rate",
      "-of", "json", path_text(plan.file)};
  // Unlike the ffmpeg passes, this one hands over false as the last argument and does not look at
  // the exit code of the run itself; only stdout is parsed.
  auto run = co_await run_command(plan.ffprobe, std::move(args), plan.timeout_ms, "ffprobe 导出验收失败", false);
  if (!run) co_return std::unexpected(std::move(run.error()));
  // Empty or cut-off output makes the parser throw. The exception is turned into an error value
  // here, so that callers have one kind of failure to handle.
  try {
    co_return ordered_json::parse(run->stdout_text);
  } catch (const ordered_json::exception& e) {
    co_return std::unexpected(std::string("ffprobe 输出不是有效 JSON: ") + e.what());
  }
}

// A run that cannot be carried out is recorded in the error field and does not end the validation.
// After a run with a non-zero exit code the numbers are still read from the log, and ok and status
// tell how it ended.
asio::awaitable<VolumeDetection> detect_volume(const ExportValidationPlan& plan) {
  VolumeDetection v;
  auto run = co_await run_command(plan.ffmpeg, media_args(plan, "volumedetect"), plan.timeout_ms,
                                  "音量验收失败", true);
  if (!run) {
    v.error = std::move(run.error());
    co_return v;
  }
  const std::string text = joined_output(*run);
  v.ok = run->code == 0;
  v.status = run->code;
  v.mean_volume_db = number_after(text, "mean_volume:");
  v.max_volume_db = number_after(text, "max_volume:");
  v.raw_tail = tail(text, 30);
  co_return v;
}

asio::awaitable<SilenceDetection> detect_silence(const ExportValidationPlan& plan,
                                                 std::optional<double> duration) {
  SilenceDetection s;
  // The filter reports stretches that stay below -35 dB for at least 0.2 seconds; shorter pauses
  // do not enter the sum.
  auto run = co_await run_command(plan.ffmpeg, media_args(plan, "silencedetect=n=-35dB:d=0.2"),
                                  plan.timeout_ms, "静音覆盖验收失败", true);
  if (!run) {
    s.error = std::move(run.error());
    co_return s;
  }
  const std::string text = joined_output(*run);
  const auto values = parse_all_numbers_after(text, "silence_duration:");
  s.ok = run->code == 0;
  s.status = run->code;
  s.silence_event_count = values.size();
  double sum = 0;
  for (const double x : values) sum += x;
  s.silent_seconds = values.empty() ? 0.0 : round_ms(sum);
  // Without a usable duration the ratios stay unset, which differs from a measured 0. Silences of
  // 1.5 and 0.75 seconds in a 10 second file give 2.25 silent seconds, a silent ratio of 0.225 and
  // an audible one of 0.775. The clamp holds the ratio at 1 if the sum exceeds the duration.
  if (duration && std::isfinite(*duration) && *duration > 0) {
    const double ratio = round_ms(std::clamp(s.silent_seconds / *duration, 0.0, 1.0));
    s.silent_coverage_ratio = ratio;
    s.audible_coverage_ratio = round_ms(1.0 - ratio);
  }
  s.raw_tail = tail(text, 30);
  co_return s;
}

namespace {

// One review frame's run: the frame, or the warning that replaces it.
struct FrameOutcome {
  std::optional<ExportReviewFrame> frame;
  // Read only when frame is empty.
  std::string warning;
};

// ffmpeg writes the frame into the private staging folder; it is then renamed into place.
asio::awaitable<FrameOutcome> extract_frame(const ExportValidationPlan& plan, const fs::path& staging, std::size_t k,
                                            double time, const std::string& stem, const std::string& scale) {
  // File names and warnings count from 1: index 0 of a file "clip.mp4" becomes
  // "clip-review-01.jpg".
  const std::size_t n = k + 1;
  FrameOutcome out;
  const fs::path frame = plan.review_frames_dir / (stem + "-review-" + two_digits(n) + ".jpg");
  // The staging folder lies inside the frames folder, so the later rename normally stays within
  // one file system and needs no copying.
  const fs::path staged = staging / frame.filename();
  std::vector<std::string> args = {"-hide_banner", "-ss", shortest_number(time), "-i",
                                   path_text(plan.file), "-frames:v", "1", "-vf", scale,
                                   "-q:v", "3", "-y", path_text(staged)};
  auto run = co_await run_command(plan.ffmpeg, std::move(args), plan.timeout_ms, "成片复审帧抽取失败", true);
  const std::string prefix = "第 " + std::to_string(n) + " 张复审帧抽取失败：";
  if (!run) {
    out.warning = prefix + run.error();
    co_return out;
  }
  // Only a file this run wrote counts: a frame of an earlier validation under the same name does not.
  std::error_code ec;
  // Both checks are needed, since ffmpeg can exit with 0 without having written a picture, for
  // instance when the seek lands behind the last frame. The error_code overload returns false on
  // trouble where the other would throw.
  bool written = run->code == 0 && fs::exists(staged, ec);
  if (written) {
    fs::rename(staged, frame, ec);
    written = !ec;
  }
  if (written) {
    ExportReviewFrame f;
    f.index = n;
    f.time_seconds = time;
    f.path = path_text(frame);
    // The picture is read from its final path, so this has to come after the rename. If the read
    // fails, the frame still counts and just has no data URL.
    if (plan.include_review_frame_data_urls) f.data_url = build_data_url_from_file(frame, "image/jpeg");
    out.frame = std::move(f);
  } else {
    std::string why = tail(joined_output(*run), 8);
    out.warning = prefix + (why.empty() && run->code == 0 ? std::string("ffmpeg 没有写出复审帧") : why);
  }
  co_return out;
}

// Frames [first, last) side by side, in frame order.
asio::awaitable<std::vector<FrameOutcome>> extract_frames(const ExportValidationPlan& plan, const fs::path& staging,
                                                          const std::vector<double>& times,
                                                          const std::string& stem, const std::string& scale,
                                                          std::size_t first, std::size_t last) {
  using namespace asio::experimental::awaitable_operators;
  std::vector<FrameOutcome> out;
  // The && operator joins a number of awaitables fixed at compile time, so a range of run-time
  // length is halved until single frames are left: [0, 3) splits into [0, 1) and [1, 3). The
  // reference parameters stay valid because each level waits for both halves before it returns.
  if (last - first == 1) {
    out.push_back(co_await extract_frame(plan, staging, first, times[first], stem, scale));
  } else if (last > first) {
    const std::size_t mid = first + (last - first) / 2;
    auto [a, b] = co_await (extract_frames(plan, staging, times, stem, scale, first, mid) &&
                            extract_frames(plan, staging, times, stem, scale, mid, last));
    // The first half is placed in front whichever half finished first; this is what keeps the
    // frame order.
    out = std::move(a);
    for (auto& o : b) out.push_back(std::move(o));
  }
  co_return out;
}

}  // namespace

// Failures here end up in the status, reason and warnings of the evidence, not as an error of the
// validation. A folder that cannot be made gives "failed" at once; a single frame that fails only
// adds a warning.
asio::awaitable<ExportReviewEvidence> extract_review_frames(const ExportValidationPlan& plan,
                                                            std::optional<double> duration) {
  const auto times = build_review_frame_times(duration, plan.review_frame_count);
  if (times.empty()) co_return build_skipped_review_evidence("missing_duration", duration);

  ExportReviewEvidence e;
  // Counts the times really planned, not the number in the plan: a plan asking for 8 frames has at
  // most 5 here.
  e.requested_frame_count = times.size();
  if (duration) e.duration_seconds = round_ms(*duration);

  std::error_code ec;
  fs::create_directories(plan.review_frames_dir, ec);
  if (ec) {
    e.status = "failed";
    e.warnings.push_back("复审帧目录创建失败：" + ec.message());
    e.reason = "frames_dir_failed";
    e.next_action = "rerun_export_validation_or_manual_review";
    co_return e;
  }

  // ffmpeg writes each frame into a private folder of ours (nothing can be planted there); the frame
  // is then renamed into place, replacing whatever name stood there without following it.
  std::string staging_tmpl = path_text(plan.review_frames_dir / ".review-XXXXXX");
  // mkdtemp replaces the six X characters in place, which is why the template is a writable string
  // and the staging path is built from it only afterwards.
  if (::mkdtemp(staging_tmpl.data()) == nullptr) {
    e.status = "failed";
    e.warnings.push_back("复审帧目录创建失败：" + std::error_code(errno, std::generic_category()).message());
    e.reason = "frames_dir_failed";
    e.next_action = "rerun_export_validation_or_manual_review";
    co_return e;
  }
  const fs::path staging(staging_tmpl);
  // Removes the folder on every way out of the coroutine, exceptions included, together with
  // staged pictures that were never renamed. The error_code overload keeps a failed removal from
  // throwing out of the destructor.
  struct RemoveStaging {
    fs::path dir;
    ~RemoveStaging() {
      std::error_code ignore;
      fs::remove_all(dir, ignore);
    }
  } remove_staging{staging};

  // A stem that is not valid UTF-8 changes in the lossy conversion, so comparing the two detects
  // it; the frames are then named after "export".
  const std::string stem_bytes = plan.file.stem().native();
  const std::string stem = sanitize_file_name(
      !stem_bytes.empty() && utf8_lossy(stem_bytes) == stem_bytes ? stem_bytes : std::string("export"));
  // The -2 lets ffmpeg derive the height from the aspect ratio and round it to an even number.
  const std::string scale = "scale=" + std::to_string(plan.review_frame_width) + ":-2";

  // Every frame is its own ffmpeg run; up to kFramesAtOnce run side by side, gathered in frame order.
  constexpr std::size_t kFramesAtOnce = 4;
  // A batch has to finish before the next one starts. With five times, the most there can be, that
  // means four runs and then one.
  for (std::size_t first = 0; first < times.size(); first += kFramesAtOnce) {
    const auto outcomes =
        co_await extract_frames(plan, staging, times, stem, scale, first, std::min(times.size(), first + kFramesAtOnce));
    for (const auto& outcome : outcomes) {
      if (outcome.frame) e.frames.push_back(*outcome.frame);
      else e.warnings.push_back(outcome.warning);
    }
  }
  e.frame_count = e.frames.size();
  // Three frames without a warning are "ready", two frames and a warning are "partial". A partial
  // set still leads to the review step below; only an empty one asks for a rerun.
  if (e.frames.empty()) e.status = "failed";
  else e.status = e.warnings.empty() ? "ready" : "partial";
  e.next_action = e.frames.empty() ? "rerun_export_validation_or_manual_review" : "review_export_frames";
  co_return e;
}

namespace {

// An empty member means that the pass was not run. A pass that ran and failed is present and
// carries its error inside.
struct AudioPasses {
  std::optional<VolumeDetection> volume;
  std::optional<SilenceDetection> silence;
};

asio::awaitable<AudioPasses> audio_passes(const ExportValidationPlan& plan, bool has_audio,
                                          std::optional<double> duration) {
  using namespace asio::experimental::awaitable_operators;
  AudioPasses out;
  if (has_audio && plan.check_silence) {
    auto [v, s] = co_await (detect_volume(plan) && detect_silence(plan, duration));
    out.volume = std::move(v);
    out.silence = std::move(s);
  } else if (has_audio) {
    out.volume = co_await detect_volume(plan);
  }
  co_return out;
}

asio::awaitable<std::optional<PictureDetection>> picture_pass(const ExportValidationPlan& plan,
                                                               bool has_video, std::optional<double> duration) {
  if (!has_video) co_return std::nullopt;
  co_return co_await detect_picture(plan, duration);
}

// The missing picture stream is checked first, so a file without video reports "missing_video"
// even when review frames are switched off.
asio::awaitable<ExportReviewEvidence> review_evidence(const ExportValidationPlan& plan, bool has_video,
                                                      std::optional<double> duration) {
  ExportReviewEvidence evidence;
  if (!has_video) evidence = build_skipped_review_evidence("missing_video", duration);
  else if (!plan.extract_review_frames) evidence = build_skipped_review_evidence("disabled", duration);
  else evidence = co_await extract_review_frames(plan, duration);
  co_return evidence;
}

// Wraps the blocking normalize_plan in a coroutine so that co_spawn can run it on the pool. The
// request is taken by value and lives in the coroutine's own frame while the caller waits.
asio::awaitable<std::expected<ExportValidationPlan, std::string>> plan_on_pool(ExportValidationRequest request) {
  co_return normalize_plan(std::move(request));
}

}  // namespace

// Returns an error only when the plan, the probe or the writing of the report fails. Defects found
// in the media come back as a normal result with ok set to false, so callers must look at both.
asio::awaitable<std::expected<ExportValidationResult, std::string>> validate_export_file(
    ExportValidationRequest request) {
  // The plan reads the file system and runs "-version" probes: keep that off the caller's thread.
  auto plan_or = co_await asio::co_spawn(blocking_pool().get_executor(), plan_on_pool(std::move(request)),
                                         asio::use_awaitable);
  if (!plan_or) co_return std::unexpected(std::move(plan_or.error()));
  const ExportValidationPlan& plan = *plan_or;
  // The clock starts after planning, so duration_ms leaves out the tool checks and any wait for
  // the pool.
  const auto started = std::chrono::steady_clock::now();

  auto probe_or = co_await probe_media(plan);
  if (!probe_or) co_return std::unexpected(std::move(probe_or.error()));
  ordered_json probe = std::move(*probe_or);

  auto video = summarize_stream(probe, "video");
  auto audio = summarize_stream(probe, "audio");
  const auto duration = probe_duration(probe);

  // The loudness and silence passes, the picture pass and the review frames read the file
  // independently: they run side by side, and the result is put together exactly as if they had
  // run in turn.
  AudioPasses passes;
  ExportReviewEvidence evidence;
  std::optional<PictureDetection> picture;
  {
    using namespace asio::experimental::awaitable_operators;
    // The three branches share the plan by reference, which holds because this coroutine owns it
    // and resumes only when all of them are done.
    auto [p, e, pic] = co_await (audio_passes(plan, audio.has_value(), duration) &&
                                 review_evidence(plan, video.has_value(), duration) &&
                                 picture_pass(plan, video.has_value(), duration));
    passes = std::move(p);
    evidence = std::move(e);
    picture = std::move(pic);
  }
  // A still the timeline means to show (an image, a held frame) is no frozen video.
  if (picture) picture->frozen = frozen_outside_stills(picture->frozen, plan.still_spans);
  std::optional<VolumeDetection> volume = std::move(passes.volume);
  std::optional<SilenceDetection> silence = std::move(passes.silence);

  ExportValidationResult result;
  // Only the stream summaries are moved in. Volume, silence, evidence, picture and probe are
  // needed again below and must not be given away before the result takes them over.
  result.validation = build_validation(plan, probe, duration, std::move(video), std::move(audio), volume,
                                       silence, evidence, picture);
  result.ok = result.validation.blocking_issues.empty();
  // Warnings alone leave ok true and give "warning"; a single blocking issue gives "failed",
  // whatever the warnings are.
  result.status = !result.ok ? "failed" : (result.validation.warnings.empty() ? "passed" : "warning");
  auto guidance = build_export_validation_agent_guidance(result.validation, evidence);
  result.agent_status = std::move(guidance.agent_status);
  result.agent_next_action = std::move(guidance.agent_next_action);
  result.agent_next_step = std::move(guidance.agent_next_step);
  result.duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count());
  result.file = path_text(plan.file);
  if (plan.report) result.report_path = utf8_lossy(*plan.report);
  result.ffmpeg = plan.ffmpeg;
  result.ffprobe = plan.ffprobe;
  result.probe = std::move(probe);
  result.volume = std::move(volume);
  result.silence = std::move(silence);
  result.picture = std::move(picture);
  result.review_evidence = std::move(evidence);

  // The report comes last because its text is built from the finished result. If it cannot be
  // written, the caller gets that error in place of the result.
  if (plan.report) {
    const fs::path report(*plan.report);
    if (report.empty()) co_return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory).message());
    std::error_code ec;
    // A bare name such as "report.json" has no parent to create, while "out/report.json" first
    // needs "out".
    if (report.has_relative_path() && !report.parent_path().empty()) {
      fs::create_directories(report.parent_path(), ec);
      if (ec) co_return std::unexpected(ec.message());
    }
    const std::string text = build_validation_report(result);
    // A random exclusive name beside the target, flushed and renamed over it.
    if (auto err = write_file_replacing(report, text)) co_return std::unexpected(std::move(*err));
  }
  co_return result;
}

// Status 400 means that the validation could not be completed, 422 that it ran and found blocking
// issues. The 422 body is the full result, and a result with mere warnings is sent as 200.
asio::awaitable<std::pair<int, json>> validate_route_response(ExportValidationRequest request) {
  auto outcome = co_await validate_export_file(std::move(request));
  if (!outcome) {
    co_return std::pair<int, json>{400, json{{"error", outcome.error()}, {"ok", false}, {"status", "failed"}}};
  }
  json body = *outcome;
  co_return std::pair<int, json>{outcome->ok ? 200 : 422, std::move(body)};
}

}  // namespace zentu::exporting
