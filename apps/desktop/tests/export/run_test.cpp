/*
 * Runs the export validator against small real media clips and checks its findings, evidence
 * frames, report text, error strings and HTTP answers, beside table tests of the pure parsing
 * helpers it rests on. An end-to-end case takes a clip from the lazily built shared fixtures,
 * wraps it in a default request, changes the fields under test, and runs the asynchronous
 * validation to its end. Where real tools cannot produce a condition on demand, shell scripts
 * stand in for ffmpeg or ffprobe and may pass the remaining calls on to the real program. Making
 * the clips needs ffmpeg with libx264 and aac, and a POSIX shell.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "export/command_runner.h"
#include "export/validation.h"
#include "issue_codes.h"
#include "test_helpers.h"

namespace zentu::exporting {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using testing_support::run_sync;
using testing_support::TempDir;
using testing_support::write_script;

// Small clips made with the real ffmpeg from lavfi sources. ctest runs every case in a process of
// its own, so the clips are made once into a shared folder (built aside, then renamed into place).
struct Fixtures {
  // Final shared folder, not the working one. The user id in its name keeps accounts on one
  // machine from sharing clips that one of them may not be able to write.
  fs::path dir;
  fs::path good, no_audio, silent, too_short, long_silence, audio_only, not_video, still_then_black;

  Fixtures() {
    dir = fs::temp_directory_path() / ("zentu-export-fixtures-v2-" + std::to_string(::getuid()));
    // A folder holding the marker file is reused as it stands, so an edit to a recipe in build()
    // has no effect on a machine that already has the clips until the folder name changes or the
    // folder is deleted.
    if (!fs::exists(dir / "complete")) build();
    good = dir / "good.mp4";
    no_audio = dir / "no audio.mp4";
    silent = dir / "silent.mp4";
    too_short = dir / "short.mp4";
    long_silence = dir / "long-silence.mp4";
    audio_only = dir / "voice.m4a";
    not_video = dir / "notes.mp4";
    still_then_black = dir / "still-then-black.mp4";
  }

  // Makes the clips in a uniquely named folder and publishes them with one rename, so another test
  // process sees either no folder or a finished one. The working folder lies under the same temp
  // directory as the target because a rename cannot cross file systems.
  void build() {
    std::string pattern = (fs::temp_directory_path() / "zentu-export-fixtures-XXXXXX").string();
    // mkdtemp overwrites the trailing X characters in place, which is why the pattern is a mutable
    // string and not a literal.
    const fs::path work = ::mkdtemp(pattern.data());
    // Ends in an open "duration=", so the recipes that use it must append the seconds first,
    // before further inputs or codec options.
    const std::string video = "-f lavfi -i testsrc=size=320x240:rate=25:duration=";
    const std::string enc_v = " -c:v libx264 -preset ultrafast -pix_fmt yuv420p";
    // -shortest ends the file with its shorter stream. The silent clip depends on it: anullsrc has
    // no end of its own, so the 3 s picture is what stops the encode.
    const std::string enc_a = " -c:a aac -shortest";
    make(work / "good.mp4", video + "3 -f lavfi -i sine=frequency=440:duration=3" + enc_v + enc_a);
    make(work / "no audio.mp4", video + "3" + enc_v);
    make(work / "silent.mp4", video + "3 -f lavfi -i anullsrc=r=44100:cl=mono" + enc_v + enc_a);
    make(work / "short.mp4", video + "0.3 -f lavfi -i sine=duration=0.3" + enc_v + enc_a);
    // A 440 Hz tone for 0.5 s, then digital silence up to 4 s, which gives a silent share of 3.5 /
    // 4 = 0.875. The backslashes keep the filter parser from splitting the expression at its
    // commas, and the double quotes keep the shell away from the parentheses.
    make(work / "long-silence.mp4",
         video + "4 -f lavfi -i \"aevalsrc=if(lt(t\\,0.5)\\,0.3*sin(2*PI*440*t)\\,0):s=44100:d=4\"" + enc_v + enc_a);
    // 1 s of moving picture, held still for 2.5 s, then 1.5 s of black: an export's frozen frame and
    // black tail.
    make(work / "still-then-black.mp4",
         "-f lavfi -i \"testsrc=size=320x240:rate=25:duration=1,tpad=stop_mode=clone:stop_duration=2.5[a];"
         "color=black:size=320x240:rate=25:duration=1.5[b];[a][b]concat=n=2:v=1:a=0\" "
         "-f lavfi -i sine=frequency=440:duration=5" + enc_v + enc_a);
    make(work / "voice.m4a", "-f lavfi -i sine=duration=2 -c:a aac");
    testing_support::write_file(work / "notes.mp4", "this is not a video");
    // Written after the clips. make() throws on a failed encode, so a broken set is not marked or
    // renamed into place.
    testing_support::write_file(work / "complete", "");
    std::error_code ec;
    // Renaming onto a folder that already has files in it fails. The error_code overload reports
    // that as a value, so losing the race does not throw.
    fs::rename(work, dir, ec);
    if (ec) fs::remove_all(work, ec);  // another process won the race; its copy is complete
  }

  // The output path is in single quotes because one clip has a space in its name. The arguments go
  // in unquoted so that the shell splits them and honours the quotes the recipes carry. -nostdin
  // stops ffmpeg from reading the test runner's input.
  static void make(const fs::path& out, const std::string& args) {
    const std::string cmd = "ffmpeg -nostdin -v error -y " + args + " '" + out.string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("fixture failed: " + cmd);
  }
};

// Built on the first call and shared by later calls in the process, so the pure parsing tests run
// without touching ffmpeg. If the constructor throws, the static stays uninitialized and the next
// call tries again.
const Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

// Frames go to a folder of this process unless a test asks for the derived folder.
const TempDir& frames_dir() {
  static TempDir dir;
  return dir;
}

// Starting point for the end-to-end cases, which then change what they test. Fields not set here
// keep the request's defaults, and expectations lean on them: four review frames, for example,
// come from the default count.
ExportValidationRequest real_tools_request(const fs::path& file) {
  ExportValidationRequest r;
  r.file = file.string();
  r.review_frames_dir = frames_dir().path().string();
  r.ffmpeg = "ffmpeg";
  r.ffprobe = "ffprobe";
  // Far above what these small files take, so that a machine busy with other builds still finishes
  // every pass; the time limit itself has its own case below.
  r.timeout_ms = 300000;
  return r;
}

// Throws when the validator gives no verdict, which gtest reports as a failure of the running
// test. A returned result can still have the status "failed", so callers must check it; tests that
// expect an error call validate_export_file directly.
ExportValidationResult validate_ok(ExportValidationRequest request) {
  auto r = run_sync(validate_export_file(std::move(request)));
  if (!r) throw std::runtime_error("validation failed: " + r.error());
  return std::move(*r);
}

TEST(ValidationParseNumbers, LeadingNumber) {
  // The number is the longest leading run of sign, digits and dots, and the whole run must parse:
  // "1.2.3" and "1-2" give nothing rather than 1.2 or 1. An exponent is not part of the run, so
  // "1e999" gives 1. The last text starts with a UTF-8 ideographic space, which is skipped like a
  // blank; its literal is split because a hex escape would otherwise swallow the 7.
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"-23.5 dB", -23.5}, {"  \t42", 42},  {"+1.5x", 1.5}, {".5", 0.5},     {"5.", 5.0},
      {"-inf dB", {}},     {"", {}},        {"   ", {}},    {"-", {}},       {"1.2.3", {}},
      {"1-2", {}},         {"dB -3", {}},   {"1e999", 1},   {"\xE3\x80\x80" "7", 7},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_leading_number(text), want) << text;

  // A label followed by something that is not a number is skipped without ending the scan, so the
  // value after the "nan" is still collected.
  EXPECT_EQ(parse_all_numbers_after("silence_duration: 2.5\nx silence_duration: nan\nsilence_duration:1.25",
                                    "silence_duration:"),
            (std::vector<double>{2.5, 1.25}));
  EXPECT_TRUE(parse_all_numbers_after("nothing here", "silence_duration:").empty());
}

TEST(ValidationReviewFrameTimes, Table) {
  struct Case {
    std::optional<double> duration;
    std::uint64_t count;
    std::vector<double> want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The positions are fractions of the duration chosen by count: 4 frames use 0.08, 0.28, 0.55 and
  // 0.88, so 10 s gives 0.8, 2.8, 5.5 and 8.8. A count of 0 acts as 1, and 8 yields just five
  // times. Very short clips give fewer: 1 s with 5 requested lacks the one at 0.97, and 0.1 s
  // keeps a single frame at 0. An absent, zero, negative or infinite duration gives no times.
  const Case cases[] = {
      {10, 4, {0.8, 2.8, 5.5, 8.8}},
      {10, 1, {5}},
      {10, 0, {5}},
      {10, 2, {1.8, 8.2}},
      {10, 3, {1.2, 5, 8.8}},
      {10, 8, {0.8, 2.8, 5.5, 8.8, 9.7}},
      {1, 5, {0.08, 0.28, 0.55, 0.88}},
      {0.1, 4, {0}},
      {std::nullopt, 4, {}},
      {0, 4, {}},
      {-3, 4, {}},
      {inf, 4, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(build_review_frame_times(c.duration, c.count), c.want);
}

TEST(ValidationSummarizeStream, TakesTheFirstOfItsKindAndOnlyWellTypedMembers) {
  const auto probe = ordered_json::parse(R"({"streams":[
    {"codec_type":"audio","codec_name":"aac","sample_rate":"44100","channels":2,"channel_layout":"stereo","duration":"3.0"},
    {"codec_type":"video","codec_name":"h264","width":320,"height":-240,"avg_frame_rate":"25/1","bit_rate":123,"duration":2.5},
    {"codec_type":"video","codec_name":"second"},
    {"codec_type":"Video"}]})");
  // The first entry with the exact codec_type wins. A member of the wrong type or range is left
  // empty without spoiling the rest: height is -240 and the field is unsigned, so it is dropped
  // while width stays 320.
  auto video = summarize_stream(probe, "video");
  ASSERT_TRUE(video.has_value());
  EXPECT_EQ(video->codec, "h264");
  EXPECT_EQ(video->width, 320u);
  EXPECT_FALSE(video->height.has_value());
  EXPECT_EQ(video->avg_frame_rate, "25/1");
  EXPECT_FALSE(video->bit_rate.has_value());  // a number where ffprobe writes a string
  // Duration is accepted both as a number, here 2.5, and as a string, as in the audio stream's
  // "3.0".
  EXPECT_EQ(video->duration_seconds, 2.5);
  auto audio = summarize_stream(probe, "audio");
  ASSERT_TRUE(audio.has_value());
  EXPECT_EQ(audio->channels, 2u);
  EXPECT_EQ(audio->duration_seconds, 3.0);
  // A "streams" member that is an object instead of an array counts as having no streams and must
  // not throw; the same holds when it is missing.
  EXPECT_FALSE(summarize_stream(ordered_json::parse(R"({"streams":{}})"), "video").has_value());
  EXPECT_FALSE(summarize_stream(ordered_json::parse(R"({})"), "audio").has_value());
}

TEST(ValidationProbeDuration, NumbersAndStrings) {
  // Here "1e999" gives nothing, unlike in parse_leading_number, because the exponent is read and
  // the value does not fit a finite double. A boolean is not taken for a number, and a root that
  // is not an object is tolerated.
  const std::pair<std::string, std::optional<double>> cases[] = {
      {R"({"format":{"duration":"10.5"}})", 10.5}, {R"({"format":{"duration":12}})", 12},
      {R"({"format":{"duration":"abc"}})", {}},     {R"({"format":{"duration":"1e999"}})", {}},
      {R"({"format":{"duration":"NaN"}})", {}},     {R"({"format":{"duration":true}})", {}},
      {R"({"format":{}})", {}},                     {R"([])", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(probe_duration(ordered_json::parse(text)), want) << text;
}

TEST(ValidationDataUrl, EncodesTheWholeFile) {
  TempDir dir;
  // The bytes FF D8 FF encode to "/9j/" and the two letters to "YWI=", so the expected text covers
  // padding as well. The letters are appended separately because a and b are hex digits and would
  // be read as part of the last escape.
  testing_support::write_file(dir / "x.bin", std::string("\xFF\xD8\xFF", 3) + "ab");
  EXPECT_EQ(build_data_url_from_file(dir / "x.bin", "image/jpeg"), "data:image/jpeg;base64,/9j/YWI=");
  EXPECT_FALSE(build_data_url_from_file(dir / "none.jpg", "image/jpeg").has_value());
}

TEST(ValidateExportFile, HealthyExport) {
  TempDir out;
  auto req = real_tools_request(fixtures().good);
  req.report = (out / "nested" / "deeper" / "report.md").string();
  // With no frames folder named, the validator derives one from the clip's stem, next to the
  // report when there is one. The paths checked further down depend on this.
  req.review_frames_dir.reset();
  req.include_review_frame_data_urls = true;
  // A link planted at the old fixed temporary name is never followed.
  fs::create_directories(out / "nested" / "deeper");
  testing_support::write_file(out / "victim.txt", "keep");
  fs::create_symlink(out / "victim.txt", *req.report + ".tmp");
  auto r = validate_ok(req);
  EXPECT_EQ(testing_support::read_file(out / "victim.txt"), "keep");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, "passed");
  EXPECT_EQ(r.agent_status, "needs_export_review");
  EXPECT_EQ(r.agent_next_action, "review_export_frames");
  // The result carries the canonical path, so the expectation must resolve links too, for machines
  // where the temp directory is itself a link.
  EXPECT_EQ(r.file, fs::canonical(fixtures().good).string());
  EXPECT_EQ(r.report_path, req.report);
  EXPECT_EQ(r.validation.duration_seconds, 3);
  EXPECT_TRUE(r.validation.has_video && r.validation.has_audio);
  EXPECT_EQ(r.validation.video->width, 320u);
  EXPECT_EQ(r.validation.audio->codec, "aac");
  EXPECT_EQ(r.validation.stream_count, 2u);
  ASSERT_TRUE(r.volume && r.silence);
  EXPECT_TRUE(r.volume->ok);
  // ffmpeg's sine source has an amplitude of 1/8, a peak of about -18 dB; the mean level of a sine
  // lies 3 dB lower, hence -21.
  EXPECT_NEAR(*r.validation.mean_volume_db, -21, 3);
  EXPECT_EQ(r.silence->silence_event_count, 0u);
  EXPECT_EQ(r.validation.silent_coverage_ratio, 0);
  EXPECT_EQ(r.validation.audible_coverage_ratio, 1);

  const auto& e = r.review_evidence;
  EXPECT_EQ(e.status, "ready");
  EXPECT_EQ(e.frame_count, 4u);
  EXPECT_EQ(e.next_action, "review_export_frames");
  ASSERT_EQ(e.frames.size(), 4u);
  const fs::path frames_dir = out / "nested" / "deeper" / "good-review-frames";
  EXPECT_EQ(e.frames[0].path, (frames_dir / "good-review-01.jpg").string());
  EXPECT_EQ(e.frames[3].path, (frames_dir / "good-review-04.jpg").string());
  // 0.28 of the 3 s clip.
  EXPECT_EQ(e.frames[1].time_seconds, 0.84);
  ASSERT_TRUE(e.frames[0].data_url.has_value());
  // "/9j/" is the base64 form of FF D8 FF, the bytes a JPEG file starts with.
  EXPECT_TRUE(e.frames[0].data_url->starts_with("data:image/jpeg;base64,/9j/"));

  const std::string report = testing_support::read_file(*req.report);
  EXPECT_TRUE(report.starts_with("# 墨维AI剪辑导出验收报告\n\n- 文件：" + r.file + "\n- 状态：passed\n"));
  EXPECT_NE(report.find("- 时长：3s\n"), std::string::npos);
  EXPECT_NE(report.find("- 0.24s: " + e.frames[0].path + "\n"), std::string::npos);
  // The report names frames by path. Inline image data belongs to the result alone, even when the
  // request asks for it.
  EXPECT_EQ(report.find("data:"), std::string::npos);
  // The link must survive as a link: had the writer used that name for its own temporary file, the
  // final rename would have taken it away.
  EXPECT_TRUE(fs::is_symlink(*req.report + ".tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(out / "nested" / "deeper"), fs::directory_iterator()), 3)
      << "report, planted link and frames folder; no temporary file left";
}

TEST(ValidateExportFile, FindingsOnRealClips) {
  // Codes are compared as one comma-joined string, so their order is part of the expectation. An
  // empty string means no issue of that kind.
  struct Case {
    fs::path file;
    std::function<void(ExportValidationRequest&)> setup;
    std::string status;
    std::string blocking;
    std::string warnings;
    std::string evidence;
  };
  const auto& f = fixtures();
  // A blocking issue makes the status "failed", a warning alone makes it "warning", and neither
  // leaves "passed". The two quiet clips show the boundary: full silence blocks as mostly_silent,
  // while 0.875 silence merely warns.
  const Case cases[] = {
      {f.no_audio, nullptr, "failed", "missing_audio", "", "ready"},
      {f.silent, nullptr, "failed", "mean_volume_too_low,peak_volume_too_low,mostly_silent", "", "ready"},
      {f.too_short, nullptr, "failed", "duration_too_short", "", "ready"},
      {f.long_silence, nullptr, "warning", "", "high_silence_coverage", "ready"},
      {f.good, [](auto& r) { r.expected_duration_seconds = 10; }, "warning", "", "duration_mismatch", "ready"},
      {f.good, [](auto& r) { r.extract_review_frames = false; }, "passed", "", "", "skipped"},
      {f.audio_only, [](auto& r) { r.extract_review_frames = false; r.check_silence = false; }, "failed",
       "missing_video", "", "skipped"},
      {f.still_then_black, nullptr, "warning", "", "black_frames,frozen_frames", "ready"},
  };
  for (const auto& c : cases) {
    auto req = real_tools_request(c.file);
    req.review_frame_count = 1;
    // setup is null for clips tested with the default request, and calling an empty std::function
    // would throw.
    if (c.setup) c.setup(req);
    auto r = validate_ok(req);
    SCOPED_TRACE(c.file.filename().string());
    EXPECT_EQ(r.status, c.status);
    // A warning still counts as ok.
    EXPECT_EQ(r.ok, c.status != "failed");
    EXPECT_EQ(issue_codes(r.validation.blocking_issues), c.blocking);
    EXPECT_EQ(issue_codes(r.validation.warnings), c.warnings);
    EXPECT_EQ(r.review_evidence.status, c.evidence);
  }
}

TEST(ValidateExportFile, WhatRunsDependsOnTheStreams) {
  const auto& f = fixtures();
  auto no_audio_req = real_tools_request(f.no_audio);
  no_audio_req.review_frames_dir.reset();
  no_audio_req.review_frame_count = 1;
  no_audio_req.check_silence = false;
  auto no_audio = validate_ok(no_audio_req);
  // Without an audio stream the volume pass is not run at all, so its result is absent rather than
  // present with an error.
  EXPECT_FALSE(no_audio.volume.has_value());
  EXPECT_FALSE(no_audio.silence.has_value());
  EXPECT_FALSE(no_audio.validation.mean_volume_db.has_value());
  EXPECT_FALSE(no_audio.validation.has_audio);
  // Frames beside the file, in a folder named from the sanitized stem.
  EXPECT_EQ(fs::path(no_audio.review_evidence.frames.at(0).path).parent_path().filename(), "no-audio-review-frames");

  auto audio_req = real_tools_request(f.audio_only);
  audio_req.check_silence = false;
  auto audio_only = validate_ok(audio_req);
  EXPECT_TRUE(audio_only.volume.has_value());
  EXPECT_FALSE(audio_only.silence.has_value());
  // Frames were requested here, so the reason comes from the clip having no picture, in contrast
  // to the "disabled" case below.
  EXPECT_EQ(audio_only.review_evidence.reason, "missing_video");
  EXPECT_EQ(audio_only.review_evidence.next_action, "rerun_export_validation_or_manual_review");

  auto disabled_req = real_tools_request(f.good);
  disabled_req.extract_review_frames = false;
  auto disabled = validate_ok(disabled_req);
  EXPECT_EQ(disabled.review_evidence.reason, "disabled");
  EXPECT_EQ(disabled.review_evidence.next_action, "manual_review_if_needed");
  // The duration comes from the probe and is filled in even when no frames are extracted.
  EXPECT_EQ(disabled.review_evidence.duration_seconds, 3);
  EXPECT_EQ(disabled.agent_status, "needs_manual_export_review_without_frames");

  auto silence_req = real_tools_request(f.long_silence);
  silence_req.extract_review_frames = false;
  auto long_silence = validate_ok(silence_req);
  ASSERT_TRUE(long_silence.silence.has_value());
  EXPECT_EQ(long_silence.silence->silence_event_count, 1u);
  EXPECT_NEAR(*long_silence.validation.silent_coverage_ratio, 0.875, 0.02);
  // The audible share is derived from the silent one and rounded to three decimals, so 0.875
  // silent gives 0.125 audible.
  EXPECT_EQ(*long_silence.validation.audible_coverage_ratio, round_ms(1 - *long_silence.validation.silent_coverage_ratio));
}

TEST(ValidateExportFile, BlackAndStillStretchesAreNamedWithTheirTimes) {
  TempDir out;
  auto req = real_tools_request(fixtures().still_then_black);
  req.report = (out / "report.md").string();
  auto r = validate_ok(req);
  ASSERT_TRUE(r.picture.has_value());
  EXPECT_TRUE(r.picture->ok);
  ASSERT_EQ(r.picture->black.size(), 1u);
  // At 25 frames a second times fall on a 0.04 s grid: the held picture is the frame shown at
  // 0.96, and the first black frame lands at 3.52 rather than 3.5. The 0.1 tolerance absorbs this,
  // while the report text further down shows the grid values.
  EXPECT_NEAR(r.picture->black[0].start_seconds, 3.5, 0.1);
  EXPECT_NEAR(r.picture->black[0].end_seconds, 5, 0.1);
  // The black tail does not move either, yet it must not appear as a second frozen stretch.
  ASSERT_EQ(r.picture->frozen.size(), 1u);
  EXPECT_NEAR(r.picture->frozen[0].start_seconds, 1, 0.1);
  EXPECT_NEAR(r.picture->frozen[0].end_seconds, 3.5, 0.1);
  // The order is fixed: the black warning comes before the frozen one, which index 1 below relies
  // on.
  const auto& black = r.validation.warnings.at(0);
  EXPECT_EQ(black.code, "black_frames");
  EXPECT_TRUE(black.message.starts_with("成片在 3.5")) << black.message;
  // The agent is told where to look, and so is the person reading the report.
  EXPECT_NE(r.agent_next_step.find(black.message), std::string::npos);
  EXPECT_NE(r.agent_next_step.find(r.validation.warnings.at(1).message), std::string::npos);
  const std::string report = testing_support::read_file(*req.report);
  EXPECT_NE(report.find("- 黑屏片段：3.52s–5s"), std::string::npos) << report;
  EXPECT_NE(report.find("- 静止画面：0.96s–3.52s"), std::string::npos) << report;
  const json as_json = r;
  EXPECT_EQ(as_json["picture"]["blackSegments"].size(), 1u);

  // Where the timeline shows a still on purpose (the page names it), a still picture is no freeze.
  auto planned = real_tools_request(fixtures().still_then_black);
  // The freeze found runs from about 0.96 to 3.52. Taking out 1 to 3.5 leaves slivers of 0.04 s
  // and 0.02 s, too short to report, so a planned still need not match the detected edges exactly.
  planned.still_spans = std::vector<TimeSpan>{{1, 3.5}};
  auto still = validate_ok(planned);
  ASSERT_TRUE(still.picture.has_value());
  EXPECT_TRUE(still.picture->frozen.empty());
  EXPECT_EQ(issue_codes(still.validation.warnings), "black_frames") << (still.validation.warnings.empty() ? "" : still.validation.warnings[0].message);
  EXPECT_EQ(still.agent_next_step.find("画面静止"), std::string::npos) << still.agent_next_step;

  // A healthy export has neither, and says so in its report.
  auto good = validate_ok(real_tools_request(fixtures().good));
  ASSERT_TRUE(good.picture.has_value());
  EXPECT_TRUE(good.picture->black.empty() && good.picture->frozen.empty());
}

TEST(ValidationPictureLog, SpansFromFfmpegLines) {
  // Lines of the two detectors are mixed on purpose, since both filters write to one log. A black
  // span is complete on one line, while a freeze is put together from separate start and end
  // lines.
  const std::string log =
      "[blackdetect @ 0x1] black_start:0 black_end:0.52 black_duration:0.52\n"
      "[freezedetect @ 0x2] lavfi.freezedetect.freeze_start: 2.04\n"
      "[freezedetect @ 0x2] lavfi.freezedetect.freeze_duration: 2.96\n"
      "[freezedetect @ 0x2] lavfi.freezedetect.freeze_end: 5\n"
      "[blackdetect @ 0x1] black_start:9.6 black_end:10.8 black_duration:1.2\n"
      "[freezedetect @ 0x2] lavfi.freezedetect.freeze_start: 9.6\n";
  // The freeze still running at the end of the file ends with it.
  const auto p = parse_picture_log(log, 10.8);
  ASSERT_EQ(p.black.size(), 2u);
  EXPECT_EQ(p.black[1].start_seconds, 9.6);
  EXPECT_EQ(p.black[1].duration_seconds, 1.2);
  ASSERT_EQ(p.frozen.size(), 2u);
  EXPECT_EQ(p.frozen[0].end_seconds, 5);
  EXPECT_EQ(p.frozen[1].end_seconds, 10.8);
  // The last freeze has no end line, so the duration passed in closes it: 10.8 - 9.6. Plain double
  // subtraction does not give exactly 1.2, so this exact comparison also needs the length to be
  // rounded.
  EXPECT_EQ(p.frozen[1].duration_seconds, 1.2);
  EXPECT_TRUE(parse_picture_log("no detector lines\n", 3).black.empty());
}

TEST(ValidationPictureStills, FrozenStretchesOutsideTheTimelinesStills) {
  struct Case {
    std::vector<PictureSpan> frozen;
    std::vector<TimeSpan> stills;
    std::vector<std::pair<double, double>> left;
  };
  // Planned stills are cut out of a freeze and pieces under 2 s are dropped. In the third row, 1
  // to 9 loses 2 to 3 and 5 to 6.5: the piece 1 to 2 is too short, 3 to 5 is exactly 2 s and
  // stays, and 6.5 to 9 stays.
  const Case cases[] = {
      {{{0, 2.04, 2.04}}, {{0, 2}}, {}},                        // a 2 s photo before a video
      {{{0, 6, 6}}, {{0, 3}}, {{3, 6}}},                        // the video after it freezes too
      {{{1, 9, 8}}, {{2, 3}, {5, 6.5}}, {{3, 5}, {6.5, 9}}},    // stills inside a freeze
      {{{1, 4, 3}}, {{0, 2.5}}, {}},                            // what is left is under 2 s
      {{{1.1, 3.1, 2}}, {{5, 8}}, {{1.1, 3.1}}},                // no still there: the freeze as found
      {{{0, 10, 10}}, {}, {{0, 10}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<double, double>> left;
    for (const auto& s : frozen_outside_stills(c.frozen, c.stills)) left.emplace_back(s.start_seconds, s.end_seconds);
    // The failure text reads the first freeze, so a new row needs at least one.
    EXPECT_EQ(left, c.left) << c.frozen[0].start_seconds << "-" << c.frozen[0].end_seconds;
  }
}

TEST(ValidateExportFile, ErrorTexts) {
  const auto& f = fixtures();
  TempDir dir;
  // A regular file used as a parent folder makes creation below it fail with "Not a directory" for
  // any user, root included, which permission bits would not.
  testing_support::write_file(dir / "plain-file", "x");

  auto missing = run_sync(validate_export_file(real_tools_request(dir / "gone.mp4")));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("导出文件不存在: " + (dir / "gone.mp4").string() + " ("));

  auto not_video = run_sync(validate_export_file(real_tools_request(f.not_video)));
  ASSERT_FALSE(not_video.has_value());
  // The number in brackets is ffprobe's exit status, and its own output follows on the next line.
  EXPECT_TRUE(not_video.error().starts_with("ffprobe 导出验收失败 (1)\n")) << not_video.error();

  auto bad_report = real_tools_request(f.good);
  bad_report.extract_review_frames = false;
  bad_report.report = (dir / "plain-file" / "r.md").string();
  auto r1 = run_sync(validate_export_file(bad_report));
  ASSERT_FALSE(r1.has_value());
  EXPECT_EQ(r1.error(), "验收报告路径无法写入 " + (dir / "plain-file" / "r.md").string() + "：Not a directory");

  bad_report.report = "";
  auto r2 = run_sync(validate_export_file(bad_report));
  ASSERT_FALSE(r2.has_value());
  EXPECT_EQ(r2.error(), "验收报告路径无法写入 ：No such file or directory");
}

TEST(ValidateExportFile, FakeToolsForWhatRealFfmpegCannotShow) {
  const auto& f = fixtures();
  TempDir dir;
  // "-inf" levels from volumedetect; frames are made by the real ffmpeg.
  const auto inf_ffmpeg = write_script(dir / "inf-ffmpeg", R"(case "$*" in
  *volumedetect*) echo "[Parsed_volumedetect_0 @ 0x1] mean_volume: -inf dB" >&2
                  echo "[Parsed_volumedetect_0 @ 0x1] max_volume: -inf dB" >&2; exit 0;;
  *silencedetect*) exit 0;;
esac
exec ffmpeg "$@")");
  auto req = real_tools_request(f.good);
  req.ffmpeg = inf_ffmpeg.string();
  req.review_frame_count = 2;
  auto r = validate_ok(req);
  ASSERT_TRUE(r.volume.has_value());
  // A level of -inf is a successful run without a usable number: ok stays true, the values stay
  // empty, and the verdict reports them as missing rather than as too low.
  EXPECT_TRUE(r.volume->ok);
  EXPECT_EQ(r.volume->status, 0);
  EXPECT_FALSE(r.volume->mean_volume_db.has_value());
  EXPECT_FALSE(r.volume->max_volume_db.has_value());
  EXPECT_EQ(r.volume->raw_tail,
            "[Parsed_volumedetect_0 @ 0x1] mean_volume: -inf dB\n[Parsed_volumedetect_0 @ 0x1] max_volume: -inf dB");
  EXPECT_EQ(issue_codes(r.validation.blocking_issues), "missing_mean_volume,missing_peak_volume");

  // The first frame fails; the others keep their own numbers.
  const auto flaky = write_script(dir / "flaky-ffmpeg", R"(case "$*" in
  *review-01.jpg*) echo "frame one broke" >&2; exit 1;;
esac
exec ffmpeg "$@")");
  req = real_tools_request(f.good);
  req.ffmpeg = flaky.string();
  req.check_silence = false;
  auto partial = validate_ok(req);
  const auto& e = partial.review_evidence;
  EXPECT_EQ(e.status, "partial");
  EXPECT_EQ(e.frame_count, 3u);
  EXPECT_EQ(e.requested_frame_count, 4u);
  ASSERT_EQ(e.frames.size(), 3u);
  // Indexes count from 1 and follow the requested position, so with frame 1 lost the first entry
  // is number 2.
  EXPECT_EQ(e.frames[0].index, 2u);
  EXPECT_EQ(e.warnings, (std::vector<std::string>{"第 1 张复审帧抽取失败：frame one broke"}));
  EXPECT_EQ(partial.status, "passed");  // a partial set is still reviewable

  // A frame file left by an earlier validation is not this run's frame: ffmpeg ending well without
  // writing the first frame leaves it uncounted.
  TempDir stale_dir;
  testing_support::write_file(stale_dir / "good-review-01.jpg", "an earlier run's frame");
  // Exits with success but writes nothing for the first frame, so the exit status alone cannot
  // prove that a frame exists.
  const auto idle = write_script(dir / "idle-ffmpeg", R"(case "$*" in
  *review-01.jpg*) exit 0;;
esac
exec ffmpeg "$@")");
  req = real_tools_request(f.good);
  req.ffmpeg = idle.string();
  req.review_frames_dir = stale_dir.path().string();
  req.check_silence = false;
  auto stale = validate_ok(req);
  EXPECT_EQ(stale.review_evidence.frame_count, 3u);
  EXPECT_EQ(stale.review_evidence.frames.at(0).index, 2u);
  EXPECT_EQ(stale.review_evidence.warnings, (std::vector<std::string>{"第 1 张复审帧抽取失败：ffmpeg 没有写出复审帧"}));

  // A hanging ffmpeg: every run times out, the validation still answers. The limit leaves the
  // canned ffprobe time to start on a busy machine.
  const auto hang = write_script(dir / "hang-ffmpeg", "exec sleep 30");
  req = real_tools_request(f.good);
  req.ffmpeg = hang.string();
  req.ffprobe = write_script(dir / "canned-ffprobe",
                             R"(echo '{"streams":[{"codec_type":"video"},{"codec_type":"audio"}],"format":{"duration":"3.0"}}')")
                    .string();
  req.timeout_ms = 2000;
  req.review_frame_count = 2;
  auto slow = validate_ok(req);
  ASSERT_TRUE(slow.volume && slow.silence);
  EXPECT_FALSE(slow.volume->ok);
  EXPECT_EQ(slow.volume->error, "音量验收失败: timed out after 2000ms");
  EXPECT_EQ(slow.silence->error, "静音覆盖验收失败: timed out after 2000ms");
  EXPECT_EQ(slow.review_evidence.status, "failed");
  EXPECT_EQ(slow.review_evidence.warnings.at(1), "第 2 张复审帧抽取失败：成片复审帧抽取失败: timed out after 2000ms");
  // A volume check that cannot finish blocks the export, while failed silence, picture and frame
  // passes only add warnings.
  EXPECT_EQ(issue_codes(slow.validation.blocking_issues), "volume_check_failed");
  EXPECT_EQ(issue_codes(slow.validation.warnings), "silence_check_failed,picture_check_failed,review_frames_unavailable");
  EXPECT_EQ(slow.validation.blocking_issues[0].message, "无法完成音量验收：音量验收失败: timed out after 2000ms");

  // ffprobe output that is not JSON, and a duration that is not finite.
  auto probe_req = real_tools_request(f.good);
  probe_req.ffprobe = write_script(dir / "garbage-ffprobe", "echo 'not json'").string();
  auto garbage = run_sync(validate_export_file(probe_req));
  ASSERT_FALSE(garbage.has_value());
  EXPECT_TRUE(garbage.error().starts_with("ffprobe 输出不是有效 JSON: ")) << garbage.error();

  probe_req.ffprobe = write_script(dir / "huge-ffprobe",
                                   R"(echo '{"streams":[{"codec_type":"video"}],"format":{"duration":"1e999"}}')")
                          .string();
  // The canned probe lists a video stream alone. With audio still required, missing_audio would
  // join the one code expected here.
  probe_req.require_audio = false;
  auto huge = validate_ok(probe_req);
  EXPECT_EQ(issue_codes(huge.validation.blocking_issues), "missing_duration");
  EXPECT_EQ(huge.review_evidence.reason, "missing_duration");
  EXPECT_FALSE(huge.validation.duration_seconds.has_value());
}

// A frames' folder the caller named that cannot be made refuses the validation before any tool
// runs; one the validation chose beside the file only fails the frames, as the result says.
TEST(ValidateExportFile, FramesFolderThatCannotBeCreated) {
  TempDir dir;
  testing_support::write_file(dir / "blocker", "x");
  auto named = real_tools_request(fixtures().good);
  // The parent is a regular file, so the folder cannot be created.
  named.review_frames_dir = (dir / "blocker" / "frames").string();
  auto refused = run_sync(validate_export_file(named));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "复审帧目录无法写入 " + (dir / "blocker" / "frames").string() + "：Not a directory");

  // The derived folder goes beside the clip. Working on a copy keeps the blocking file out of the
  // fixtures folder that other test processes share.
  fs::copy_file(fixtures().good, dir / "good.mp4");
  testing_support::write_file(dir / "good-review-frames", "x");  // stands where the chosen folder would go
  auto req = real_tools_request(dir / "good.mp4");
  req.review_frames_dir.reset();
  req.check_silence = false;
  auto r = validate_ok(req);
  const auto& e = r.review_evidence;
  EXPECT_EQ(e.status, "failed");
  EXPECT_EQ(e.reason, "frames_dir_failed");
  // The requested count is reported even though extraction never began, so a reader can tell four
  // wanted frames from none wanted.
  EXPECT_EQ(e.requested_frame_count, 4u);
  ASSERT_EQ(e.warnings.size(), 1u);
  EXPECT_TRUE(e.warnings[0].starts_with("复审帧目录创建失败：")) << e.warnings[0];
  EXPECT_EQ(e.duration_seconds, 3);
  EXPECT_EQ(r.agent_status, "needs_manual_export_review");
}

// The route separates the verdict from the ability to give one: 200 for passed or warning, 422
// when the export was examined and failed, 400 when it could not be examined.
TEST(ValidateRoute, StatusCodesAndBodies) {
  const auto& f = fixtures();
  TempDir dir;
  // Takes the request by value, so a case can send one and later derive another from it.
  auto answer = [](ExportValidationRequest r) { return run_sync(validate_route_response(std::move(r))); };

  auto good_req = real_tools_request(f.good);
  good_req.review_frame_count = 1;
  auto [ok_status, ok_body] = answer(good_req);
  EXPECT_EQ(ok_status, 200);
  EXPECT_EQ(ok_body["ok"], true);
  EXPECT_EQ(ok_body["status"], "passed");
  EXPECT_EQ(ok_body["agentNextAction"], "review_export_frames");
  // The keys come out in alphabetical order, from "agentNextAction" to "volume", which makes the
  // serialized body predictable. The error body follows the same rule and therefore starts with
  // "error".
  EXPECT_EQ(ok_body.begin().key(), "agentNextAction");
  EXPECT_EQ((--ok_body.end()).key(), "volume");

  auto quiet_req = good_req;
  quiet_req.warn_mean_volume_db = -10;  // the sine's mean is below this: a warning only
  auto [warn_status, warn_body] = answer(quiet_req);
  EXPECT_EQ(warn_status, 200);
  EXPECT_EQ(warn_body["status"], "warning");

  auto no_audio_req = real_tools_request(f.no_audio);
  no_audio_req.review_frame_count = 1;
  auto [fail_status, fail_body] = answer(no_audio_req);
  EXPECT_EQ(fail_status, 422);
  EXPECT_EQ(fail_body["status"], "failed");
  EXPECT_EQ(fail_body["agentNextAction"], "fix_export");
  EXPECT_EQ(fail_body["validation"]["blockingIssues"][0]["code"], "missing_audio");

  auto [missing_status, missing_body] = answer(real_tools_request(dir / "nope.mp4"));
  EXPECT_EQ(missing_status, 400);
  const json want = {{"error", "导出文件不存在: " + (dir / "nope.mp4").string() + " (No such file or directory)"},
                     {"ok", false},
                     {"status", "failed"}};
  EXPECT_EQ(missing_body, want);
  EXPECT_TRUE(missing_body.dump().starts_with("{\"error\":"));
}

}  // namespace
}  // namespace zentu::exporting
