#include "export/local_export.h"
#include "common/child_process.h"
#include "export/validation.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/env.h"
#include "common/file_replace.h"
#include "common/text.h"
#include "export/command_runner.h"
#include "export/export_save.h"

extern char** environ;

namespace zentu::exporting {
namespace fs = std::filesystem;
namespace asio = boost::asio;
using nlohmann::json;

namespace {

// ---- small text helpers -----------------------------------------------------------------------

const json* member(const json& v, const char* name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

const json* nested(const json& v, std::initializer_list<const char*> names) {
  const json* cur = &v;
  for (auto* n : names) {
    cur = member(*cur, n);
    if (!cur) return nullptr;
  }
  return cur;
}

std::optional<std::string> string_member(const json& v, const char* name) {
  auto* m = member(v, name);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

// A decimal floating-point text: optional sign, digits with an optional point, optional exponent.
std::optional<double> parse_decimal(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::size_t digits = 0;
  auto body_start = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  bool exp_positive = true;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_positive = s[i++] == '+';
    std::size_t exp_digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::string body(s.substr(body_start));
  if (body.front() == '.') body.insert(body.begin(), '0');  // from_chars wants a digit first
  double value = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) value = exp_positive ? HUGE_VAL : 0.0;
  else if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
  return negative ? -value : value;
}

// A number member as the snapshot gives it: a JSON number or a decimal text, finite only (a text
// such as "1e999" reads as infinity and is as unusable as "abc").
std::optional<double> usable_number(const json* v) {
  if (!v) return std::nullopt;
  std::optional<double> value;
  if (v->is_number()) value = v->get<double>();
  else if (v->is_string()) value = parse_decimal(v->get_ref<const std::string&>());
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

// Extension of the last path component: text after its last dot; none for ".name" or no dot.
std::optional<std::string> extension_of(std::string_view path) {
  auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

std::optional<std::string> kind_for_extension(std::string ext) {
  ext = ascii_lower(ext);
  static constexpr std::array<std::string_view, 6> images = {"jpg", "jpeg", "png", "webp", "bmp", "gif"};
  static constexpr std::array<std::string_view, 6> videos = {"mp4", "mov", "m4v", "mkv", "avi", "webm"};
  if (std::find(images.begin(), images.end(), ext) != images.end()) return "image";
  if (std::find(videos.begin(), videos.end(), ext) != videos.end()) return "video";
  return std::nullopt;
}

double reread(double x) { return parse_decimal(fmt_number(x)).value_or(0.0); }

std::string fill(std::string_view tmpl, std::initializer_list<std::string> values) {
  std::string out;
  auto it = values.begin();
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && it != values.end()) {
      out += *it++;
      ++i;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

std::string shortest_fixed(double v) {
  char buf[512];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, ptr) : fmt_number(v);
}

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

fs::path temp_folder() {
  std::error_code ec;
  auto dir = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : dir;
}

std::string sys_text(int err) { return std::error_code(err, std::system_category()).message(); }

// Creates a fresh private folder from a mkdtemp template.
std::expected<fs::path, std::string> make_private_dir(const fs::path& tmpl_path) {
  std::string tmpl = tmpl_path.string();
  if (::mkdtemp(tmpl.data()) == nullptr) return std::unexpected(sys_text(errno));
  return fs::path(tmpl);
}

}  // namespace

// ---- text helpers shared by the export files --------------------------------------------------

std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

// ---- clips and timeline -------------------------------------------------------------------------

std::string fmt_number(double x) {
  if (!std::isfinite(x)) return "0";
  char buf[512];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 6);
  if (ec != std::errc()) return "0";
  std::string s(buf, ptr);
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::optional<std::string> fallback_export_source_path(const json& entry) {
  const std::array<std::pair<const char*, const char*>, 6> places = {{{"source", "path"},
                                                                      {"source", "tauriPath"},
                                                                      {"source", "localPath"},
                                                                      {nullptr, "tauriPath"},
                                                                      {nullptr, "localPath"},
                                                                      {nullptr, "path"}}};
  for (auto [outer, inner] : places) {
    const json* v = outer ? nested(entry, {outer, inner}) : member(entry, inner);
    if (!v || !v->is_string()) continue;
    std::string trimmed(trim_unicode(v->get_ref<const std::string&>()));
    if (!trimmed.empty()) return trimmed;
  }
  return std::nullopt;
}

std::expected<std::vector<FallbackExportClip>, std::string> collect_fallback_export_clips(const json& snapshot) {
  std::vector<FallbackExportClip> clips;
  const json* media = member(snapshot, "media");
  const json* main = nested(snapshot, {"timeline", "main"});
  if (!main || !main->is_array()) return clips;
  for (const auto& element : *main) {
    auto media_id = string_member(element, "mediaId");
    if (!media_id || media_id->empty()) continue;
    const json* entry = nullptr;
    if (media && media->is_array()) {
      for (const auto& m : *media) {
        auto id = string_member(m, "id");
        if (id && *id == *media_id) { entry = &m; break; }
      }
    }
    if (!entry) return std::unexpected("fallback export missing media for main clip: " + *media_id);

    auto type = string_member(element, "type");
    if (!type) type = string_member(*entry, "type");
    std::string kind;
    auto path = fallback_export_source_path(*entry);
    if (type && (*type == "video" || *type == "image")) {
      kind = *type;
    } else {
      std::optional<std::string> ext = path ? extension_of(*path) : std::nullopt;
      if (!ext) {
        auto name = string_member(*entry, "name");
        if (name) ext = extension_of(*name);
      }
      if (!ext) continue;
      auto k = kind_for_extension(*ext);
      if (!k) continue;
      kind = *k;
    }
    if (!path) return std::unexpected("fallback export media has no local source path: " + *media_id);
    std::error_code ec;
    if (!fs::exists(fs::path(*path), ec)) return std::unexpected("fallback export source file does not exist: " + *path);

    FallbackExportClip clip;
    clip.path = *path;
    clip.kind = kind;
    auto duration = usable_number(member(element, "durationSeconds"));
    if (!duration) duration = usable_number(member(*entry, "durationSeconds"));
    double d = duration.value_or(0.0);
    if (d > 0) {
      clip.duration_seconds = d;
    } else if (kind == "video") {
      continue;
    } else {
      clip.duration_seconds = kDefaultImageSeconds;
      clip.default_duration_used = true;
    }
    clip.start_seconds = std::max(usable_number(member(element, "startSeconds")).value_or(0.0), 0.0);
    auto source_start = usable_number(member(element, "trimStartSeconds"));
    if (!source_start) source_start = usable_number(member(element, "sourceStartSeconds"));
    clip.source_start_seconds = std::max(source_start.value_or(0.0), 0.0);
    if (kind == "video") {
      const json* enabled = member(element, "sourceAudioEnabled");
      clip.source_audio_enabled = enabled && enabled->is_boolean() ? enabled->get<bool>() : true;
      const json* has = member(*entry, "hasAudio");
      clip.has_audio = has && has->is_boolean() ? has->get<bool>() : true;
    }
    const json* muted = member(element, "muted");
    clip.muted = muted && muted->is_boolean() && muted->get<bool>();
    clip.volume_db = usable_number(member(element, "volumeDb")).value_or(0.0);
    clips.push_back(std::move(clip));
  }
  std::stable_sort(clips.begin(), clips.end(),
                   [](const auto& a, const auto& b) { return a.start_seconds < b.start_seconds; });
  return clips;
}

FallbackExportTimeline build_fallback_export_timeline(const std::vector<FallbackExportClip>& clips) {
  FallbackExportTimeline t;
  double cursor = 0;
  for (const auto& original : clips) {
    FallbackExportClip clip = original;
    double s = clip.start_seconds;
    double d = clip.duration_seconds;
    // What the command line would render as nothing (a length that prints as 0) is never laid.
    if (reread(d) <= 0) {
      t.warnings.push_back(fill("Skipped {} clip at {}s because its duration of {}s is too short to render.",
                                {clip.kind, fmt_number(s), shortest_number(d)}));
      continue;
    }
    if (s > cursor + kFallbackEps) {
      t.segments.emplace_back(FallbackExportGap{reread(s - cursor)});
      cursor = s;
    }
    if (s < cursor - kFallbackEps) {
      double o = cursor - s;
      if (o >= d - kFallbackEps) {
        t.warnings.push_back(fill("Skipped overlapped {} clip at {}s because fallback local export cannot composite "
                                  "overlapping main-track clips.",
                                  {clip.kind, fmt_number(s)}));
        continue;
      }
      d = reread(d - o);
      if (clip.kind == "video") clip.source_start_seconds = reread(clip.source_start_seconds + o);
      t.warnings.push_back(fill("Trimmed {}s from an overlapped {} clip because fallback local export serializes the "
                                "main track.",
                                {fmt_number(o), clip.kind}));
    }
    if (clip.default_duration_used)
      t.warnings.push_back(fill("Image clip at {}s had no duration; fallback local export used {}s for a short "
                                "cover/title-card frame.",
                                {fmt_number(s), fmt_number(kDefaultImageSeconds)}));
    clip.start_seconds = cursor;
    clip.duration_seconds = d;
    t.segments.emplace_back(std::move(clip));
    cursor = reread(cursor + d);
  }
  t.duration_seconds = reread(cursor);
  return t;
}

std::vector<std::string> fallback_export_warnings(const FallbackExportTimeline& timeline) {
  auto out = timeline.warnings;
  out.emplace_back(
      "fallback_local_ffmpeg exports the structural main visual timeline with video source audio, image title/cover "
      "cards, and black gaps; subtitles, effects, BGM, transitions, overlays, and full browser renderer output still "
      "require the full frontend bridge.");
  return out;
}

json fallback_export_still_spans(const FallbackExportTimeline& timeline) {
  json spans = json::array();
  for (const auto& segment : timeline.segments) {
    const auto* clip = std::get_if<FallbackExportClip>(&segment);
    if (!clip || clip->kind != "image") continue;
    json span = json::object();
    span["startSeconds"] = clip->start_seconds;
    span["endSeconds"] = reread(clip->start_seconds + clip->duration_seconds);
    spans.push_back(std::move(span));
  }
  return spans;
}

// ---- tool, staging, arguments ---------------------------------------------------------------------

FallbackExportSettings resolve_fallback_export_settings(const json& snapshot, const ProjectExportRequest& request) {
  FallbackExportSettings s;
  auto dimension = [&](const char* name, std::uint64_t fallback) -> std::uint64_t {
    const json* v = nested(snapshot, {"project", "canvasSize", name});
    std::uint64_t value = fallback;
    if (v && v->is_number_unsigned()) value = v->get<std::uint64_t>();
    else if (v && v->is_number_integer() && v->get<std::int64_t>() >= 0) value = v->get<std::uint64_t>();
    return std::max<std::uint64_t>(value, 64);
  };
  s.width = dimension("width", 1080);
  s.height = dimension("height", 1920);
  s.fps = std::clamp(request.fps.value_or(30.0), 1.0, 120.0);
  if (std::isnan(s.fps)) s.fps = 30;
  s.include_audio = request.include_audio.value_or(true);
  s.quality = request.quality.value_or("high");
  return s;
}

std::optional<fs::path> requested_fallback_export_output(const ProjectExportRequest& request) {
  if (!request.output || is_blank(*request.output)) return std::nullopt;
  return fs::path{std::string(trim_unicode(*request.output))};
}

std::expected<fs::path, std::string> resolve_fallback_export_output(const ProjectExportRequest& request) {
  if (auto requested = requested_fallback_export_output(request)) {
    // Never resolved against the app's working folder, which the caller cannot see.
    if (!requested->is_absolute())
      return std::unexpected("导出路径必须是绝对路径: " + path_text(*requested));
    return *requested;
  }
  auto ms = std::to_string(now_ms());
  auto tmpl = temp_folder() / ("zentu-fallback-export-" + ms + "-XXXXXX");
  auto dir = make_private_dir(tmpl);
  if (!dir) return std::unexpected("创建导出目录失败 " + path_text(tmpl) + "：" + dir.error());
  auto file = *dir / ("zentu-fallback-export-" + ms + ".mp4");
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected("保存导出文件失败 " + path_text(file) + "：" + sys_text(errno));
  ::close(fd);
  return file;
}

std::expected<fs::path, std::string> create_fallback_export_staging_dir() {
  auto tmpl = temp_folder() / ("zentu-fallback-export-" + std::to_string(now_ms()) + "-XXXXXX");
  auto dir = make_private_dir(tmpl);
  if (!dir) return std::unexpected("创建 fallback 导出临时目录失败 " + path_text(tmpl) + "：" + dir.error());
  return *dir;
}

std::expected<std::vector<FallbackExportSegment>, std::string> stage_fallback_export_segments(
    const std::vector<FallbackExportSegment>& segments, const fs::path& staging_dir) {
  std::vector<FallbackExportSegment> out;
  std::size_t n = 0;
  for (const auto& seg : segments) {
    const auto* clip = std::get_if<FallbackExportClip>(&seg);
    if (!clip) {
      out.push_back(seg);
      continue;
    }
    auto ext = extension_of(clip->path);
    std::string use_ext = ext && !is_blank(*ext) ? *ext : "mp4";
    auto target = staging_dir / ("input-" + std::to_string(n) + "." + use_ext);
    std::error_code ec;
    fs::remove(target, ec);
    // A link costs nothing whatever the file's size; a copy only where the link is refused
    // (another file system, or a file the process may not link).
    fs::create_hard_link(fs::path(clip->path), target, ec);
    if (ec) {
      ec.clear();
      fs::copy_file(fs::path(clip->path), target, fs::copy_options::overwrite_existing, ec);
    }
    if (ec)
      return std::unexpected("复制 fallback 导出输入失败 " + clip->path + " -> " + path_text(target) + "：" + ec.message());
    FallbackExportClip staged = *clip;
    staged.path = target.string();
    out.emplace_back(std::move(staged));
    ++n;
  }
  return out;
}

namespace {
bool clip_has_own_sound(const FallbackExportClip& c, bool include_audio) {
  return include_audio && c.source_audio_enabled && !c.muted && c.has_audio;
}
std::optional<std::string> clip_gain(const FallbackExportClip& c) {
  if (std::abs(c.volume_db) > 2.220446049250313e-16) return fmt_number(std::pow(10.0, c.volume_db / 20.0));
  return std::nullopt;
}
}  // namespace

std::expected<std::vector<std::string>, std::string> build_fallback_export_ffmpeg_args(
    const std::vector<FallbackExportSegment>& segments, const FallbackExportSettings& s) {
  if (segments.empty()) return std::unexpected("fallback export requires visual segments.");
  const std::string W = std::to_string(s.width), H = std::to_string(s.height), F = shortest_fixed(s.fps);
  const std::string scale = fill("scale={}:{}:force_original_aspect_ratio=increase,crop={}:{},setsar=1,fps={},format=yuv420p",
                                 {W, H, W, H, F});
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
        a.push_back("-an");
      }
      a.insert(a.end(), {"-movflags", "+faststart", output});
      return a;
    }
  }

