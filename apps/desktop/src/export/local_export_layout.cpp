// The local export's layout: the main track's clips read from a project snapshot, laid end to end
// with black gaps, corrected by what their sources hold, and the stretches that stand still.
#include "export/local_export.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

#include "common/text.h"
#include "common/env.h"
#include "export/command_runner.h"
#include "export/local_export_text.h"
#include "export/validation.h"

namespace zentu::exporting {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace local_export_text;

namespace {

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

// Expects the extension without its dot, in any letter case. An unknown one gives nullopt, on
// which the collector skips the element.
std::optional<std::string> kind_for_extension(std::string ext) {
  ext = ascii_lower(ext);
  static constexpr std::array<std::string_view, 6> images = {"jpg", "jpeg", "png", "webp", "bmp", "gif"};
  static constexpr std::array<std::string_view, 6> videos = {"mp4", "mov", "m4v", "mkv", "avi", "webm"};
  if (std::find(images.begin(), images.end(), ext) != images.end()) return "image";
  if (std::find(videos.begin(), videos.end(), ext) != videos.end()) return "video";
  return std::nullopt;
}

}  // namespace

// Tries the places in order and returns the first text that is not blank, trimmed. With
// source.path "  " and source.tauriPath "/a.mp4" the answer is "/a.mp4"; values that are not text
// are passed over in the same way.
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

// Elements that name no media, have no recognisable kind or are videos without a length are
// skipped silently. A media id that matches nothing, a missing source path or a missing file fails
// the whole collection. The result is sorted by start, as build_fallback_export_timeline needs.
std::expected<std::vector<FallbackExportClip>, std::string> collect_fallback_export_clips(const json& snapshot) {
  std::vector<FallbackExportClip> clips;
  const json* media = member(snapshot, "media");
  const json* main = nested(snapshot, {"timeline", "main"});
  // A snapshot without a main track gives an empty list, not an error.
  if (!main || !main->is_array()) return clips;
  for (const auto& element : *main) {
    auto media_id = string_member(element, "mediaId");
    if (!media_id || media_id->empty()) continue;
    const json* entry = nullptr;
    if (media && media->is_array()) {
      for (const auto& m : *media) {
        auto id = string_member(m, "id");
        // When media entries share an id, the first one wins.
        if (id && *id == *media_id) { entry = &m; break; }
      }
    }
    if (!entry) return std::unexpected("fallback export missing media for main clip: " + *media_id);

    // The element's own type goes before the media entry's. If the chosen one is neither "video"
    // nor "image", the extension decides, taken from the path, or from the media name when the
    // path yields none.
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
    // This is tested only once the kind is known, so an element of unknown kind is skipped even
    // when it has no path.
    if (!path) return std::unexpected("fallback export media has no local source path: " + *media_id);
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined counts as missing.
    if (!fs::exists(fs::path(*path), ec)) return std::unexpected("fallback export source file does not exist: " + *path);

    FallbackExportClip clip;
    clip.path = *path;
    clip.kind = kind;
    auto duration = usable_number(member(element, "durationSeconds"));
    // The media entry's duration is used only when the element has no usable number. An element
    // duration of 0 is usable, so it stands: a video is then dropped, and an image gets the
    // default length.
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
    // trimStartSeconds goes before sourceStartSeconds, and a negative result is raised to 0.
    if (!source_start) source_start = usable_number(member(element, "sourceStartSeconds"));
    clip.source_start_seconds = std::max(source_start.value_or(0.0), 0.0);
    if (kind == "video") {
      const json* enabled = member(element, "sourceAudioEnabled");
      // For a video, a missing flag counts as true, both here and for hasAudio. A probe can later
      // turn has_audio off through apply_fallback_export_source_probes.
      clip.source_audio_enabled = enabled && enabled->is_boolean() ? enabled->get<bool>() : true;
      const json* has = member(*entry, "hasAudio");
      clip.has_audio = has && has->is_boolean() ? has->get<bool>() : true;
    }
    const json* muted = member(element, "muted");
    clip.muted = muted && muted->is_boolean() && muted->get<bool>();
    clip.volume_db = usable_number(member(element, "volumeDb")).value_or(0.0);
    clips.push_back(std::move(clip));
  }
  // The stable sort keeps snapshot order for equal starts, which decides which of two such clips
  // is laid first and which is trimmed or skipped.
  std::stable_sort(clips.begin(), clips.end(),
                   [](const auto& a, const auto& b) { return a.start_seconds < b.start_seconds; });
  return clips;
}

// cursor is the end of what has been laid, so segments follow one another without holes. Clips A
// at 0 for 4 s, B at 3 for 3 s and C at 8 for 2 s give A at 0-4, B cut to 2 s at 4-6, a 2 s gap,
// and C at 8-10. Clips must arrive sorted by start, since a clip starting before the cursor is
// treated as overlapped.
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
    // Differences of up to 1 ms either way make neither a gap nor a trim: with the cursor at 4, a
    // clip starting at 4.0005 is simply laid at 4.
    if (s > cursor + kFallbackEps) {
      t.segments.emplace_back(FallbackExportGap{reread(s - cursor)});
      cursor = s;
    }
    if (s < cursor - kFallbackEps) {
      double o = cursor - s;
      // Nothing usable is left when the overlap reaches the clip's end: with the cursor at 10, a
      // clip at 6 for 3 s has an overlap of 4 and is dropped. The cursor stays where it was.
      if (o >= d - kFallbackEps) {
        t.warnings.push_back(fill("Skipped overlapped {} clip at {}s because fallback local export cannot composite "
                                  "overlapping main-track clips.",
                                  {clip.kind, fmt_number(s)}));
        continue;
      }
      d = reread(d - o);
      // The cut comes off the front, so a video must start that much later in its source to stay
      // in step with the track. A still picture has no such position.
      if (clip.kind == "video") clip.source_start_seconds = reread(clip.source_start_seconds + o);
      t.warnings.push_back(fill("Trimmed {}s from an overlapped {} clip because fallback local export serializes the "
                                "main track.",
                                {fmt_number(o), clip.kind}));
    }
    // This comes after the overlap test, so a clip that was dropped does not also report its
    // default length.
    if (clip.default_duration_used)
      t.warnings.push_back(fill("Image clip at {}s had no duration; fallback local export used {}s for a short "
                                "cover/title-card frame.",
                                {fmt_number(s), fmt_number(kDefaultImageSeconds)}));
    // The start becomes the laid position, which fallback_export_still_spans later reads.
    clip.start_seconds = cursor;
    clip.duration_seconds = d;
    t.segments.emplace_back(std::move(clip));
    cursor = reread(cursor + d);
  }
  t.duration_seconds = reread(cursor);
  return t;
}

