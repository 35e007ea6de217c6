/*
 * Tests the stages of an export validation that come before any measuring: reading the request,
 * turning it into a plan, and finding the media tools. A request arrives as a JSON value or as
 * text and is read into a struct of mostly optional fields, where unset stays distinct from given.
 * normalize_plan then checks the paths, fills in defaults and applies limits, or returns the
 * message shown to the user. Tool lookup is tested with small scripts and temporary environment
 * settings, so no real media tool is needed. Refusals are compared word for word, so a change of
 * wording shows up here.
 */
#include <algorithm>
#include <tuple>
#include <vector>
#include <gtest/gtest.h>

#include "export/validation.h"
#include "test_helpers.h"

namespace zentu::exporting {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_script;

// Keeps the tool search quick and predictable: tools given explicitly unless a test says otherwise.
ExportValidationRequest request_for(const fs::path& file) {
  ExportValidationRequest r;
  r.file = file.string();
  // This program exits with 0 whatever its arguments, so naming it keeps the plan tests
  // independent of an installed ffmpeg.
  r.ffmpeg = "/bin/true";
  r.ffprobe = "/bin/true";
  return r;
}

// The object form goes by name and ignores names it does not know; the array form goes by position
// and must hold all 23 elements.
TEST(ValidationRequestRead, ObjectAndArrayFormsAgree) {
  auto from_object = read_validation_request(json{{"file", "/x.mp4"}, {"unknownThing", {1, 2}}});
  ASSERT_TRUE(from_object.has_value()) << from_object.error();
  json array = json::array({"/x.mp4"});
  // One path and 22 nulls make 23 elements. A null in an optional position leaves that field
  // unset.
  for (int i = 1; i < 23; ++i) array.push_back(nullptr);
  auto from_array = read_validation_request(array);
  ASSERT_TRUE(from_array.has_value()) << from_array.error();
  EXPECT_EQ(from_array->file, "/x.mp4");
  EXPECT_FALSE(from_array->timeout_ms.has_value());
  EXPECT_FALSE(from_array->report.has_value());

  // Positions follow the order of the request's fields: 4 is the timeout, 12 the lowest mean
  // volume, 21 the review frames folder. Moving or inserting a field shifts them and breaks
  // callers that send arrays.
  array[4] = 7;
  array[12] = -40;
  array[21] = " frames ";
  auto positional = read_validation_request(array);
  ASSERT_TRUE(positional.has_value()) << positional.error();
  EXPECT_EQ(positional->timeout_ms, 7u);
  EXPECT_EQ(positional->min_mean_volume_db, -40.0);
  EXPECT_EQ(positional->review_frames_dir, " frames ");  // kept untrimmed
}

// The file is the one field these cases require, and a null there is a type error, not a missing
// field. Numbers are not converted from strings, and a timeout must be a non-negative whole
// number, so -5 and 1.5 are refused with different texts.
TEST(ValidationRequestRead, RefusalsFromAValue) {
  struct Case {
    json value;
    std::string want;
  };
  json short_array = json::array({"/x.mp4"});
  // One path and 21 nulls give 22 elements, one too few; the copy below gets two more and ends at
  // 24, one too many. Both sides of the exact length are covered.
  for (int i = 1; i < 22; ++i) short_array.push_back(nullptr);
  json long_array = short_array;
  long_array.push_back(nullptr);
  long_array.push_back(nullptr);
  const Case cases[] = {
      {json::object(), "missing field `file`"},
      {json{{"report", "r.md"}}, "missing field `file`"},
      {json{{"file", nullptr}}, "invalid type: null, expected a string"},
      {json{{"file", 3}}, "invalid type: integer `3`, expected a string"},
      {json{{"file", "a"}, {"timeoutMs", -5}}, "invalid value: integer `-5`, expected u64"},
      {json{{"file", "a"}, {"timeoutMs", 1.5}}, "invalid type: floating point `1.5`, expected u64"},
      {json{{"file", "a"}, {"timeoutMs", "10"}}, "invalid type: string \"10\", expected u64"},
      {json{{"file", "a"}, {"requireVideo", "yes"}}, "invalid type: string \"yes\", expected a boolean"},
      {json{{"file", "a"}, {"minMeanVolumeDb", "-40"}}, "invalid type: string \"-40\", expected f64"},
      {short_array, "invalid length 22, expected struct ExportValidationRequest with 23 elements"},
      {long_array, "invalid length 24, expected struct ExportValidationRequest with 23 elements"},
      {json("a.mp4"), "invalid type: string \"a.mp4\", expected struct ExportValidationRequest"},
      {json(nullptr), "invalid type: null, expected struct ExportValidationRequest"},
  };
  for (const auto& c : cases) {
    auto r = read_validation_request(c.value);
    ASSERT_FALSE(r.has_value()) << c.value.dump();
    EXPECT_EQ(r.error(), c.want) << c.value.dump();
  }
}

// The timeline's stills come by name, as the page names them with an export.
TEST(ValidationRequestRead, StillSpans) {
  // The second span starts and ends at 4: a span of zero length is accepted, and just an end
  // before its start is refused.
  auto read = read_validation_request(
      json::parse(R"({"file":"a","stillSpans":[{"startSeconds":0,"endSeconds":2.5},{"startSeconds":4,"endSeconds":4}]})"));
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(read->still_spans->size(), 2u);
  EXPECT_EQ((*read->still_spans)[0].end_seconds, 2.5);
  // An explicit null means the same as leaving the list out, whereas an empty list would count as
  // given.
  EXPECT_FALSE(read_validation_request(json{{"file", "a"}, {"stillSpans", nullptr}})->still_spans.has_value());
  // The prefix is a JSON pointer to the innermost value at fault: a missing member is reported at
  // its span, /stillSpans/0, and a member of the wrong type at the member itself,
  // /stillSpans/0/startSeconds. A repeated name has no pointer.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"file":"a","stillSpans":{"startSeconds":0}})", "(/stillSpans) invalid type: map, expected a list of {startSeconds, endSeconds}"},
      {R"({"file":"a","stillSpans":[{"startSeconds":0}]})", "(/stillSpans/0) missing field `endSeconds`"},
      {R"({"file":"a","stillSpans":[{"startSeconds":"0","endSeconds":1}]})",
       "(/stillSpans/0/startSeconds) invalid type: string \"0\", expected a finite number of seconds"},
      {R"({"file":"a","stillSpans":[{"startSeconds":3,"endSeconds":1}]})", "(/stillSpans/0) invalid value: endSeconds before startSeconds"},
      {R"({"file":"a","stillSpans":[],"stillSpans":[]})", "duplicate field `stillSpans`"},
  };
  for (const auto& [text, want] : refused) {
    auto r = parse_validation_request_text(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error(), want) << text;
  }
  // At most as many spans as the method table's bound: each is matched against every frozen stretch.
  const json span = {{"startSeconds", 0}, {"endSeconds", 1}};
  json spans = json::array();
  // Exactly 10000 spans must pass, and one more must fail with the count in the message, so the
  // bound is tested from both sides.
  for (int i = 0; i < 10000; ++i) spans.push_back(span);
  EXPECT_TRUE(read_validation_request(json{{"file", "a"}, {"stillSpans", spans}}).has_value());
  spans.push_back(span);
  auto past = read_validation_request(json{{"file", "a"}, {"stillSpans", spans}});
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error(), "stillSpans must hold at most 10000 items (got 10001)");
}

