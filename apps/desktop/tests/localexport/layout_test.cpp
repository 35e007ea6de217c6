// The main-track layout of a project snapshot and the ffmpeg command line built from it.
#include <fstream>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/local_export.h"
#include "test_helpers.h"

using namespace zentu::exporting;
using nlohmann::json;
using testing::ElementsAre;
using zentu::testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of the statement, so the file is on disk before its path
// is returned. One byte is enough, because collecting and staging clips never decode the media in
// these tests.
std::string touch(const std::filesystem::path& p) {
  std::ofstream(p) << "x";
  return p.string();
}

// A clip with sound on and not muted, so tests that want silence have to switch something off. The
// path is only text here: laying out the timeline and building arguments work without the file.
FallbackExportClip video(double start, double duration, double source_start = 0) {
  FallbackExportClip c;
  c.path = "/v.mp4";
  c.kind = "video";
  c.start_seconds = start;
  c.duration_seconds = duration;
  c.source_start_seconds = source_start;
  c.source_audio_enabled = true;
  c.has_audio = true;
  return c;
}

// Setting defaulted marks the length as made up and not read from the project, which is what
// triggers the default-duration warning in the timeline.
FallbackExportClip image(double start, double duration, bool defaulted = false) {
  FallbackExportClip c;
  c.path = "/i.png";
  c.kind = "image";
  c.start_seconds = start;
  c.duration_seconds = duration;
  c.default_duration_used = defaulted;
  return c;
}

// "clip@start+duration" / "gap+duration" for each segment.
std::vector<std::string> describe(const FallbackExportTimeline& t) {
  std::vector<std::string> out;
  for (const auto& s : t.segments) {
    // get_if gives null when the segment is a clip, so the else branch can use std::get without
    // the risk of a throw.
    if (auto* g = std::get_if<FallbackExportGap>(&s)) out.push_back("gap+" + fmt_number(g->duration_seconds));
    else {
      auto& c = std::get<FallbackExportClip>(s);
      // The part after "~" is where playback starts inside the source. It shows whether a trimmed
      // clip also skipped the matching part of its file, as in "video@4+2~1.5".
      out.push_back(c.kind + "@" + fmt_number(c.start_seconds) + "+" + fmt_number(c.duration_seconds) + "~" +
                    fmt_number(c.source_start_seconds));
    }
  }
  return out;
}

}  // namespace

TEST(FmtNumber, SixDecimalsWithoutTrailingZeros) {
  // Values are rounded to six decimals and then stripped, so 0.1 + 0.2 gives "0.3" and 0.0000001
  // gives "0". Infinity and NaN also become "0", which keeps "inf" or "nan" out of the ffmpeg
  // command line.
  const std::vector<std::pair<double, std::string>> cases = {
      {1.5, "1.5"},       {2, "2"},       {0.1 + 0.2, "0.3"}, {0.0000001, "0"},     {123456.0000004, "123456"},
      {0.0000015, "0.000002"}, {-1.25, "-1.25"}, {1.0 / 0.0, "0"}, {std::nan(""), "0"}, {0.5, "0.5"}};
  for (auto& [value, text] : cases) EXPECT_EQ(fmt_number(value), text) << value;
}

