// The local export run end to end with the real ffmpeg and ffprobe on small generated sources.
#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/local_export.h"
#include "test_helpers.h"

using namespace zentu::exporting;
using nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;
using zentu::testing_support::run_sync;
using zentu::testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// What ffprobe says of a file. Width and height stay 0 when it has no video stream.
struct Probe {
  double duration = 0;
  bool video = false, audio = false;
  int width = 0, height = 0;
};

// Quotes a path for the shell but escapes nothing, so the path must not hold a single quote
// itself.
std::string sh_quote(const std::string& s) { return "'" + s + "'"; }

// Goes through a JSON file beside the probed one, because std::system hands back only the exit
// status. ffprobe writes the duration as a string, hence the stod.
Probe probe(const fs::path& file) {
  auto out = file.string() + ".probe.json";
  std::string cmd = "ffprobe -v error -show_entries format=duration:stream=codec_type,width,height -of json " +
                    sh_quote(file.string()) + " > " + sh_quote(out);
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  auto doc = json::parse(std::ifstream(out));
  Probe p;
  p.duration = std::stod(doc["format"]["duration"].get<std::string>());
  for (const auto& s : doc["streams"]) {
    if (s["codec_type"] == "video") p.video = true, p.width = s["width"], p.height = s["height"];
    if (s["codec_type"] == "audio") p.audio = true;
  }
  return p;
}

// The sources are generated once and shared by the tests of the suite, as encoding them is slow.
// Each test gets its own temporary folder and output folder, and an environment that points the
// export at them.
class LocalExportRun : public testing::Test {
 protected:
  // A pointer, so that the folder is made in SetUpTestSuite and deleted in TearDownTestSuite
  // rather than with the program's static objects.
  static inline TempDir* sources = nullptr;
  static fs::path source(const char* name) { return sources->path() / name; }

  static void SetUpTestSuite() {
    sources = new TempDir();
    // ASSERT_EQ returns from this lambda only, so one failed source does not keep the next from
    // being tried.
    auto gen = [](const std::string& args, const char* name) {
      std::string cmd = "ffmpeg -v error -y " + args + " " + sh_quote((sources->path() / name).string());
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    };
    // Two seconds of 160x120 at 30 frames a second with a tone. The tests below rely on that
    // length: 1.5 s from 0.25 fits inside it, 3 s from 1 does not.
    gen("-f lavfi -i testsrc2=s=160x120:r=30:d=2 -f lavfi -i sine=f=440:d=2 -c:v libx264 -preset ultrafast "
        "-c:a aac -shortest",
        "talk.mp4");
    // The same picture without any audio stream, for the cases where silence must be filled in.
    gen("-f lavfi -i testsrc2=s=160x120:r=30:d=2 -c:v libx264 -preset ultrafast", "silent.mp4");
    gen("-f lavfi -i color=c=red:s=96x96 -frames:v 1", "cover.png");
  }
  static void TearDownTestSuite() {
    delete sources;
    sources = nullptr;
  }

  void SetUp() override {
    // The export stages its files under TMPDIR, so pointing that at this test's folder lets the
    // tests look at what was left there. When it was not set before, saved_tmpdir stays empty and
    // TearDown unsets it again.
    if (const char* old = std::getenv("TMPDIR")) saved_tmpdir = old;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    // Named tools skip the "-version" search, which costs a start of each program.
    ::setenv("ZENTU_FFMPEG", "ffmpeg", 1);
    ::setenv("ZENTU_FFPROBE", "ffprobe", 1);
  }
  void TearDown() override {
    if (saved_tmpdir) ::setenv("TMPDIR", saved_tmpdir->c_str(), 1);
    else ::unsetenv("TMPDIR");
    ::unsetenv("ZENTU_FFMPEG");
    ::unsetenv("ZENTU_FFPROBE");
  }

  // The smallest project the export takes here. The 128x96 canvas differs from the size of every
  // source, so an output of that size shows that the canvas decided it.
  static json snapshot(json media, json main) {
    return {{"project", {{"canvasSize", {{"width", 128}, {"height", 96}}}}},
            {"media", std::move(media)},
            {"timeline", {{"main", std::move(main)}}}};
  }