// The JSON parser stores -40 as an integer and -40.0 as a floating-point number. Both must reach
// the same double, because clients differ in how they write whole numbers.
TEST(ValidationRequestRead, IntegerAndFloatMeanTheSameForNumbers) {
  auto a = read_validation_request(json::parse(R"({"file":"a","minMeanVolumeDb":-40})"));
  auto b = read_validation_request(json::parse(R"({"file":"a","minMeanVolumeDb":-40.0})"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->min_mean_volume_db, b->min_mean_volume_db);
}

// Reading from text adds the member's pointer to type errors, which the value form above reports
// without one. It can also see a repeated name, since a parsed object holds just one value for
// each. The repeat is refused even when the first value was null, so the reader must remember that
// a name occurred, not merely whether its field is set.
TEST(ValidationRequestRead, TextReaderNamesTheMemberAndRefusesDuplicates) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {R"({"file":"a","timeoutMs":-1})", "(/timeoutMs) invalid value: integer `-1`, expected u64"},
      {R"({"file":"a","strictDuration":1})", "(/strictDuration) invalid type: integer `1`, expected a boolean"},
      {R"({"file":null,"file":"a"})", "duplicate field `file`"},
      {R"({"file":"a","report":null,"report":"r.md"})", "duplicate field `report`"},
      {R"({"report":"r.md"})", "missing field `file`"},
      {R"(["a",null])", "invalid length 2, expected struct ExportValidationRequest with 23 elements"},
  };
  for (const auto& c : cases) {
    auto r = parse_validation_request_text(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.want) << c.text;
  }
  // Nested objects may repeat names freely; unknown duplicates are ignored too.
  auto ok = parse_validation_request_text(R"({"file":"a","x":{"file":1},"x":2})");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->file, "a");
}