TEST(CollectClips, ReadsKindsDurationsAndSoundFromTheSnapshot) {
  TempDir dir;
  auto mp4 = touch(dir.path() / "A.MP4");
  auto png = touch(dir.path() / "cover.png");
  auto txt = touch(dir.path() / "notes.txt");
  // Eight track elements yield four clips. The two without a usable mediaId are dropped, and so is
  // the .txt entry, since neither its type nor its extension is visual. The first "mute" element
  // is dropped for its explicit duration of 0, which is not replaced by the media's 4 s. Entry "v"
  // says type "text" but still becomes a video through its .MP4 extension.
  json snapshot = {
      {"media",
       json::array({
           {{"id", "v"}, {"type", "text"}, {"source", {{"path", "  "}, {"tauriPath", " " + mp4 + "\n"}}}, {"durationSeconds", 9}},
           {{"id", "i"}, {"type", "image"}, {"localPath", png}},
           {{"id", "t"}, {"type", "text"}, {"path", txt}, {"durationSeconds", 3}},
           {{"id", "mute"}, {"path", mp4}, {"durationSeconds", 4}, {"hasAudio", false}},
       })},
      {"timeline",
       {{"main", json::array({
                     {{"mediaId", "v"}, {"startSeconds", "4"}, {"durationSeconds", "2.5"}, {"trimStartSeconds", -3},
                      {"volumeDb", "-6"}},
                     {{"mediaId", ""}, {"startSeconds", 0}},
                     {{"type", "text"}},
                     {{"mediaId", "t"}},
                     {{"mediaId", "i"}, {"startSeconds", -2}, {"durationSeconds", 0}},
                     {{"mediaId", "v"}, {"startSeconds", 4}, {"durationSeconds", "abc"}, {"sourceStartSeconds", 1.5},
                      {"sourceAudioEnabled", false}, {"muted", true}},
                     {{"mediaId", "mute"}, {"startSeconds", 1}, {"durationSeconds", 0}},
                     {{"mediaId", "mute"}, {"startSeconds", 1}, {"muted", "yes"}},
                 })}}}};
  auto clips = collect_fallback_export_clips(snapshot);
  ASSERT_TRUE(clips) << clips.error();
  ASSERT_EQ(clips->size(), 4u);
  // Sorted by start, equal starts in track order.
  const auto& cover = (*clips)[0];
  // The image starts at -2 in the snapshot and is moved to 0, which also puts it first in the
  // sorted list. Its duration of 0 is replaced by the 0.5 s image default, where a video with 0 is
  // dropped.
  EXPECT_EQ(cover.kind, "image");
  EXPECT_EQ(cover.start_seconds, 0);
  EXPECT_EQ(cover.duration_seconds, 0.5);
  EXPECT_TRUE(cover.default_duration_used);
  EXPECT_FALSE(cover.has_audio);
  EXPECT_FALSE(cover.source_audio_enabled);

  const auto& silent = (*clips)[1];
  EXPECT_EQ(silent.kind, "video");  // no type: from the extension MP4
  // This is the second "mute" element: it has no duration of its own, so it takes the media
  // entry's 4 s.
  EXPECT_EQ(silent.duration_seconds, 4);
  EXPECT_FALSE(silent.has_audio);
  EXPECT_FALSE(silent.muted);  // "yes" is not the boolean true

  const auto& first = (*clips)[2];
  EXPECT_EQ(first.path, mp4);  // blank source.path skipped, tauriPath trimmed
  EXPECT_EQ(first.kind, "video");
  // The snapshot holds "4", "2.5" and "-6" as strings, and numeric text is read like a number.
  EXPECT_EQ(first.start_seconds, 4);
  EXPECT_EQ(first.duration_seconds, 2.5);
  // A negative trimStartSeconds of -3 ends up as 0, since a source cannot be read from before its
  // beginning.
  EXPECT_EQ(first.source_start_seconds, 0);
  EXPECT_EQ(first.volume_db, -6);
  EXPECT_TRUE(first.source_audio_enabled);
  EXPECT_TRUE(first.has_audio);

  const auto& second = (*clips)[3];
  EXPECT_EQ(second.duration_seconds, 9);  // "abc" on the element: the media entry's duration
  // Without a trimStartSeconds the element's sourceStartSeconds is used.
  EXPECT_EQ(second.source_start_seconds, 1.5);
  EXPECT_FALSE(second.source_audio_enabled);
  EXPECT_TRUE(second.muted);
}