  std::expected<json, std::string> run(json snap, ProjectExportRequest request) {
    return run_sync(export_snapshot_with_local_ffmpeg(std::move(snap), std::move(request)));
  }

  fs::path script(const char* name, const std::string& body) {
    auto p = tmp.path() / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }

  // Kept apart from the output folder, so that a staged file and a saved one can be told by their
  // parent.
  TempDir tmp;
  TempDir out;
  std::optional<std::string> saved_tmpdir;
};

const json kTalk = {{"id", "talk"}, {"type", "video"}};

}  // namespace

TEST_F(LocalExportRun, SingleVideoClip) {
  ::unsetenv("ZENTU_FFMPEG");  // found on PATH by the search
  ::unsetenv("ZENTU_FFPROBE");
  json media = json::array({{{"id", "talk"}, {"type", "video"}, {"tauriPath", source("talk.mp4").string()}}});
  ProjectExportRequest req;
  // The spaces around the path are on purpose: the answer must name the trimmed path, and the file
  // must be found there.
  req.output = "  " + (out.path() / "single.mp4").string() + " ";
  auto result = run(snapshot(media, json::array({{{"mediaId", "talk"}, {"durationSeconds", 1.5}, {"trimStartSeconds", 0.25}}})),
                    req);
  ASSERT_TRUE(result) << result.error();
  const auto file = out.path() / "single.mp4";
  auto p = probe(file);
  // The length is rounded to whole video frames and audio packets, so it is compared with some
  // room.
  EXPECT_NEAR(p.duration, 1.5, 0.1);
  EXPECT_TRUE(p.video);
  EXPECT_TRUE(p.audio);
  EXPECT_EQ(p.width, 128);
  EXPECT_EQ(p.height, 96);

  auto& r = *result;
  EXPECT_EQ(r["ffmpeg"], "ffmpeg");
  EXPECT_EQ(r["file"], file.string());
  EXPECT_EQ(r["savedFile"], file.string());
  EXPECT_EQ(r["requestedOutput"], file.string());
  EXPECT_EQ(r["filename"], "single.mp4");
  EXPECT_EQ(r["saved"], true);
  EXPECT_EQ(r["byteLength"], fs::file_size(file));
  EXPECT_EQ(r["durationSeconds"], 1.5);
  EXPECT_EQ(r["clipCount"], 1);
  EXPECT_EQ(r["videoClipCount"], 1);
  EXPECT_EQ(r["gapCount"], 0);
  EXPECT_EQ(r["gapDurationSeconds"], 0);
  EXPECT_EQ(r["exportMode"], "fallback_local_ffmpeg");
  EXPECT_EQ(r["bridgeMode"], "fallback_indexeddb");
  EXPECT_EQ(r["mimeType"], "video/mp4");
  EXPECT_EQ(r["ffmpegStderrTail"], "");
  auto args = r["ffmpegArgs"].get<std::vector<std::string>>();
  // The input path is at position 10, so these four come before it and apply to the input: ffmpeg
  // seeks in the source rather than decoding and dropping its start.
  EXPECT_EQ(std::vector<std::string>(args.begin() + 5, args.begin() + 9), (std::vector<std::string>{"-ss", "0.25", "-t", "1.5"}));
  // Staged in a private folder of the temporary folder, which is gone once the output was copied:
  // the answer names no staged file then.
  const fs::path staging = fs::path(args[10]).parent_path();
  EXPECT_EQ(staging.parent_path(), tmp.path());
  EXPECT_THAT(staging.filename().string(), StartsWith("zentu-fallback-export-"));
  EXPECT_EQ(fs::path(args[10]).filename(), "input-0.mp4");
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(r["stagedFile"], nullptr);
  EXPECT_TRUE(fs::exists(source("talk.mp4")));  // the source itself is untouched
  EXPECT_EQ(r.dump().find("\"bridgeMode\""), 1u);  // members in name order
}