TEST(ValidationRequestRead, TypedDecodingThrowsWithThePath) {
  // The HTTP server decodes bodies with nlohmann's get<T>() and answers 422 with the text.
  const json body = json::parse(R"({"file":"a","reviewFrameCount":2.5})");
  try {
    (void)body.get<ExportValidationRequest>();
    FAIL() << "no exception";
  } catch (const json::exception& e) {
    // The text is searched rather than compared as a whole, leaving room for anything else the
    // exception puts around it.
    EXPECT_NE(std::string(e.what()).find("(/reviewFrameCount) invalid type"), std::string::npos) << e.what();
  }
}

// Characters other than ASCII letters, digits, dot, underscore and dash become dashes, then dashes
// at the ends are trimmed, and an empty result becomes "export". The cut to 80 characters comes
// after the trimming: 79 x's and " y" turn into 79 x's and "-y", 81 characters, and the cut leaves
// a final dash in place.
TEST(ValidationSanitizeFileName, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"Trip to Paris.final", "Trip-to-Paris.final"},
      {"我的 视频（终版）", "export"},
      {"--a b--", "a-b"},
      {"", "export"},
      {"é", "export"},
      {"a_b.c-1", "a_b.c-1"},
      {std::string(79, 'x') + " y", std::string(79, 'x') + "-"},
      {std::string(100, 'z'), std::string(80, 'z')},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitize_file_name(in), want) << in;
}

TEST(ValidationNormalizePlan, FileErrors) {
  TempDir dir;
  auto blank = request_for("   ");
  EXPECT_EQ(normalize_plan(blank).error(), "缺少导出文件路径");
  // The three bytes are the UTF-8 form of U+3000, the ideographic space, so blankness is not
  // judged by ASCII whitespace alone.
  blank.file = "\xE3\x80\x80\t";
  EXPECT_EQ(normalize_plan(blank).error(), "缺少导出文件路径");

  auto missing = request_for(dir / "nope.mp4");
  EXPECT_EQ(normalize_plan(missing).error(),
            "导出文件不存在: " + (dir / "nope.mp4").string() + " (No such file or directory)");

  // A relative file is refused, even one the app's working folder holds.
  testing_support::write_file(dir / "here.mp4", "x");
  // The working folder belongs to the whole process. It is put back before the first assertion,
  // because a failing ASSERT leaves the test at once and would strand later tests in a temporary
  // folder.
  const auto previous = fs::current_path();
  fs::current_path(dir.path());
  auto relative = request_for("here.mp4");
  auto relative_plan = normalize_plan(relative);
  fs::current_path(previous);
  ASSERT_FALSE(relative_plan.has_value());
  EXPECT_EQ(relative_plan.error(), "导出文件路径必须是绝对路径: here.mp4");

  fs::create_directories(dir / "folder");
  // The trailing dot is gone from the expected message: the path is made canonical before it is
  // found to be a folder.
  auto folder = request_for(dir / "folder" / ".");
  EXPECT_EQ(normalize_plan(folder).error(),
            "导出文件不能是目录: " + fs::canonical(dir / "folder").string());
}