TEST(CollectClips, EmptyAndFailingSnapshots) {
  TempDir dir;
  auto mp4 = touch(dir.path() / "a.mp4");
  // A snapshot without a timeline, or one that is not even an object, counts as an empty track and
  // not as an error.
  EXPECT_TRUE(collect_fallback_export_clips(json::object())->empty());
  EXPECT_TRUE(collect_fallback_export_clips(json::array())->empty());

  struct Case {
    json media;
    json main;
    std::string error;  // empty: succeeds
  };
  // This path is never created, so it stands for media that was moved or deleted after being added
  // to the project.
  const std::string missing = (dir.path() / "gone.mp4").string();
  // One bad clip fails the whole collection: in the first case the valid clip "a" comes first, yet
  // the unknown id "zz" still gives an error and no partial list. In the second case a name alone
  // is not taken as a path.
  const std::vector<Case> cases = {
      {json::array({{{"id", "a"}, {"path", mp4}, {"durationSeconds", 1}}}),
       json::array({{{"mediaId", "a"}}, {{"mediaId", "zz"}}}), "fallback export missing media for main clip: zz"},
      {json::array({{{"id", "a"}, {"type", "video"}, {"name", "a.mp4"}}}), json::array({{{"mediaId", "a"}}}),
       "fallback export media has no local source path: a"},
      {json::array({{{"id", "a"}, {"type", "video"}, {"path", missing}}}), json::array({{{"mediaId", "a"}}}),
       "fallback export source file does not exist: " + missing},
      // The kind is settled before the path is checked: an audio file without a path is skipped.
      {json::array({{{"id", "a"}, {"type", "audio"}, {"name", "song.mp3"}}}), json::array({{{"mediaId", "a"}}}), ""},
      // A name ending with a dot has an empty extension and is skipped.
      {json::array({{{"id", "a"}, {"name", "clip."}}}), json::array({{{"mediaId", "a"}}}), ""},
  };
  for (const auto& c : cases) {
    auto got = collect_fallback_export_clips({{"media", c.media}, {"timeline", {{"main", c.main}}}});
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_TRUE(got->empty());
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

// Texts that read as infinity ("1e999") are as unusable as "abc": a start falls back to 0 rather
// than opening an endless black gap, a duration to the media's own or the image default.
TEST(CollectClips, NumbersThatAreNotFiniteAreUnusable) {
  TempDir dir;
  auto mp4 = touch(dir.path() / "a.mp4");
  auto png = touch(dir.path() / "b.png");
  // Covers infinity both as text and as a real double. The unusable trimStartSeconds gives way to
  // sourceStartSeconds 0.5, the volume falls back to 0 dB, and media "i" has no finite duration of
  // its own either, so both its clips get 0.5 s.
  json snapshot = {
      {"media", json::array({{{"id", "v"}, {"path", mp4}, {"durationSeconds", 3}},
                             {{"id", "i"}, {"path", png}, {"durationSeconds", "-1e999"}}})},
      {"timeline",
       {{"main", json::array({{{"mediaId", "v"}, {"startSeconds", "1e999"}, {"durationSeconds", "1e999"},
                               {"trimStartSeconds", "1e999"}, {"sourceStartSeconds", 0.5}, {"volumeDb", "-1e999"}},
                              {{"mediaId", "i"}, {"startSeconds", 3}, {"durationSeconds", "1e999"}},
                              {{"mediaId", "i"}, {"startSeconds", 3.5},
                               {"durationSeconds", std::numeric_limits<double>::infinity()}}})}}}};
  auto clips = collect_fallback_export_clips(snapshot);
  ASSERT_TRUE(clips) << clips.error();
  // Running the clips through the timeline shows that no infinite value leaks into the layout: 3 +
  // 0.5 + 0.5 gives 4 s with no gap.
  auto timeline = build_fallback_export_timeline(*clips);
  EXPECT_EQ(describe(timeline), (std::vector<std::string>{"video@0+3~0.5", "image@3+0.5~0", "image@3.5+0.5~0"}));
  EXPECT_EQ(timeline.duration_seconds, 4);
  EXPECT_EQ((*clips)[0].volume_db, 0);
  EXPECT_EQ(timeline.warnings.size(), 2u);  // both images took the default duration, and say so
}

TEST(Timeline, GapsOverlapsAndDefaultDurations) {
  // Each case lists the clips in start order, then the expected segments, total length and exact
  // warnings.
  struct Case {
    std::vector<FallbackExportClip> clips;
    std::vector<std::string> segments;
    double duration;
    std::vector<std::string> warnings;
  };
  // Clips are laid end to end. A hole of 0.0005 s is swallowed and the clip moves back to 1, while
  // one of 0.002 s becomes a gap. A clip that starts before the previous one ends loses its head:
  // video(3, 3, 0.5) after an end at 4 overlaps by 1 s, so it becomes start 4, length 3 - 1 = 2
  // and source start 0.5 + 1 = 1.5. An image is cut the same way, but its source start stays 0. A
  // clip wholly covered, such as 1 to 4 under 0 to 4, is skipped.
  const std::vector<Case> cases = {
      {{video(0, 2), video(5, 2)}, {"video@0+2~0", "gap+3", "video@5+2~0"}, 7, {}},
      {{video(0, 1), video(1.0005, 1)}, {"video@0+1~0", "video@1+1~0"}, 2, {}},
      {{video(0, 1), video(1.002, 1)}, {"video@0+1~0", "gap+0.002", "video@1.002+1~0"}, 2.002, {}},
      {{video(0, 4), video(3, 3, 0.5)},
       {"video@0+4~0", "video@4+2~1.5"},
       6,
       {"Trimmed 1s from an overlapped video clip because fallback local export serializes the main track."}},
      {{video(0, 4), image(3, 3)},
       {"video@0+4~0", "image@4+2~0"},
       6,
       {"Trimmed 1s from an overlapped image clip because fallback local export serializes the main track."}},
      {{video(0, 4), video(1, 3)},
       {"video@0+4~0"},
       4,
       {"Skipped overlapped video clip at 1s because fallback local export cannot composite overlapping main-track "
        "clips."}},
      {{image(3, 0.5, true)},
       {"gap+3", "image@3+0.5~0"},
       3.5,
       {"Image clip at 3s had no duration; fallback local export used 0.5s for a short cover/title-card frame."}},
      // A length that prints as 0 would be rendered as nothing (or, for a gap, without end).
      {{video(0, 1), image(1, 0.0000001), video(1, 1)},
       {"video@0+1~0", "video@1+1~0"},
       2,
       {"Skipped image clip at 1s because its duration of 0.0000001s is too short to render."}},
  };
  for (const auto& c : cases) {
    auto t = build_fallback_export_timeline(c.clips);
    EXPECT_EQ(describe(t), c.segments);
    // The total is the end of the last segment, gaps included. It is a sum of fractions such as 1
    // + 0.002 + 1, so it is compared with a small tolerance.
    EXPECT_DOUBLE_EQ(t.duration_seconds, c.duration);
    EXPECT_EQ(t.warnings, c.warnings);
  }
  // Even a timeline without any warnings of its own yields one general note about what the local
  // export covers.
  auto notes = fallback_export_warnings(build_fallback_export_timeline({video(0, 1)}));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_THAT(notes[0], testing::StartsWith("fallback_local_ffmpeg exports the structural main visual timeline"));
}

TEST(SourceProbes, SilenceForSoundlessSourcesAndClipsCutAtTheSourceEnd) {
  // Probes match clips by index, and the image has none. The first clip wants 3 s from second 1 of
  // a 2 s source, so only 1 s is left. The second starts at 5 in a 4 s source and has nothing to
  // show. The third fits, but its source has no sound.
  std::vector<FallbackExportClip> clips = {video(0, 3, 1), video(3, 2, 5), video(5, 2), image(7, 1)};
  std::vector<std::optional<SourceProbe>> probes = {SourceProbe{2.0, true}, SourceProbe{4.0, true},
                                                    SourceProbe{10.0, false}, std::nullopt};
  auto warnings = apply_fallback_export_source_probes(clips, probes);
  // The clip list is changed in place. Removing the second clip shifts the indexes, so clips[1] is
  // now the one that was third, and it keeps its start of 5.
  ASSERT_EQ(clips.size(), 3u);
  EXPECT_EQ(clips[0].duration_seconds, 1);  // source ends 1 s after the clip's source start
  EXPECT_TRUE(clips[0].has_audio);
  EXPECT_EQ(clips[1].start_seconds, 5);
  EXPECT_FALSE(clips[1].has_audio);
  EXPECT_EQ(clips[2].kind, "image");
  EXPECT_THAT(warnings, ElementsAre(testing::HasSubstr("Shortened video clip at 0s from 3s to 1s"),
                                    testing::HasSubstr("Skipped video clip at 3s"),
                                    testing::HasSubstr("Video clip at 5s has no audio stream")));
}

namespace {
// Size, frame rate and quality stay at the struct's defaults, which appear in the expected
// arguments as 1080x1920 at 30 fps with crf 20.
FallbackExportSettings settings(bool audio = true) {
  FallbackExportSettings s;
  s.staged_output = "/stage/output.mp4";
  s.include_audio = audio;
  return s;
}
// gtest's ASSERT macros work only in functions returning void, so a failure is recorded with
// EXPECT and an empty list is returned instead of reading a missing value.
std::vector<std::string> args_of(const std::vector<FallbackExportSegment>& segments, const FallbackExportSettings& s) {
  auto a = build_fallback_export_ffmpeg_args(segments, s);
  EXPECT_TRUE(a) << a.error();
  return a ? *a : std::vector<std::string>{};
}
}  // namespace

TEST(FfmpegArgs, GraphFormMatchesTheWorkedExample) {
  auto v = video(0, 2, 1.5);
  v.path = "/stage/input-0.mp4";
  auto i = image(3, 0.5);
  i.path = "/stage/input-1.png";
  // The gap takes a place in the output but has no input file. That is why the image, third among
  // the segments, reads from [1:v] and writes to [v2].
  auto a = args_of({v, FallbackExportGap{1}, i}, settings());
  // The picture is enlarged until it covers the canvas and the excess is cropped, so no bars
  // appear. Size, pixel shape, frame rate and pixel format are made equal because concat joins
  // only streams that match.
  const std::string scale =
      "scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,setsar=1,fps=30,format=yuv420p";
  // With a=1, concat needs one sound stream for each segment, so the gap and the image get
  // generated silence of their own length. The setpts and asetpts filters restart each piece at
  // time zero, as concat expects.
  const std::string graph =
      "[0:v]trim=duration=2,setpts=PTS-STARTPTS," + scale + "[v0];" +
      "[0:a]atrim=duration=2,asetpts=PTS-STARTPTS[a0];" +
      "color=c=black:s=1080x1920:r=30:d=1,format=yuv420p[v1];" +
      "anullsrc=channel_layout=stereo:sample_rate=48000,atrim=duration=1,asetpts=PTS-STARTPTS[a1];" +
      "[1:v]trim=duration=0.5,setpts=PTS-STARTPTS," + scale + "[v2];" +
      "anullsrc=channel_layout=stereo:sample_rate=48000,atrim=duration=0.5,asetpts=PTS-STARTPTS[a2];" +
      "[v0][a0][v1][a1][v2][a2]concat=n=3:v=1:a=1[vout][aout]";
  // The video is seeked on the input side (-ss/-t before -i); its chains only cut the length.
  EXPECT_EQ(a, (std::vector<std::string>{"-y", "-nostdin", "-hide_banner", "-loglevel", "error", "-ss", "1.5",
                                         "-t", "2", "-i", "/stage/input-0.mp4", "-loop", "1", "-t", "0.5", "-i", "/stage/input-1.png",
                                         "-filter_complex", graph, "-map", "[vout]", "-map", "[aout]", "-c:v",
                                         "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p",
                                         "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-movflags", "+faststart",
                                         "/stage/output.mp4"}));
}

TEST(FfmpegArgs, SingleFormSoundGainAndSilence) {
  auto v = video(0, 2, 1.5);
  // Decibels become a linear factor, 10^(-6/20) = 0.501187, which is what the volume filter
  // receives below.
  v.volume_db = -6;
  auto a = args_of({v}, settings());
  // A lone video needs no joining, so plain -vf and -af filters replace the graph. This form also
  // uses the ultrafast preset, where the graph form uses veryfast.
  EXPECT_EQ(a, (std::vector<std::string>{
                   "-y", "-nostdin", "-hide_banner", "-loglevel", "error", "-ss", "1.5", "-t", "2", "-i", "/v.mp4",
                   "-vf", "scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,setsar=1,fps=30,format=yuv420p",
                   "-c:v", "libx264", "-preset", "ultrafast", "-crf", "20", "-pix_fmt", "yuv420p", "-af",
                   "volume=0.501187", "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-movflags", "+faststart",
                   "/stage/output.mp4"}));

  auto muted = video(0, 2);
  muted.muted = true;
  // Sound can be off for the clip or for the whole export. With a single clip both lead to the
  // same result: -an and no audio codec.
  for (auto [clip, audio] : {std::pair{muted, true}, std::pair{video(0, 2), false}}) {
    auto b = args_of({clip}, settings(audio));
    EXPECT_NE(std::find(b.begin(), b.end(), "-an"), b.end());
    EXPECT_EQ(std::find(b.begin(), b.end(), "-c:a"), b.end());
  }
  // Gain only when the level is not 0 dB; in the graph form it joins the sound chain.
  auto g = args_of({v, FallbackExportGap{1}}, settings());
  // The graph text is the argument right after the flag, hence the + 1. The same lookup is used in
  // the tests below.
  auto graph = g[std::find(g.begin(), g.end(), "-filter_complex") - g.begin() + 1];
  EXPECT_THAT(graph, testing::HasSubstr("[0:a]atrim=duration=2,asetpts=PTS-STARTPTS,volume=0.501187[a0]"));
}

TEST(FfmpegArgs, GraphWithoutSoundAndMutedClips) {
  auto muted = video(0, 1);
  muted.muted = true;
  // In the graph form a muted clip does not remove the sound track. It is replaced by silence of
  // equal length, so that later segments stay in step.
  auto a = args_of({muted, FallbackExportGap{1}}, settings());
  auto graph = a[std::find(a.begin(), a.end(), "-filter_complex") - a.begin() + 1];
  EXPECT_THAT(graph, testing::HasSubstr("anullsrc=channel_layout=stereo:sample_rate=48000,atrim=duration=1,asetpts=PTS-STARTPTS[a0]"));

  // With sound off in the settings the track disappears altogether: no silence is generated,
  // concat runs with a=0, and neither [aout] nor an audio codec is passed.
  auto b = args_of({video(0, 1), FallbackExportGap{1}}, settings(false));
  auto silent = b[std::find(b.begin(), b.end(), "-filter_complex") - b.begin() + 1];
  EXPECT_THAT(silent, testing::Not(testing::HasSubstr("anullsrc")));
  EXPECT_THAT(silent, testing::EndsWith("[v0][v1]concat=n=2:v=1:a=0[vout]"));
  EXPECT_EQ(std::find(b.begin(), b.end(), "[aout]"), b.end());
  EXPECT_EQ(std::find(b.begin(), b.end(), "-c:a"), b.end());

  // One image alone still takes the graph form.
  auto c = args_of({image(0, 1)}, settings());
  // -loop 1 repeats the single picture, and the -t on the same input ends it. Without them the
  // image would supply just one frame.
  EXPECT_NE(std::find(c.begin(), c.end(), "-loop"), c.end());
  EXPECT_NE(std::find(c.begin(), c.end(), "-filter_complex"), c.end());

  // No segments is an error, since concat would have nothing to join.
  EXPECT_EQ(build_fallback_export_ffmpeg_args({}, settings()).error(), "fallback export requires visual segments.");
}

TEST(FfmpegArgs, CanvasFpsAndQualitySettings) {
  struct Case {
    json snapshot;
    ProjectExportRequest request;
    std::uint64_t width, height;
    std::string fps_text, crf;
  };
  // Leaves the other request fields unset, so each case varies just the frame rate and the
  // quality.
  auto req = [](std::optional<double> fps, std::optional<std::string> quality) {
    ProjectExportRequest r;
    r.fps = fps;
    r.quality = quality;
    return r;
  };
  // Sides are limited one by one, without keeping the shape: 10x20 becomes 64x64 and 1920x1080
  // becomes 1080x1080. A width of -5 with the height as text gives the default 1080x1920. The
  // frame rate is held between 1 and 120, so 0 gives 1 and 240 gives 120, while 29.97 passes
  // unrounded. An unknown quality such as "ultra" gets the same crf 20 as no quality at all.
  const std::vector<Case> cases = {
      {json::object(), {}, 1080, 1920, "30", "20"},
      {{{"project", {{"canvasSize", {{"width", 10}, {"height", 20}}}}}}, req(0, "very_high"), 64, 64, "1", "18"},
      {{{"project", {{"canvasSize", {{"width", 1920.0}, {"height", 1080}}}}}}, req(240, "medium"), 1080, 1080, "120", "24"},
      {{{"project", {{"canvasSize", {{"width", -5}, {"height", "720"}}}}}}, req(29.97, "low"), 1080, 1920, "29.97", "28"},
      {json::object(), req(std::nullopt, "ultra"), 1080, 1920, "30", "20"},
  };
  for (const auto& c : cases) {
    auto s = resolve_fallback_export_settings(c.snapshot, c.request);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    s.staged_output = "/o.mp4";
    // The gap comes first so that the graph opens with the black colour source, which shows size
    // and frame rate. The video adds the crop chain, so both places are checked against the same
    // settings.
    auto a = args_of({FallbackExportGap{1}, video(1, 1)}, s);
    auto graph = a[std::find(a.begin(), a.end(), "-filter_complex") - a.begin() + 1];
    const auto W = std::to_string(c.width), H = std::to_string(c.height);
    EXPECT_THAT(graph, testing::StartsWith("color=c=black:s=" + W + "x" + H + ":r=" + c.fps_text + ":d=1,"));
    EXPECT_THAT(graph, testing::HasSubstr("crop=" + W + ":" + H + ",setsar=1,fps=" + c.fps_text + ","));
    EXPECT_EQ(a[std::find(a.begin(), a.end(), "-crf") - a.begin() + 1], c.crf);
  }
}

TEST(Staging, EachClipCopiedUnderItsOwnNameAndOutputsResolved) {
  TempDir dir;
  auto src = dir.path() / "Source.MOV";
  touch(src);
  auto noext = dir.path() / "clip";
  touch(noext);
  auto a = video(0, 1), b = video(2, 1), c = video(3, 1);
  // Two clips share one source on purpose: each must still get its own copy, input-0 and input-1.
  a.path = b.path = src.string();
  c.path = noext.string();
  auto staging = dir.path() / "stage";
  fs::create_directory(staging);
  auto staged = stage_fallback_export_segments({a, FallbackExportGap{1}, b, c}, staging);
  ASSERT_TRUE(staged) << staged.error();
  // The extension is taken over as written, upper case included.
  EXPECT_EQ(std::get<FallbackExportClip>((*staged)[0]).path, (staging / "input-0.MOV").string());
  EXPECT_TRUE(std::holds_alternative<FallbackExportGap>((*staged)[1]));
  EXPECT_EQ(std::get<FallbackExportClip>((*staged)[2]).path, (staging / "input-1.MOV").string());
  // Numbers count clips and not segments: the gap uses none, so segments 0, 2 and 3 become
  // input-0, input-1 and input-2. A source without an extension is staged as .mp4.
  EXPECT_EQ(std::get<FallbackExportClip>((*staged)[3]).path, (staging / "input-2.mp4").string());

  // With the source gone the copy must fail, and the error names both paths. Only its beginning is
  // compared, as the reason after the colon depends on the system.
  fs::remove(src);
  auto failed = stage_fallback_export_segments({a}, staging);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), testing::StartsWith("复制 fallback 导出输入失败 " + src.string() + " -> " +
                                                  (staging / "input-0.MOV").string() + "："));

  ProjectExportRequest r;
  // Spaces, tabs and newlines around the path are removed first. The "out" folder does not exist,
  // and resolving the path does not need it.
  r.output = " \t " + (dir.path() / "out/final.mp4").string() + " \n";
  EXPECT_EQ(resolve_fallback_export_output(r), dir.path() / "out/final.mp4");
  // A relative output is refused, never resolved against the app's working folder.
  r.output = " \t out/final.mp4 \n";
  auto relative = resolve_fallback_export_output(r);
  ASSERT_FALSE(relative);
  // The message quotes the path after trimming, without the surrounding blanks.
  EXPECT_EQ(relative.error(), "导出路径必须是绝对路径: out/final.mp4");
  // An output of blanks alone counts as none requested, which differs from the error a relative
  // path gives.
  r.output = "   ";
  EXPECT_FALSE(requested_fallback_export_output(r));
}