TEST_F(LocalExportRun, ClipsGapImageAndASourceWithoutSound) {
  // Each entry names its file under a different key (localPath, source.path, path), and the first
  // two carry no type.
  json media = json::array({
      {{"id", "talk"}, {"localPath", source("talk.mp4").string()}},
      {{"id", "cover"}, {"source", {{"path", source("cover.png").string()}}}},
      {{"id", "quiet"}, {"type", "video"}, {"path", source("silent.mp4").string()}, {"durationSeconds", 2}},
  });
  // The image fills 0 to 0.5 s, talk 0.5 to 1.5 s and quiet 2.5 to 3.5 s. That leaves one gap of 1
  // s from 1.5 s, a length of 3.5 s, and four visual segments: three clips and the gap.
  json main = json::array({
      {{"mediaId", "cover"}, {"startSeconds", 0}, {"durationSeconds", 0.5}},
      {{"mediaId", "talk"}, {"startSeconds", 0.5}, {"durationSeconds", 1}, {"volumeDb", -6}},
      {{"mediaId", "quiet"}, {"startSeconds", 2.5}, {"durationSeconds", 1}},
  });
  ProjectExportRequest req;
  req.output = (out.path() / "nested" / "several.mp4").string();
  req.fps = 24;
  auto result = run(snapshot(media, main), req);
  ASSERT_TRUE(result) << result.error();
  auto p = probe(*req.output);
  EXPECT_NEAR(p.duration, 3.5, 0.15);
  EXPECT_TRUE(p.video);
  EXPECT_TRUE(p.audio);
  auto& r = *result;
  EXPECT_EQ(r["durationSeconds"], 3.5);
  EXPECT_EQ(r["gapCount"], 1);
  EXPECT_EQ(r["gapDurationSeconds"], 1);
  EXPECT_EQ(r["imageClipCount"], 1);
  EXPECT_EQ(r["videoClipCount"], 2);
  EXPECT_EQ(r["visualSegmentCount"], 4);
  // The cover stands still on purpose: the validation of this file is told so.
  EXPECT_EQ(r["stillSpans"], json::parse(R"([{"endSeconds":0.5,"startSeconds":0}])"));
  auto warnings = r["warnings"].get<std::vector<std::string>>();
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "Video clip at 2.5s has no audio stream in its source; fallback local export used silence for it.");
  // The filter graph is the argument that follows "-filter_complex".
  auto graph = r["ffmpegArgs"][std::find(r["ffmpegArgs"].begin(), r["ffmpegArgs"].end(), "-filter_complex") -
                               r["ffmpegArgs"].begin() + 1]
                   .get<std::string>();
  // Input 1 is talk, the second clip. Its -6 dB becomes the factor 10^(-6/20) = 0.501187.
  EXPECT_THAT(graph, HasSubstr("[1:a]atrim=duration=1,asetpts=PTS-STARTPTS,volume=0.501187[a1]"));
  // Input 2 is the source without sound. A graph that named its audio would make ffmpeg fail.
  EXPECT_THAT(graph, Not(HasSubstr("[2:a]")));
}

// The source is 2 s long, so a clip that starts 1 s into it has 1 s left of the 3 s asked for. It
// plays from 0 to 1 s, the image still starts at 3 s, and the 2 s between count as a gap.
TEST_F(LocalExportRun, ClipRunningPastTheEndOfItsSource) {
  json media = json::array({{{"id", "talk"}, {"path", source("talk.mp4").string()}},
                            {{"id", "cover"}, {"path", source("cover.png").string()}}});
  json main = json::array({
      {{"mediaId", "talk"}, {"startSeconds", 0}, {"durationSeconds", 3}, {"trimStartSeconds", 1}},
      {{"mediaId", "cover"}, {"startSeconds", 3}, {"durationSeconds", 1}},
  });
  ProjectExportRequest req;
  req.output = (out.path() / "past-end.mp4").string();
  auto result = run(snapshot(media, main), req);
  ASSERT_TRUE(result) << result.error();
  auto p = probe(*req.output);
  EXPECT_NEAR(p.duration, (*result)["durationSeconds"].get<double>(), 0.15);
  // The clip keeps its place; the image after it keeps its own, with black in between.
  EXPECT_NEAR(p.duration, 4.0, 0.15);
  EXPECT_EQ((*result)["gapCount"], 1);
  EXPECT_EQ((*result)["gapDurationSeconds"], 2);
  EXPECT_THAT((*result)["warnings"][0].get<std::string>(), StartsWith("Shortened video clip at 0s from 3s to 1s"));
}