TEST(ValidationNormalizePlan, DefaultsAndLimits) {
  TempDir dir;
  testing_support::write_file(dir / "a.mp4", "12345");
  auto plan = normalize_plan(request_for(dir / "a.mp4"));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  // The plan holds the canonical path, so the expected one is made canonical too; a temporary
  // folder may itself be reached through a symbolic link.
  EXPECT_EQ(plan->file, fs::canonical(dir / "a.mp4"));
  EXPECT_EQ(plan->file_size_bytes, 5u);
  EXPECT_EQ(plan->timeout_ms, 300000u);
  EXPECT_EQ(plan->review_frame_count, 4u);
  EXPECT_EQ(plan->review_frame_width, 360u);
  EXPECT_TRUE(plan->require_video && plan->require_audio && plan->check_silence && plan->extract_review_frames);
  EXPECT_FALSE(plan->strict_duration || plan->include_review_frame_data_urls);
  EXPECT_EQ(plan->duration_tolerance_seconds, 1.5);
  EXPECT_EQ(plan->min_duration_seconds, 0.5);
  EXPECT_EQ(plan->min_mean_volume_db, -55);
  EXPECT_EQ(plan->min_peak_volume_db, -45);
  EXPECT_EQ(plan->warn_mean_volume_db, -32);
  EXPECT_EQ(plan->max_peak_volume_db, -0.5);
  EXPECT_EQ(plan->max_silent_coverage_ratio, 0.98);
  EXPECT_EQ(plan->warn_silent_coverage_ratio, 0.75);
  EXPECT_FALSE(plan->report.has_value());
  EXPECT_FALSE(plan->expected_duration_seconds.has_value());

  struct Limits {
    std::uint64_t timeout, count, width;
    std::uint64_t want_timeout, want_count, want_width;
  };
  // Timeout, frame count and width each have a lower limit, which the first row hits: 0, 0 and 10
  // become 1, 1 and 64. In the second row the count 9 is cut to 8 while the width 4000 passes
  // unchanged. The third row lies within the limits and stays as it is.
  for (const auto& c : {Limits{0, 0, 10, 1, 1, 64}, Limits{5, 9, 4000, 5, 8, 4000},
                        Limits{1000, 5, 64, 1000, 5, 64}}) {
    auto r = request_for(dir / "a.mp4");
    r.timeout_ms = c.timeout;
    r.review_frame_count = c.count;
    r.review_frame_width = c.width;
    auto p = normalize_plan(r);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->timeout_ms, c.want_timeout);
    EXPECT_EQ(p->review_frame_count, c.want_count);
    EXPECT_EQ(p->review_frame_width, c.want_width);
  }

  // Thresholds are taken as given, non-finite ones fall back; a non-finite expectation is none.
  auto r = request_for(dir / "a.mp4");
  r.min_mean_volume_db = -70;
  r.warn_mean_volume_db = -80;  // below its blocking level: kept
  r.max_peak_volume_db = std::numeric_limits<double>::infinity();
  r.expected_duration_seconds = std::numeric_limits<double>::quiet_NaN();
  // Negative but finite, so it is kept: a threshold falls back to its default just when it is not
  // a finite number.
  r.duration_tolerance_seconds = -1;
  auto p = normalize_plan(r);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->min_mean_volume_db, -70);
  EXPECT_EQ(p->warn_mean_volume_db, -80);
  EXPECT_EQ(p->max_peak_volume_db, -0.5);
  EXPECT_EQ(p->duration_tolerance_seconds, -1);
  EXPECT_FALSE(p->expected_duration_seconds.has_value());
}