  for (const auto& seg : segments) {
    const auto* c = std::get_if<FallbackExportClip>(&seg);
    if (!c) continue;
    // A video is seeked on the input side, so ffmpeg decodes only the frames the clip uses.
    if (c->kind == "image") a.insert(a.end(), {"-loop", "1", "-t", D(c->duration_seconds), "-i", c->path});
    else a.insert(a.end(), {"-ss", D(c->source_start_seconds), "-t", D(c->duration_seconds), "-i", c->path});
  }
  std::vector<std::string> chains;
  std::string labels;
  std::size_t k = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto idx = std::to_string(i);
    if (const auto* gap = std::get_if<FallbackExportGap>(&segments[i])) {
      const auto d = D(gap->duration_seconds);
      chains.push_back(fill("color=c=black:s={}x{}:r={}:d={},format=yuv420p[v{}]", {W, H, F, d, idx}));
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

// ---- running a child ----------------------------------------------------------------------------

namespace {
constexpr std::size_t kStderrKeepBytes = 64 * 1024;
}  // namespace

asio::awaitable<ChildOutcome> run_export_child(std::string program, std::vector<std::string> args,
                                               std::chrono::milliseconds timeout, bool capture_stdout) {
  ChildOptions options;
  options.capture_stdout = capture_stdout;
  options.stderr_keep = kStderrKeepBytes;
  ChildRun run = co_await run_child(std::move(program), std::move(args), timeout, options);
  ChildOutcome outcome;
  outcome.stdout_text = std::move(run.out);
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
      outcome.code = run.kind == ChildRun::Kind::exited ? run.code : -1;
      break;
  }
  co_return outcome;
}


// ---- what the sources hold -----------------------------------------------------------------------

namespace {
std::vector<std::string> probe_source_args(const std::string& path) {
  return {"-v", "error", "-show_entries", "format=duration:stream=codec_type", "-of", "json", path};
}
}  // namespace

asio::awaitable<std::optional<SourceProbe>> probe_fallback_export_source(std::string ffprobe, std::string path,
                                                                         std::chrono::milliseconds timeout) {
  std::vector<std::string> args = probe_source_args(path);
  auto run = co_await run_export_child(std::move(ffprobe), std::move(args), timeout, true);
  if (run.kind != ChildOutcome::Kind::exited || run.code != 0) co_return std::nullopt;
  auto doc = json::parse(run.stdout_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) co_return std::nullopt;
  SourceProbe probe;
  probe.has_audio = false;
  if (auto* streams = member(doc, "streams"); streams && streams->is_array())
    for (const auto& st : *streams)
      if (string_member(st, "codec_type") == std::optional<std::string>("audio")) probe.has_audio = true;
  if (auto* d = nested(doc, {"format", "duration"}); d && d->is_string()) probe.duration_seconds = parse_decimal(d->get<std::string>());
  co_return probe;
}

std::vector<std::string> apply_fallback_export_source_probes(std::vector<FallbackExportClip>& clips,
                                                             const std::vector<std::optional<SourceProbe>>& probes) {
  std::vector<std::string> warnings;
  std::vector<FallbackExportClip> kept;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    auto clip = clips[i];
    const auto& probe = i < probes.size() ? probes[i] : std::nullopt;
    if (clip.kind != "video" || !probe) {
      kept.push_back(std::move(clip));
      continue;
    }
    if (probe->has_audio == false && clip.has_audio) {
      clip.has_audio = false;
      if (clip.source_audio_enabled && !clip.muted)
        warnings.push_back(fill("Video clip at {}s has no audio stream in its source; fallback local export used silence for it.",
                                {fmt_number(clip.start_seconds)}));
    }
    if (probe->duration_seconds && std::isfinite(*probe->duration_seconds)) {
      const double available = *probe->duration_seconds - clip.source_start_seconds;
      if (available <= kFallbackEps) {
        warnings.push_back(fill("Skipped video clip at {}s because its source ends at {}s, before the clip's source start {}s.",
                                {fmt_number(clip.start_seconds), fmt_number(*probe->duration_seconds),
                                 fmt_number(clip.source_start_seconds)}));
        continue;
      }
      if (clip.duration_seconds > available + kFallbackEps) {
        warnings.push_back(fill("Shortened video clip at {}s from {}s to {}s because its source ends at {}s.",
                                {fmt_number(clip.start_seconds), fmt_number(clip.duration_seconds), fmt_number(available),
                                 fmt_number(*probe->duration_seconds)}));
        clip.duration_seconds = reread(available);
      }
    }
    kept.push_back(std::move(clip));
  }
  clips = std::move(kept);
  return warnings;
}

// ---- the export ---------------------------------------------------------------------------------

namespace {

std::vector<std::string> ffmpeg_fallbacks() {
  return {"ffmpeg", "/private/tmp/zentu-tools/node_modules/@ffmpeg-installer/darwin-arm64/ffmpeg"};
}
std::vector<std::string> ffprobe_fallbacks() {
  return {"ffprobe", "/private/tmp/zentu-tools/node_modules/@ffprobe-installer/darwin-arm64/ffprobe"};
}
constexpr std::chrono::milliseconds kProbeTimeout{30000};
constexpr std::size_t kProbeParallel = 4;

// Probes paths[first, last) side by side.
asio::awaitable<std::vector<std::optional<SourceProbe>>> probe_sources(const std::string& ffprobe,
                                                                       const std::vector<std::string>& paths,
                                                                       std::size_t first, std::size_t last,
                                                                       std::chrono::milliseconds timeout) {
  using namespace asio::experimental::awaitable_operators;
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
  StagingCleanup(const StagingCleanup&) = delete;
  StagingCleanup& operator=(const StagingCleanup&) = delete;
  ~StagingCleanup() {
    std::error_code ec;
    if (!keep_output) {
      fs::remove_all(dir, ec);
      return;
    }
    std::vector<fs::path> inputs;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename() != "output.mp4") inputs.push_back(it->path());
    for (const auto& input : inputs) fs::remove(input, ec);
  }
};

std::string filename_text(const fs::path& p) {
  auto name = p.filename().native();
  if (name.empty() || !is_valid_utf8(name)) return "zentu-fallback-export.mp4";
  return name;
}

}  // namespace