// Runs the same request twice without an output path: neither run may reuse or overwrite the
// other's file.
TEST_F(LocalExportRun, DefaultOutputsAreFreshPrivateFiles) {
  json media = json::array({{{"id", "cover"}, {"path", source("cover.png").string()}}});
  auto snap = snapshot(media, json::array({{{"mediaId", "cover"}, {"durationSeconds", 0.2}}}));
  ProjectExportRequest req;
  req.include_audio = false;
  auto a = run(snap, req);
  auto b = run(snap, req);
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  fs::path fa = (*a)["file"].get<std::string>(), fb = (*b)["file"].get<std::string>();
  EXPECT_NE(fa, fb);
  // Each staged in a folder of its own.
  EXPECT_NE((*a)["ffmpegArgs"].back(), (*b)["ffmpegArgs"].back());
  // Two levels up is the temporary folder, so the file lies in a folder of its own there.
  EXPECT_EQ(fa.parent_path().parent_path(), tmp.path());
  EXPECT_THAT(fa.filename().string(), StartsWith("zentu-fallback-export-"));
  EXPECT_EQ(fa.extension(), ".mp4");
  EXPECT_EQ((*a)["requestedOutput"], fa.string());
  auto p = probe(fa);
  EXPECT_TRUE(p.video);
  // With include_audio off the file has no audio stream at all, not a silent one.
  EXPECT_FALSE(p.audio);
  EXPECT_GT(fs::file_size(fa), 0u);
}

TEST_F(LocalExportRun, CopyFailureKeepsTheStagedFileAndSaysSo) {
  json media = json::array({{{"id", "cover"}, {"path", source("cover.png").string()}}});
  // A folder already stands at the output path, so ffmpeg's own run succeeds and only the copy
  // after it can fail.
  fs::create_directory(out.path() / "taken.mp4");
  ProjectExportRequest req;
  req.output = (out.path() / "taken.mp4").string();
  auto result = run(snapshot(media, json::array({{{"mediaId", "cover"}}})), req);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["saved"], false);
  EXPECT_EQ((*result)["file"], (*result)["stagedFile"]);
  EXPECT_EQ((*result)["savedFile"], (*result)["stagedFile"]);
  EXPECT_TRUE(fs::is_regular_file((*result)["stagedFile"].get<std::string>()));  // kept: the only copy
  // The name of the staged file, not of the output that was asked for.
  EXPECT_EQ((*result)["filename"], "output.mp4");
  EXPECT_THAT((*result)["warnings"].back().get<std::string>(), StartsWith("Could not copy the export to " + *req.output + ": "));
  EXPECT_TRUE(fs::is_directory(out.path() / "taken.mp4"));
}