// A folder named by the caller wins; a blank one counts as not named. Without it the frames go
// beside the report, or beside the video when there is no report. The folder's name is then the
// video's name without its last extension, sanitized, plus "-review-frames": "Trip to
// Paris.final.mp4" gives "Trip-to-Paris.final-review-frames".
TEST(ValidationNormalizePlan, ReviewFramesFolder) {
  TempDir dir;
  testing_support::write_file(dir / "a.mp4", "x");
  testing_support::write_file(dir / "Trip to Paris.final.mp4", "x");
  testing_support::write_file(dir / "我的 视频（终版）.mp4", "x");
  // Expected folders are built from the canonical path, because the plan derives its own from the
  // canonical file.
  const fs::path canon = fs::canonical(dir.path());
  struct Case {
    std::string file;
    std::optional<std::string> report;
    std::optional<std::string> frames_dir;
    fs::path want;
  };
  // Folders still to be made, under the test's own folder (what is written there must be writable).
  const std::string out = (canon / "out").string();
  const Case cases[] = {
      {"a.mp4", std::nullopt, std::nullopt, canon / "a-review-frames"},
      {"a.mp4", out + "/r.md", std::nullopt, canon / "out" / "a-review-frames"},
      {"a.mp4", out + "/abs/r.md", "  ", canon / "out" / "abs" / "a-review-frames"},
      {"a.mp4", out + "/abs/r.md", out + "/frames/here", canon / "out" / "frames" / "here"},
      {"Trip to Paris.final.mp4", std::nullopt, std::nullopt, canon / "Trip-to-Paris.final-review-frames"},
      {"我的 视频（终版）.mp4", std::nullopt, std::nullopt, canon / "export-review-frames"},
  };
  for (const auto& c : cases) {
    auto r = request_for(dir / c.file);
    r.report = c.report;
    r.review_frames_dir = c.frames_dir;
    auto p = normalize_plan(r);
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_EQ(p->review_frames_dir, c.want) << c.file << " " << c.report.value_or("-");
    // The report path is passed on exactly as given, even though the folder derived from it is
    // not.
    EXPECT_EQ(p->report, c.report);
  }
  // Relative outputs are refused rather than resolved against the app's working folder.
  using Row = std::tuple<std::optional<std::string>, std::optional<std::string>, std::string>;
  // A value starting with a dash is refused for the same reason as any other relative path, so it
  // does not get as far as a tool's command line.
  const Row refused[] = {{"out/r.md", std::nullopt, "验收报告路径必须是绝对路径: out/r.md"},
                         {std::nullopt, "-filter_complex", "复审帧目录必须是绝对路径: -filter_complex"}};
  for (const auto& [report, frames, error] : refused) {
    auto r = request_for(dir / "a.mp4");
    r.report = report;
    r.review_frames_dir = frames;
    auto p = normalize_plan(r);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error(), error);
  }
}

