// The validation's picture pass: one ffmpeg decoding of the video through blackdetect and
// freezedetect, read back into black and still stretches.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "export/command_runner.h"
#include "export/validation.h"

namespace zentu::exporting {

namespace asio = boost::asio;

namespace {

// Black: at least 0.5 s of frames whose pixels are at least 98 % below 10 % luminance.
// Still: at least 2 s without a change above -60 dB of noise.
constexpr const char* kPictureFilters = "blackdetect=d=0.5:pix_th=0.10,freezedetect=n=-60dB:d=2";
// Equals the d=2 of freezedetect above. frozen_outside_stills uses it as the shortest remainder
// worth reporting, so change both together.
constexpr double kFreezeSeconds = 2;

// Empty when the marker is missing, when no number follows it, or when the number is not finite.
// Spaces after the marker are skipped, so "x:1.5" and "x: 1.5" read alike.
std::optional<double> value_after(std::string_view line, std::string_view marker) {
  const auto at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  auto rest = line.substr(at + marker.size());
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  auto value = parse_leading_number(rest);
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

// An end before the start becomes a span of length zero. The length is rounded from the raw
// difference, so it can be 1 ms off the rounded ends: 0.0004 to 1.0006 gives 0, 1.001 and a length
// of 1.
PictureSpan span(double start, double end) {
  if (end < start) end = start;
  return {round_ms(start), round_ms(end), round_ms(end - start)};
}

}  // namespace

PictureDetection parse_picture_log(std::string_view text, std::optional<double> duration) {
  PictureDetection out;
  std::optional<double> freeze_start;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    // Without a newline left, nl is npos and substr takes the whole rest, so a last unterminated
    // line is still read.
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.find("black_start:") != std::string_view::npos) {
      const auto start = value_after(line, "black_start:");
      const auto end = value_after(line, "black_end:");
      // Both ends come from one line; a line lacking either is dropped.
      if (start && end) out.black.push_back(span(*start, *end));
    } else if (auto start = value_after(line, "freezedetect.freeze_start:")) {
      freeze_start = start;
    } else if (auto end = value_after(line, "freezedetect.freeze_end:")) {
      // Freeze start and end arrive on separate lines. An end with no open start is ignored, and
      // the reset keeps a second end from reusing the old start.
      if (freeze_start) out.frozen.push_back(span(*freeze_start, *end));
      freeze_start.reset();
    }
  }
  // A freeze still open when the log ends is closed at the video's duration. Without a finite
  // duration it is kept with length zero, so the start is not lost.
  if (freeze_start) {
    const double end = duration && std::isfinite(*duration) ? *duration : *freeze_start;
    out.frozen.push_back(span(*freeze_start, end));
  }
  return out;
}

// Cuts the planned stills out of the frozen spans. Frozen 0–10 with a still 3–5 leaves 0–3 and
// 5–10; with a still 1–5 the first piece is 1 s long and is dropped.
std::vector<PictureSpan> frozen_outside_stills(const std::vector<PictureSpan>& frozen,
                                               const std::vector<TimeSpan>& stills) {
  std::vector<TimeSpan> sorted = stills;
  // The sweep below only moves `from` forward, so the stills must come in order of their start.
  std::sort(sorted.begin(), sorted.end(), [](const TimeSpan& a, const TimeSpan& b) { return a.start_seconds < b.start_seconds; });
  std::vector<PictureSpan> out;
  for (const auto& f : frozen) {
    double from = f.start_seconds;
    bool cut = false;
    // Pieces are measured in whole milliseconds, as the spans are.
    auto keep = [&](double to) {
      if (round_ms(to - from) >= kFreezeSeconds) out.push_back(span(from, to));
    };
    for (const auto& still : sorted) {
      // Stills that end at or before `from`, or merely touch the span, cut nothing. This also
      // passes over a still nested in an earlier one.
      if (still.end_seconds <= from || still.start_seconds >= f.end_seconds) continue;
      cut = true;
      // With overlapping stills this piece has a negative length, and keep drops it.
      keep(std::min(still.start_seconds, f.end_seconds));
      from = std::max(from, still.end_seconds);
    }
    // An untouched span is passed on as it is, whatever its length; the two-second minimum applies
    // to cut pieces.
    if (!cut) out.push_back(f);
    else if (from < f.end_seconds) keep(f.end_seconds);
  }
  return out;
}

// If the command gives no result, just the error is set. A nonzero exit still has its log parsed,
// so spans may be present while ok is false.
asio::awaitable<PictureDetection> detect_picture(const ExportValidationPlan& plan,
                                                 std::optional<double> duration) {
  std::vector<std::string> args = {"-hide_banner", "-nostats", "-i", utf8_lossy(plan.file.native()),
                                   "-an", "-sn", "-dn", "-vf", kPictureFilters, "-f", "null", "-"};
  auto run = co_await run_command(plan.ffmpeg, std::move(args), plan.timeout_ms, "画面验收失败", true);
  if (!run) {
    PictureDetection failed;
    failed.error = std::move(run.error());
    co_return failed;
  }
  // The newline keeps the last line of stderr from running into the first line of stdout.
  const std::string text = run->stderr_text + "\n" + run->stdout_text;
  PictureDetection out = parse_picture_log(text, duration);
  out.ok = run->code == 0;
  out.status = run->code;
  if (!out.ok) out.error = "ffmpeg blackdetect/freezedetect 失败";
  out.raw_tail = tail(text, 30);
  co_return out;
}

}  // namespace zentu::exporting