TEST_F(LocalExportRun, Failures) {
  json media = json::array({{{"id", "cover"}, {"path", source("cover.png").string()}},
                            {{"id", "song"}, {"type", "audio"}, {"path", source("talk.mp4").string() + ".mp3"}}});
  auto snap = snapshot(media, json::array({{{"mediaId", "cover"}}}));
  // Checks the start of the message and returns all of it, for the callers that know the full
  // text. A run that succeeds by mistake fails the test and returns an empty string.
  auto expect_error = [&](ProjectExportRequest req, const std::string& prefix, const json& s) -> std::string {
    auto result = run(s, std::move(req));
    EXPECT_FALSE(result);
    if (result) return "";
    EXPECT_THAT(result.error(), StartsWith(prefix));
    return result.error();
  };
  ProjectExportRequest req;
  // The format is matched by case, and the message repeats it as it was given.
  req.format = "MP4";
  expect_error(req, "fallback local export currently supports mp4 only, requested MP4.", snap);
  expect_error({}, "fallback local export requires at least one main video/image clip.",
               snapshot(media, json::array({{{"mediaId", "song"}}, {{"type", "text"}}})));

  req = {};
  req.ffmpeg = (tmp.path() / "no-such-ffmpeg").string();
  EXPECT_EQ(expect_error(req, "fallback ffmpeg export failed to start: ", snap),
            "fallback ffmpeg export failed to start: No such file or directory");

  // The message carries the exit status in parentheses and then what the tool wrote to stderr,
  // line by line.
  req.ffmpeg = script("failing-ffmpeg", "echo 'frame decode error' >&2\necho 'Invalid data found' >&2\nexit 3").string();
  EXPECT_EQ(expect_error(req, "fallback ffmpeg export failed (3)", snap),
            "fallback ffmpeg export failed (3)\nframe decode error\nInvalid data found");

  // Exit status 0 is not enough: this tool writes no file, and the run must notice that.
  req.ffmpeg = script("quiet-ffmpeg", "exit 0").string();
  expect_error(req, "fallback export output missing ", snap);

  // A run past its time-out is killed.
  auto pid_file = tmp.path() / "ffmpeg.pid";
  // exec puts sleep in the shell's place under the same pid, so the number written by $$ is that
  // of the process the export itself started and has to kill.
  req.ffmpeg = script("slow-ffmpeg", "echo $$ > '" + pid_file.string() + "'\nexec sleep 30").string();
  req.timeout_ms = 300;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(expect_error(req, "fallback ffmpeg export timed out", snap), "fallback ffmpeg export timed out after 300ms");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));  // not the child's 30 s
  int pid = 0;
  std::ifstream(pid_file) >> pid;
  // Needed before the kill below: with pid 0 it would ask about this test's own process group and
  // succeed.
  ASSERT_GT(pid, 0);
  // Signal 0 sends nothing and only asks whether the pid exists. It would still succeed for a
  // child that was killed but not waited for, so -1 shows both steps were done.
  EXPECT_EQ(::kill(pid, 0), -1);  // gone, and reaped

  // Zero means no time at all, not a run without a limit. The slow script is still the tool here.
  req.timeout_ms = 0;
  expect_error(req, "fallback ffmpeg export timed out after 0ms", snap);
  // However a run ends, its staged inputs go with it.
  std::size_t left = 0;
  // Covers the runs above together, since they all staged under this one folder.
  for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
    if (entry.path().filename().string().starts_with("input-")) ++left;
  EXPECT_EQ(left, 0u);
}