// What the validation would write (its report, the frames' folder the caller named) is refused
// before any tool runs when it cannot be written, naming the path; nothing is made meanwhile.
TEST(ValidationNormalizePlan, UnwritableOutputsAreRefusedFirst) {
  TempDir dir;
  testing_support::write_file(dir / "a.mp4", "x");
  testing_support::write_file(dir / "file", "x");
  // A regular file stands where a parent folder would be needed, which makes the path unwritable
  // without touching any permissions.
  const std::string under_file = (dir / "file" / "r.md").string();
  using Row = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<bool>, std::string>;
  // An empty error means the plan is accepted. An empty report path is an error, unlike a blank
  // frames folder, which counts as not named. The last row names folders that do not exist yet:
  // they are accepted, and the check at the end shows that they were not created on the way.
  const Row rows[] = {
      {under_file, std::nullopt, std::nullopt, "验收报告路径无法写入 " + under_file + "：Not a directory"},
      {"/proc/self/r.md", std::nullopt, std::nullopt, "验收报告路径无法写入 /proc/self/r.md：Operation not permitted"},
      {dir.path().string(), std::nullopt, std::nullopt, "验收报告路径无法写入 " + dir.path().string() + "：Is a directory"},
      {"", std::nullopt, std::nullopt, "验收报告路径无法写入 ：No such file or directory"},
      {std::nullopt, (dir / "file" / "frames").string(), std::nullopt, "复审帧目录无法写入 " + (dir / "file" / "frames").string() + "：Not a directory"},
      {std::nullopt, "/proc/self/frames", std::nullopt, "复审帧目录无法写入 /proc/self/frames：Operation not permitted"},
      // Frames not asked for are not written: their folder is not looked at.
      {std::nullopt, "/proc/self/frames", false, ""},
      {(dir / "new" / "deeper" / "r.md").string(), (dir / "new" / "frames").string(), std::nullopt, ""},
  };
  for (const auto& [report, frames, extract, error] : rows) {
    auto r = request_for(dir / "a.mp4");
    r.report = report;
    r.review_frames_dir = frames;
    r.extract_review_frames = extract;
    auto p = normalize_plan(r);
    EXPECT_EQ(p ? std::string() : p.error(), error) << report.value_or("-") << " " << frames.value_or("-");
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.mp4", "file"})) << "the checks made nothing";
}

// The search goes from an explicit path to the environment variable, the resource folder, the PATH
// and finally the development path. The first source that yields a tool ends it, so each block
// below removes the earlier sources to reach a later one.
TEST(ValidationResolveTool, Order) {
  TempDir dir;
  const auto good = write_script(dir / "res" / "bin" / "ffmpeg", "exit 0");
  write_script(dir / "badres" / "bin" / "ffmpeg", "exit 1");
  const auto on_path = write_script(dir / "path" / "zentu-fake-tool", "exit 0");
  const char* dev = "/dev/path/ffmpeg";

  {
    ScopedEnv env("ZENTU_FFMPEG", "/from/env");
    ScopedEnv res("ZENTU_RESOURCE_DIR", (dir / "res").string());
    // Neither this path nor /from/env exists, yet both come back unchanged: what the user names is
    // taken without a trial run, so a wrong setting is not silently replaced by another tool.
    EXPECT_EQ(resolve_tool("/not/tested", "ZENTU_FFMPEG", "ffmpeg", dev), "/not/tested");
    EXPECT_EQ(resolve_tool(std::nullopt, "ZENTU_FFMPEG", "ffmpeg", dev), "/from/env");
    // A blank path counts as not given, and the search moves on to the variable.
    EXPECT_EQ(resolve_tool(" \t", "ZENTU_FFMPEG", "ffmpeg", dev), "/from/env");
  }
  {
    ScopedEnv env("ZENTU_FFMPEG", "   ");  // blank counts as unset
    ScopedEnv res("ZENTU_RESOURCE_DIR", (dir / "res").string());
    // A tool from the resource folder is returned with its full path.
    EXPECT_EQ(resolve_tool(std::nullopt, "ZENTU_FFMPEG", "ffmpeg", dev), good.string());
  }
  {
    ScopedEnv env("ZENTU_FFMPEG", std::nullopt);
    ScopedEnv res("ZENTU_RESOURCE_DIR", (dir / "badres").string());  // exits 1: not usable
    ScopedEnv path("PATH", (dir / "path").string() + ":/usr/bin:/bin");
    // A tool found through the PATH is returned by its bare name, leaving the lookup to whoever
    // starts it. The development path is the last resort and is returned even though it does not
    // exist here.
    EXPECT_EQ(resolve_tool(std::nullopt, "ZENTU_FFMPEG", "zentu-fake-tool", dev), "zentu-fake-tool");
    EXPECT_EQ(resolve_tool(std::nullopt, "ZENTU_FFMPEG", "zentu-absent-tool", dev), dev);
  }
  (void)on_path;
}

TEST(ValidationMediaToolWorks, Cases) {
  TempDir dir;
  // The script exits with 9 unless its first argument is -version, so success also shows how a
  // tool is probed.
  EXPECT_TRUE(media_tool_works(write_script(dir / "ok", "[ \"$1\" = -version ] || exit 9").string()));
  EXPECT_FALSE(media_tool_works(write_script(dir / "fails", "exit 1").string()));
  // The shell kills itself, so the process ends by a signal and has no exit code; that must not be
  // read as success.
  EXPECT_FALSE(media_tool_works(write_script(dir / "killed", "kill -9 $$").string()));
  EXPECT_FALSE(media_tool_works((dir / "absent").string()));
  EXPECT_FALSE(media_tool_works("zentu-absent-tool"));
  // A hanging probe no longer blocks the search for good.
  const auto start = std::chrono::steady_clock::now();
  // With exec the shell is replaced by sleep, so the process started is the one that hangs and
  // stopping it leaves no child behind. The limit is 100 ms instead of the default.
  EXPECT_FALSE(media_tool_works(write_script(dir / "hangs", "exec sleep 30").string(),
                                std::chrono::milliseconds(100)));
  // The bound is far above 100 ms so that a slow machine does not fail the test, and still below
  // the 30 s the script would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // not the probe's 30 s
}

}  // namespace
}  // namespace zentu::exporting
