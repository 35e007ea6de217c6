// The local export's ffmpeg command: the canvas settings and the arguments that render the laid
// segments to one mp4.
#include "export/local_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/env.h"
#include "common/text.h"
#include "export/command_runner.h"
#include "export/local_export_text.h"

namespace zentu::exporting {
using nlohmann::json;
using namespace local_export_text;

namespace {

// Gives the fewest digits that read back as the same double, without an exponent: 30 becomes "30"
// and 29.97 becomes "29.97". The 512 characters hold even the longest fixed form of a finite
// double, so fmt_number is only the fallback for a failed conversion.
std::string shortest_fixed(double v) {
  char buf[512];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, ptr) : fmt_number(v);
}

// Image clips answer false here, because collect_fallback_export_clips leaves their
// source_audio_enabled and has_audio at false.
bool clip_has_own_sound(const FallbackExportClip& c, bool include_audio) {
  return include_audio && c.source_audio_enabled && !c.muted && c.has_audio;
}
std::optional<std::string> clip_gain(const FallbackExportClip& c) {
  if (std::abs(c.volume_db) > 2.220446049250313e-16) return fmt_number(std::pow(10.0, c.volume_db / 20.0));
  return std::nullopt;
}

}  // namespace

FallbackExportSettings resolve_fallback_export_settings(const json& snapshot, const ProjectExportRequest& request) {
  FallbackExportSettings s;
  auto dimension = [&](const char* name, std::uint64_t fallback) -> std::uint64_t {
    const json* v = nested(snapshot, {"project", "canvasSize", name});
    // Only a non-negative JSON integer replaces the fallback; a negative, fractional or text value
    // leaves it in place. The floor of 64 comes last: a width of 32 gives 64, while -5 gives 1080.
    std::uint64_t value = fallback;
    if (v && v->is_number_unsigned()) value = v->get<std::uint64_t>();
    else if (v && v->is_number_integer() && v->get<std::int64_t>() >= 0) value = v->get<std::uint64_t>();
    return std::max<std::uint64_t>(value, 64);
  };
  s.width = dimension("width", 1080);
  s.height = dimension("height", 1920);
  s.fps = std::clamp(request.fps.value_or(30.0), 1.0, 120.0);
  // NaN passes through the clamp because its comparisons are false, so it has to be caught
  // afterwards.
  if (std::isnan(s.fps)) s.fps = 30;
  s.include_audio = request.include_audio.value_or(true);
  s.quality = request.quality.value_or("high");
  return s;
}