// Seeking on the input side lands every clip on its own frames: a source red for its first
// second and blue for its second, cut blue-first with a gap between.
TEST_F(LocalExportRun, InputSideSeekKeepsEachClipsFrames) {
  const auto halves = source("halves.mp4");
  // Up to 60 frames may pass between keyframes, which is the whole 2 s at 30 frames a second. A
  // cut at 1.2 s therefore cannot count on a keyframe near it.
  const std::string gen = "ffmpeg -v error -y -f lavfi -i color=c=red:s=64x64:r=30:d=1 -f lavfi -i "
                          "color=c=blue:s=64x64:r=30:d=1 -filter_complex '[0:v][1:v]concat=n=2:v=1:a=0' "
                          "-c:v libx264 -preset ultrafast -g 60 " + sh_quote(halves.string());
  ASSERT_EQ(std::system(gen.c_str()), 0);
  json media = json::array({{{"id", "h"}, {"type", "video"}, {"path", halves.string()}, {"hasAudio", false}}});
  // The output shows source 1.2 to 1.7 s (blue) from 0 to 0.5 s, then a gap, then source 0.2 to
  // 0.7 s (red) from 1 to 1.5 s.
  json main = json::array({
      {{"mediaId", "h"}, {"startSeconds", 0}, {"durationSeconds", 0.5}, {"trimStartSeconds", 1.2}},
      {{"mediaId", "h"}, {"startSeconds", 1}, {"durationSeconds", 0.5}, {"trimStartSeconds", 0.2}},
  });
  ProjectExportRequest req;
  req.output = (out.path() / "halves-cut.mp4").string();
  req.include_audio = false;
  auto result = run(snapshot(media, main), req);
  ASSERT_TRUE(result) << result.error();
  // The centre pixel of the frame at a time of the output.
  auto pixel = [&](double at) {
    auto raw = out.path() / "pixel.rgb";
    // The frame is scaled down to a single pixel, which raw rgb24 stores as three bytes: red,
    // green, blue.
    std::string cmd = "ffmpeg -v error -y -ss " + std::to_string(at) + " -i " + sh_quote(*req.output) +
                      " -frames:v 1 -vf scale=1:1 -f rawvideo -pix_fmt rgb24 " + sh_quote(raw.string());
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    // The zeros stay when nothing could be read, and then the checks for a bright channel fail.
    unsigned char rgb[3] = {0, 0, 0};
    in.read(reinterpret_cast<char*>(rgb), 3);
    return std::array<int, 3>{rgb[0], rgb[1], rgb[2]};
  };
  // One time near the start of the clip and one near its end. The limits are loose because the YUV
  // conversion and the compression shift the colours.
  for (double at : {0.0, 0.4}) {
    auto c = pixel(at);
    EXPECT_GT(c[2], 150) << at;  // blue: cut from 1.2 s
    EXPECT_LT(c[0], 100) << at;
  }
  for (double at : {1.05, 1.4}) {
    auto c = pixel(at);
    EXPECT_GT(c[0], 150) << at;  // red: cut from 0.2 s
    EXPECT_LT(c[2], 100) << at;
  }
  auto args = (*result)["ffmpegArgs"].get<std::vector<std::string>>();
  EXPECT_EQ(std::vector<std::string>(args.begin() + 5, args.begin() + 9), (std::vector<std::string>{"-ss", "1.2", "-t", "0.5"}));
}