asio::awaitable<std::vector<std::optional<SourceProbe>>> probe_fallback_export_sources(
    FallbackToolSearch ffprobe, std::vector<std::string> paths, std::chrono::milliseconds timeout) {
  using namespace asio::experimental::awaitable_operators;
  if (paths.empty()) co_return std::vector<std::optional<SourceProbe>>{};
  if (ffprobe.named) co_return co_await probe_in_batches(*ffprobe.named, paths, timeout);
  // The first present candidate is, as a rule, the one the search settles on: its test (when it
  // can change the answer at all) and the probes need not wait for each other.
  auto& candidates = ffprobe.candidates;
  auto first = std::find_if(candidates.begin(), candidates.end(), fallback_export_tool_present);
  if (first != candidates.end() && !fallback_export_tool_test_decides(ffprobe, first - candidates.begin()))
    co_return co_await probe_in_batches(*first, paths, timeout);
  if (first != candidates.end()) {
    auto [works, probes] = co_await (fallback_export_tool_works_async(*first) && probe_in_batches(*first, paths, timeout));
    if (works) co_return probes;
    candidates.erase(candidates.begin(), first + 1);
  } else {
    candidates.clear();
  }
  auto program = co_await resolve_fallback_export_tool_async(std::move(ffprobe));
  co_return co_await probe_in_batches(program, paths, timeout);
}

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
  if (output->has_parent_path()) {
    std::error_code ec;
    fs::create_directories(output->parent_path(), ec);
    if (ec) co_return R(std::unexpect, "创建导出目录失败 " + path_text(output->parent_path()) + "：" + ec.message());
  }

  // What the sources really hold: a video without a sound stream gets silence, and a clip that
  // runs past the end of its source is shortened so that the layout matches what ffmpeg renders.
  const auto timeout_ms = request.timeout_ms.value_or(kDefaultExportTimeoutMs);
  const auto timeout = std::chrono::milliseconds(
      static_cast<std::int64_t>(std::min<std::uint64_t>(timeout_ms, std::uint64_t{1} << 52)));
  auto kept = *clips;
  std::vector<std::string> probe_warnings;
  std::string ffmpeg;
  {
    using namespace asio::experimental::awaitable_operators;
    std::vector<std::string> paths;
    for (const auto& c : kept)
      if (c.kind == "video" && std::find(paths.begin(), paths.end(), c.path) == paths.end()) paths.push_back(c.path);
    // ffmpeg is looked for while ffprobe reads the sources: neither needs the other.
    auto [found, answers] = co_await (
        resolve_fallback_export_tool_async(fallback_export_tool_search(request.ffmpeg, "ZENTU_FFMPEG", ffmpeg_fallbacks())) &&
        probe_fallback_export_sources(fallback_export_tool_search(std::nullopt, "ZENTU_FFPROBE", ffprobe_fallbacks()), paths,
                                      std::min(timeout, kProbeTimeout)));
    ffmpeg = std::move(found);
    std::vector<std::optional<SourceProbe>> facts;
    for (const auto& c : kept) {
      const auto at = std::find(paths.begin(), paths.end(), c.path) - paths.begin();
      facts.push_back(c.kind == "video" ? answers[static_cast<std::size_t>(at)] : std::nullopt);
    }
    probe_warnings = apply_fallback_export_source_probes(kept, facts);
  }
  auto timeline = build_fallback_export_timeline(kept);
  timeline.warnings.insert(timeline.warnings.begin(), probe_warnings.begin(), probe_warnings.end());
  auto staging = create_fallback_export_staging_dir();
  if (!staging) co_return R(std::unexpect, staging.error());
  StagingCleanup cleanup(*staging);
  auto staged = stage_fallback_export_segments(timeline.segments, *staging);
  if (!staged) co_return R(std::unexpect, staged.error());
  const fs::path staged_output = *staging / "output.mp4";

  auto settings = resolve_fallback_export_settings(snapshot, request);
  settings.staged_output = staged_output;
  auto warnings = fallback_export_warnings(timeline);

  auto args = build_fallback_export_ffmpeg_args(*staged, settings);
  if (!args) co_return R(std::unexpect, args.error());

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
  auto size = fs::file_size(staged_output, ec);
  if (ec) co_return R(std::unexpect, "fallback export output missing " + path_text(staged_output) + ": " + ec.message());

  fs::path final_file = *output;
  bool saved = true;
  if (auto copy_error = copy_file_replacing(staged_output, *output)) {
    final_file = staged_output;  // the only copy: it stays
    saved = false;
    warnings.push_back("Could not copy the export to " + path_text(*output) + ": " + *copy_error +
                       "; the file stays at " + path_text(staged_output) + ".");
  }

  cleanup.keep_output = !saved;

  std::size_t gaps = 0, images = 0, videos = 0;
  double gap_seconds = 0;
  for (const auto& seg : timeline.segments)
    if (const auto* g = std::get_if<FallbackExportGap>(&seg)) ++gaps, gap_seconds += g->duration_seconds;
  for (const auto& c : *clips) (c.kind == "image" ? images : videos)++;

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
  result["saved"] = saved;
  result["savedFile"] = path_text(final_file);
  result["stagedFile"] = path_text(staged_output);
  result["stillSpans"] = fallback_export_still_spans(timeline);
  result["success"] = true;
  result["videoClipCount"] = videos;
  result["visualSegmentCount"] = timeline.segments.size();
  result["warnings"] = warnings;
  co_return result;
}

}  // namespace zentu::exporting