// Works on a copy and puts the general notice last, so it is present even when the layout gave no
// warnings.
std::vector<std::string> fallback_export_warnings(const FallbackExportTimeline& timeline) {
  auto out = timeline.warnings;
  out.emplace_back(
      "fallback_local_ffmpeg exports the structural main visual timeline with video source audio, image title/cover "
      "cards, and black gaps; subtitles, effects, BGM, transitions, overlays, and full browser renderer output still "
      "require the full frontend bridge.");
  return out;
}

// Needs clips with laid positions, as the timeline holds them. An image laid at 4 for 0.5 s gives
// the span 4 to 4.5; black gaps are not reported.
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

std::vector<std::string> apply_fallback_export_source_probes(std::vector<FallbackExportClip>& clips,
                                                             const std::vector<std::optional<SourceProbe>>& probes) {
  std::vector<std::string> warnings;
  std::vector<FallbackExportClip> kept;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    auto clip = clips[i];
    // Clips beyond the end of probes count as unknown. The conditional yields a temporary
    // optional, whose life the const reference extends to the end of this pass.
    const auto& probe = i < probes.size() ? probes[i] : std::nullopt;
    if (clip.kind != "video" || !probe) {
      kept.push_back(std::move(clip));
      continue;
    }
    // An empty has_audio does not equal false, so an unknown answer leaves the clip's sound on.
    // The warning is given only when the clip would otherwise have been heard.
    if (probe->has_audio == false && clip.has_audio) {
      clip.has_audio = false;
      if (clip.source_audio_enabled && !clip.muted)
        warnings.push_back(fill("Video clip at {}s has no audio stream in its source; fallback local export used silence for it.",
                                {fmt_number(clip.start_seconds)}));
    }
    if (probe->duration_seconds && std::isfinite(*probe->duration_seconds)) {
      // What the source still holds from the clip's start point. For a 10 s source and a start of
      // 8, 2 s remain, so a 5 s clip is shortened to 2 s; a start of 10 leaves 0 and the clip is
      // skipped.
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
        // Only the length changes, not the start, so a timeline built from these clips shows black
        // where the missing part would have been, unless the next clip already covers it.
        clip.duration_seconds = reread(available);
      }
    }
    kept.push_back(std::move(clip));
  }
  // Skipped clips are gone from the list, so its indexes may no longer match those of probes.
  clips = std::move(kept);
  return warnings;
}

}  // namespace zentu::exporting