// The probes come from the ffprobe the search settles on, though its test and the probes made with
// its first present candidate run side by side.
TEST_F(LocalExportRun, SourceProbesComeFromTheToolTheSearchFinds) {
  // Answers every probe with a made-up half-second silent source.
  const std::string made_up = "echo '{\"format\":{\"duration\":\"0.5\"},\"streams\":[{\"codec_type\":\"video\"}]}'";
  // Fails only the "-version" test and still answers probes. If answers made with it were kept
  // after the test failed, their 0.5 s would give it away against the real 2 s.
  const auto failing = script("failing-ffprobe", "[ \"$1\" = -version ] && exit 1\n" + made_up).string();
  const auto passing = script("passing-ffprobe", made_up).string();
  const auto missing = (tmp.path() / "no-such-ffprobe").string();
  const std::vector<std::string> paths = {source("talk.mp4").string(), source("silent.mp4").string()};
  // One search and whose answers must come back. The search lists the named tool, the candidates
  // in order and the last resort.
  struct Case {
    const char* what;
    FallbackToolSearch search;
    bool made_up_answers;  // false: the real ffprobe's; nullopt answers when `unanswered`
    bool unanswered = false;
  };
  // In the fourth case the only present candidate is also the last resort, so it is used whether
  // or not it would pass. In the fifth it fails its test and the last resort does not exist, so no
  // source gets an answer, though the script could have given one.
  const Case cases[] = {
      {"first present candidate fails its test", {std::nullopt, {missing, failing, "ffprobe"}, "ffprobe"}, false},
      {"first present candidate passes", {std::nullopt, {missing, passing, "ffprobe"}, "ffprobe"}, true},
      {"a named tool is used untested", {failing, {"ffprobe"}, "ffprobe"}, true},
      {"a test that cannot change the answer is skipped", {std::nullopt, {missing, failing, missing}, failing}, true},
      {"nothing works and the last resort is missing", {std::nullopt, {failing}, missing}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answers = run_sync(probe_fallback_export_sources(c.search, paths, std::chrono::seconds(20)));
    ASSERT_EQ(answers.size(), paths.size());
    if (c.unanswered) {
      EXPECT_FALSE(answers[0] || answers[1]);
      continue;
    }
    ASSERT_TRUE(answers[0] && answers[1]);
    if (c.made_up_answers) {
      EXPECT_EQ(answers[0]->duration_seconds, 0.5);
      EXPECT_EQ(answers[0]->has_audio, false);
    } else {
      EXPECT_NEAR(answers[0]->duration_seconds.value_or(0), 2.0, 0.1);
      EXPECT_EQ(answers[0]->has_audio, true);  // in path order: talk, then silent
      EXPECT_EQ(answers[1]->has_audio, false);
    }
  }
  // Without paths the answer is an empty list, even when no tool could be found.
  EXPECT_TRUE(run_sync(probe_fallback_export_sources({std::nullopt, {failing}, missing}, {}, std::chrono::seconds(5))).empty());
}

TEST_F(LocalExportRun, ToolSearchOrder) {
  ::unsetenv("ZENTU_FFMPEG");
  // A named tool is kept exactly as given, spaces included.
  EXPECT_EQ(fallback_export_tool_search(" my-ffmpeg ", "ZENTU_FFMPEG", {"ffmpeg"}).named, " my-ffmpeg ");
  ::setenv("ZENTU_FFMPEG", "/opt/ffmpeg", 1);
  // An argument of spaces alone counts as none, so the variable decides.
  EXPECT_EQ(fallback_export_tool_search("  ", "ZENTU_FFMPEG", {"ffmpeg"}).named, "/opt/ffmpeg");
  ::unsetenv("ZENTU_FFMPEG");

  ::setenv("ZENTU_RESOURCE_DIR", "/res", 1);
  auto search = fallback_export_tool_search(std::nullopt, "ZENTU_FFMPEG", {"ffmpeg", "/dev/ffmpeg"});
  ::unsetenv("ZENTU_RESOURCE_DIR");
  EXPECT_FALSE(search.named);
  ASSERT_GE(search.candidates.size(), 3u);
  // The resource folder's own copy comes first. Other places may follow it, so only the front and
  // the last two entries are compared, the latter being the given list in its order.
  EXPECT_EQ(search.candidates.front(), "/res/bin/ffmpeg");
  EXPECT_EQ(std::vector(search.candidates.end() - 2, search.candidates.end()),
            (std::vector<std::string>{"ffmpeg", "/dev/ffmpeg"}));
  EXPECT_EQ(search.last_resort, "ffmpeg");  // on PATH here
  // Past "ffmpeg" only a missing path is left, and the last resort is "ffmpeg" itself.
  const auto at = search.candidates.size() - 2;
  EXPECT_FALSE(fallback_export_tool_test_decides(search, at));
  // /bin/sh exists, so a failed test of "ffmpeg" would move the search on to it: here the test
  // decides.
  EXPECT_TRUE(fallback_export_tool_test_decides({std::nullopt, {"ffmpeg", "/bin/sh"}, "ffmpeg"}, 0));
  // The next candidate is missing, but the last resort differs from "ffmpeg", so a failed test
  // still changes the result.
  EXPECT_TRUE(fallback_export_tool_test_decides({std::nullopt, {"ffmpeg", "/dev/ffmpeg"}, "/dev/ffmpeg"}, 0));

  // Copied before the change, as getenv's pointer may not outlive a setenv. It is put back at the
  // end because other tests start ffmpeg by its bare name.
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", tmp.path().c_str(), 1);
  // The temporary folder holds no ffmpeg, so the bare name cannot be found, and the last resort
  // becomes the fixed path from the list instead.
  EXPECT_EQ(fallback_export_tool_search(std::nullopt, "ZENTU_FFMPEG", {"ffmpeg", "/dev/ffmpeg"}).last_resort,
            "/dev/ffmpeg");
  EXPECT_EQ(resolve_fallback_export_tool(std::nullopt, "ZENTU_FFMPEG", {"ffmpeg", "/dev/ffmpeg"}), "/dev/ffmpeg");
  ::setenv("PATH", path.c_str(), 1);
}