// Order matters in the result: input options stand before their -i, output options follow all
// inputs, and the output path comes last. A lone video takes a short form; everything else goes
// through one filter graph ending in concat.
std::expected<std::vector<std::string>, std::string> build_fallback_export_ffmpeg_args(
    const std::vector<FallbackExportSegment>& segments, const FallbackExportSettings& s) {
  if (segments.empty()) return std::unexpected("fallback export requires visual segments.");
  const std::string W = std::to_string(s.width), H = std::to_string(s.height), F = shortest_fixed(s.fps);
  // Scales until the canvas is covered, then crops the excess: a 1920x1080 source on a 1080x1920
  // canvas becomes about 3413x1920 and loses its sides. Equal size, pixel shape, rate and format
  // are also what lets concat join the segments.
  const std::string scale = fill("scale={}:{}:force_original_aspect_ratio=increase,crop={}:{},setsar=1,fps={},format=yuv420p",
                                 {W, H, W, H, F});
  // A lower number means better quality and a larger file. "high" and any unknown name both end at
  // 20.
  const std::string crf = s.quality == "very_high" ? "18" : s.quality == "medium" ? "24" : s.quality == "low" ? "28" : "20";
  auto D = [](double v) { return fmt_number(std::max(v, 0.0)); };

  std::vector<std::string> a = {"-y", "-nostdin", "-hide_banner", "-loglevel", "error"};
  const std::string output = s.staged_output.string();

  if (segments.size() == 1) {
    if (const auto* c = std::get_if<FallbackExportClip>(&segments[0]); c && c->kind == "video") {
      a.insert(a.end(), {"-ss", D(c->source_start_seconds), "-t", D(c->duration_seconds), "-i", c->path});
      a.insert(a.end(), {"-vf", scale});
      a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", crf, "-pix_fmt", "yuv420p"});
      if (clip_has_own_sound(*c, s.include_audio)) {
        if (auto g = clip_gain(*c)) a.insert(a.end(), {"-af", "volume=" + *g});
        a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k", "-ar", "48000"});
      } else {
        // The short form writes no audio stream here, whereas the graph below gives a soundless
        // segment generated silence.
        a.push_back("-an");
      }
      a.insert(a.end(), {"-movflags", "+faststart", output});
      return a;
    }
  }

  // Only clips become inputs, so this loop must visit them in the same order as the graph loop
  // below, which counts them again with k.
  for (const auto& seg : segments) {
    const auto* c = std::get_if<FallbackExportClip>(&seg);
    if (!c) continue;
    // A video is seeked on the input side, so ffmpeg decodes only the frames the clip uses.
    if (c->kind == "image") a.insert(a.end(), {"-loop", "1", "-t", D(c->duration_seconds), "-i", c->path});
    else a.insert(a.end(), {"-ss", D(c->source_start_seconds), "-t", D(c->duration_seconds), "-i", c->path});
  }
  std::vector<std::string> chains;
  std::string labels;
  // Input numbers count clips while labels count segments. For clip, gap, clip the inputs are 0
  // and 1, but the labels are v0, v1 and v2.
  std::size_t k = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto idx = std::to_string(i);
    if (const auto* gap = std::get_if<FallbackExportGap>(&segments[i])) {
      const auto d = D(gap->duration_seconds);
      chains.push_back(fill("color=c=black:s={}x{}:r={}:d={},format=yuv420p[v{}]", {W, H, F, d, idx}));
      // With a=1, concat wants one audio stream from each segment, so a gap needs silence of its
      // own length.
      if (s.include_audio)
        chains.push_back(fill("anullsrc=channel_layout=stereo:sample_rate=48000,atrim=duration={},asetpts=PTS-STARTPTS[a{}]",
                              {d, idx}));
    } else {
      const auto& c = std::get<FallbackExportClip>(segments[i]);
      const auto input = std::to_string(k++);
      // Inputs already start at the clip's source start: the chains only cut to its duration.
      const auto d = D(c.duration_seconds);
      chains.push_back(fill("[{}:v]trim=duration={},setpts=PTS-STARTPTS,{}[v{}]", {input, d, scale, idx}));
      if (s.include_audio) {
        // Naming [n:a] for an input without a sound stream makes ffmpeg reject the graph, so such
        // clips get silence instead.
        if (clip_has_own_sound(c, true)) {
          auto g = clip_gain(c);
          chains.push_back(fill("[{}:a]atrim=duration={},asetpts=PTS-STARTPTS{}[a{}]",
                                {input, d, g ? ",volume=" + *g : std::string(), idx}));
        } else {
          chains.push_back(fill("anullsrc=channel_layout=stereo:sample_rate=48000,atrim=duration={},asetpts=PTS-STARTPTS[a{}]",
                                {d, idx}));
        }
      }
    }
    // concat reads its inputs segment by segment, picture before sound: two segments give
    // [v0][a0][v1][a1].
    labels += s.include_audio ? fill("[v{}][a{}]", {idx, idx}) : fill("[v{}]", {idx});
  }
  const auto n = std::to_string(segments.size());
  chains.push_back(s.include_audio ? fill("{}concat=n={}:v=1:a=1[vout][aout]", {labels, n})
                                   : fill("{}concat=n={}:v=1:a=0[vout]", {labels, n}));
  std::string graph;
  for (std::size_t i = 0; i < chains.size(); ++i) graph += (i ? ";" : "") + chains[i];
  a.insert(a.end(), {"-filter_complex", graph, "-map", "[vout]"});
  if (s.include_audio) a.insert(a.end(), {"-map", "[aout]"});
  a.insert(a.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", crf, "-pix_fmt", "yuv420p"});
  if (s.include_audio) a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k", "-ar", "48000"});
  a.insert(a.end(), {"-movflags", "+faststart", output});
  return a;
}

}  // namespace zentu::exporting
