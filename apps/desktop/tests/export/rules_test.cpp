/*
 * Tests how measurements of an exported file become findings, advice for an agent, a Markdown
 * report and JSON. Each rule test starts from inputs describing a healthy file, changes a few of
 * them and passes them through judge, which calls build_validation without running any tool. The
 * validation then feeds build_export_validation_agent_guidance, and sample_result joins both into
 * the result that the report and JSON tests print. Codes, their order and the message texts are
 * compared exactly. The number formatting behind those texts is checked at the end.
 */
#include <gtest/gtest.h>

#include "export/validation.h"
#include "issue_codes.h"

namespace zentu::exporting {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A finding of the rules: the inputs that matter and the outcome expected.
struct Inputs {
  bool video = true;
  bool audio = true;
  // More than three decimals on purpose, so that rounding to milliseconds shows: the validation
  // reports 12.346.
  std::optional<double> duration = 12.3456;
  // A mean of -20 dB lies above the warning level of -32, and a peak of -1 dB lies between -45 and
  // -0.5, so neither gives a finding.
  std::optional<VolumeDetection> volume = VolumeDetection{true, std::nullopt, 0, -20, -1, ""};
  // One tenth silent, well below the 0.75 at which a warning starts.
  std::optional<SilenceDetection> silence = SilenceDetection{true, std::nullopt, 0, 1, 1.2, 0.1, 0.9, ""};
  std::uint64_t frames = 4;
  // The plan is not made by normalize_plan, so the thresholds in these tests are the struct's own
  // default values.
  ExportValidationPlan plan{};
};

// Builds matching evidence: with no frames the status and the next action change as well. The
// requested count stays at 4, so fewer frames can be told from fewer wanted.
ExportReviewEvidence evidence_with(std::uint64_t frames) {
  ExportReviewEvidence e;
  e.status = frames ? "ready" : "failed";
  e.frame_count = frames;
  e.requested_frame_count = 4;
  // Indexes start at 1 and frames lie 0.8 s apart, so the second is at 1.6 s in /f2.jpg; the
  // report test relies on these values.
  for (std::uint64_t i = 1; i <= frames; ++i) e.frames.push_back({i, 0.8 * static_cast<double>(i), "/f" + std::to_string(i) + ".jpg", std::nullopt});
  e.next_action = frames ? "review_export_frames" : "rerun_export_validation_or_manual_review";
  return e;
}

ExportValidation judge(const Inputs& in) {
  std::optional<StreamSummary> video, audio;
  if (in.video) video = StreamSummary{};
  if (in.audio) audio = StreamSummary{};
  // The probe lists two empty streams whatever the flags say. The stream count comes from this
  // list, while the presence of video and audio comes from the two summaries.
  return build_validation(in.plan, ordered_json::parse(R"({"streams":[{},{}]})"), in.duration, video, audio,
                          in.volume, in.silence, evidence_with(in.frames));
}

// Returns a pointer into the given list, or null when the code is absent. It stays valid only
// while the list lives and is not changed.
const ValidationIssue* find(const std::vector<ValidationIssue>& list, const std::string& code) {
  for (const auto& i : list) {
    if (i.code == code) return &i;
  }
  return nullptr;
}

TEST(ValidationRules, HealthyFileHasNoIssues) {
  Inputs in;
  auto v = judge(in);
  EXPECT_TRUE(v.blocking_issues.empty());
  EXPECT_TRUE(v.warnings.empty());
  EXPECT_EQ(v.export_review_next_action, "review_export_frames");
  EXPECT_EQ(v.duration_seconds, 12.346);
  EXPECT_EQ(v.stream_count, 2u);
  EXPECT_EQ(v.review_frame_count, 4u);
  EXPECT_EQ(v.review_evidence_status, "ready");
  EXPECT_EQ(v.mean_volume_db, -20);
  EXPECT_EQ(v.audible_coverage_ratio, 0.9);
  auto g = build_export_validation_agent_guidance(v, evidence_with(4));
  EXPECT_EQ(g.agent_status, "needs_export_review");
  EXPECT_EQ(g.agent_next_action, "review_export_frames");
  EXPECT_EQ(g.agent_next_step,
            "读取 reviewEvidence.frames 的 4 张真实导出帧复看画面、字幕、黑屏和节奏；远程代理无法读取本机路径时，用 "
            "includeReviewFrameDataUrls=true 重跑 export_validate。");
}

// Each row names the codes expected among the blocking issues and the warnings, in order; an empty
// text means none. A level blocks or warns as soon as it is reached: a mean of -55 blocks, -32
// warns and -31.9 passes. One measure gives at most one finding, so a blocking mean does not also
// warn.
TEST(ValidationRules, RuleTable) {
  struct Case {
    std::string name;
    std::function<void(Inputs&)> setup;
    std::string blocking;
    std::string warnings;
  };
  auto vol = [](std::optional<double> mean, std::optional<double> peak) {
    return VolumeDetection{true, std::nullopt, 0, mean, peak, ""};
  };
  // The audible share is the rest of the silent one, so 0.98 silent goes with 0.02 audible.
  auto share = [](double s) { return SilenceDetection{true, std::nullopt, 0, 1, 1, s, 1 - s, ""}; };
  // A file of 0.4 s with 10 s expected is reported just as too short. Otherwise the difference
  // must exceed the tolerance of 1.5 s: 10 against 12 does, 10 against 11.5 equals it and passes.
  // When a volume or silence run failed, its numbers are not judged: the failed volume row carries
  // -90 dB and still yields nothing but volume_check_failed.
  const Case cases[] = {
      {"no video", [](Inputs& i) { i.video = false; }, "missing_video", ""},
      {"no video, not required", [](Inputs& i) { i.video = false; i.plan.require_video = false; }, "", ""},
      {"no audio", [](Inputs& i) { i.audio = false; }, "missing_audio", ""},
      {"no audio, measurements ignored", [&](Inputs& i) { i.audio = false; i.volume = vol(-90, -90); }, "missing_audio", ""},
      {"no audio, not required", [](Inputs& i) { i.audio = false; i.plan.require_audio = false; }, "", ""},
      {"no duration", [](Inputs& i) { i.duration.reset(); i.silence->silent_coverage_ratio.reset(); }, "missing_duration", ""},
      {"too short beats mismatch", [](Inputs& i) { i.duration = 0.4; i.plan.expected_duration_seconds = 10; }, "duration_too_short", ""},
      {"mismatch warns", [](Inputs& i) { i.duration = 10; i.plan.expected_duration_seconds = 12; }, "", "duration_mismatch"},
      {"mismatch strict", [](Inputs& i) { i.duration = 10; i.plan.expected_duration_seconds = 12; i.plan.strict_duration = true; }, "duration_mismatch", ""},
      {"difference equal to tolerance", [](Inputs& i) { i.duration = 10; i.plan.expected_duration_seconds = 11.5; }, "", ""},
      {"volume run failed", [](Inputs& i) { i.volume = VolumeDetection{false, "音量验收失败: timed out after 5ms", std::nullopt, -90, -90, ""}; }, "volume_check_failed", ""},
      {"mean absent", [&](Inputs& i) { i.volume = vol(std::nullopt, -1); }, "missing_mean_volume", ""},
      {"mean at blocking level", [&](Inputs& i) { i.volume = vol(-55, -1); }, "mean_volume_too_low", ""},
      {"mean at warning level", [&](Inputs& i) { i.volume = vol(-32, -1); }, "", "mean_volume_low"},
      {"mean just above", [&](Inputs& i) { i.volume = vol(-31.9, -1); }, "", ""},
      {"peak absent", [&](Inputs& i) { i.volume = vol(-20, std::nullopt); }, "missing_peak_volume", ""},
      {"peak low and mean low: mean first", [&](Inputs& i) { i.volume = vol(-60, -45); }, "mean_volume_too_low,peak_volume_too_low", ""},
      {"peak hot", [&](Inputs& i) { i.volume = vol(-20, -0.5); }, "", "peak_volume_too_hot"},
      {"silence run failed", [](Inputs& i) { i.silence = SilenceDetection{false, std::nullopt, std::nullopt, 0, 0, 1.0, 0.0, ""}; }, "", "silence_check_failed"},
      {"mostly silent", [&](Inputs& i) { i.silence = share(0.98); }, "mostly_silent", ""},
      {"high silence", [&](Inputs& i) { i.silence = share(0.75); }, "", "high_silence_coverage"},
      {"silence share unknown", [](Inputs& i) { i.silence->silent_coverage_ratio.reset(); }, "", ""},
      {"no frames", [](Inputs& i) { i.frames = 0; }, "", "review_frames_unavailable"},
      {"no frames, not wanted", [](Inputs& i) { i.frames = 0; i.plan.extract_review_frames = false; }, "", ""},
      {"no frames, no video", [](Inputs& i) { i.frames = 0; i.video = false; i.plan.require_video = false; }, "", ""},
  };
  for (const auto& c : cases) {
    // Fresh inputs for each row, so a change made by one setup cannot leak into the next.
    Inputs in;
    c.setup(in);
    auto v = judge(in);
    EXPECT_EQ(issue_codes(v.blocking_issues), c.blocking) << c.name;
    EXPECT_EQ(issue_codes(v.warnings), c.warnings) << c.name;
  }
}

// Measured seconds have three decimals and shares one, while limits and decibels use the shortest
// form: 0.400s stands beside 0.5s, and -60dB has no decimals. A failed run passes on its own error
// text; without one, a fixed text names the ffmpeg filter.
TEST(ValidationRules, MessageTexts) {
  struct Case {
    std::function<void(Inputs&)> setup;
    std::string code;
    std::string message;
  };
  const Case cases[] = {
      {[](Inputs& i) { i.video = false; }, "missing_video", "导出文件没有视频轨。"},
      {[](Inputs& i) { i.audio = false; }, "missing_audio", "导出文件没有音频轨，不能交付口播成片。"},
      {[](Inputs& i) { i.duration.reset(); }, "missing_duration", "无法读取导出文件时长。"},
      {[](Inputs& i) { i.duration = 0.4; }, "duration_too_short", "导出文件时长 0.400s，低于 0.5s。"},
      {[](Inputs& i) { i.duration = 10; i.plan.expected_duration_seconds = 12; }, "duration_mismatch",
       "导出时长 10.000s 与预期 12.000s 相差 2.000s。"},
      {[](Inputs& i) { i.volume = VolumeDetection{false, "音量验收失败: timed out after 5ms", std::nullopt, {}, {}, ""}; },
       "volume_check_failed", "无法完成音量验收：音量验收失败: timed out after 5ms"},
      {[](Inputs& i) { i.volume = VolumeDetection{false, std::nullopt, 1, {}, {}, ""}; }, "volume_check_failed",
       "无法完成音量验收：ffmpeg volumedetect 失败"},
      {[](Inputs& i) { i.volume->mean_volume_db.reset(); }, "missing_mean_volume", "无法读取平均音量，不能确认人声可听。"},
      {[](Inputs& i) { i.volume->mean_volume_db = -60; }, "mean_volume_too_low", "平均音量 -60dB，疑似无声或人声过小。"},
      {[](Inputs& i) { i.volume->mean_volume_db = -40.5; }, "mean_volume_low", "平均音量 -40.5dB，整体偏小，建议人工听检主口播。"},
      {[](Inputs& i) { i.volume->max_volume_db.reset(); }, "missing_peak_volume", "无法读取峰值音量，不能确认音轨有效。"},
      {[](Inputs& i) { i.volume->max_volume_db = -50; }, "peak_volume_too_low", "峰值音量 -50dB，疑似空音轨或全程静音。"},
      {[](Inputs& i) { i.volume->max_volume_db = -0.5; }, "peak_volume_too_hot", "峰值音量 -0.5dB，接近爆音，建议降低主轨或 BGM。"},
      {[](Inputs& i) { i.silence = SilenceDetection{false, "静音覆盖验收失败: x", std::nullopt, 0, 0, {}, {}, ""}; },
       "silence_check_failed", "无法完成静音覆盖检查：静音覆盖验收失败: x"},
      {[](Inputs& i) { i.silence = SilenceDetection{false, std::nullopt, 1, 0, 0, {}, {}, ""}; }, "silence_check_failed",
       "无法完成静音覆盖检查：ffmpeg silencedetect 失败"},
      {[](Inputs& i) { i.silence->silent_coverage_ratio = 0.98; }, "mostly_silent", "静音覆盖 98.0%，疑似无声导出。"},
      {[](Inputs& i) { i.silence->silent_coverage_ratio = 0.75; }, "high_silence_coverage",
       "静音覆盖 75.0%，请人工确认气口不是被剪成空白。"},
      {[](Inputs& i) { i.frames = 0; }, "review_frames_unavailable", "未能抽取导出成片复审帧，AI 无法直接复看真实导出画面。"},
  };
  for (const auto& c : cases) {
    Inputs in;
    c.setup(in);
    auto v = judge(in);
    // The code is looked for in both lists, since just the wording matters here; the table above
    // settles which list it belongs to.
    const ValidationIssue* issue = find(v.blocking_issues, c.code);
    if (!issue) issue = find(v.warnings, c.code);
    // ASSERT and not EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(issue, nullptr) << c.code;
    EXPECT_EQ(issue->message, c.message);
  }
}

// Blocking issues come first and lead to fix_export whatever else is there. Without them, usable
// frames lead to a review by the agent, and missing frames to a manual one; warnings then choose
// the status and text within each branch.
TEST(ValidationAgentGuidance, Table) {
  struct Case {
    std::function<void(Inputs&)> setup;
    std::string status, action, step;
  };
  // In the first row the missing video and the 0.2 s duration give two codes, listed in the order
  // the rules found them. In the third, a mean of -40 dB and the lack of frames give two warnings.
  // The fourth switches frame extraction off, so their absence is no warning and the status
  // without warnings applies.
  const Case cases[] = {
      {[](Inputs& i) { i.video = false; i.duration = 0.2; }, "export_failed_quality_gate", "fix_export",
       "导出成片未通过硬性验收，先修复 missing_video, duration_too_short，重新导出后再次调用 export_validate。"},
      {[](Inputs& i) { i.volume->max_volume_db = -0.5; }, "needs_export_review_with_warnings", "review_export_frames",
       "读取 reviewEvidence.frames 的 4 张真实导出帧复看画面、字幕、黑屏和节奏；远程代理无法读取本机路径时，用 "
       "includeReviewFrameDataUrls=true 重跑 export_validate。"},
      {[](Inputs& i) { i.frames = 0; i.volume->mean_volume_db = -40; }, "needs_manual_export_review", "manual_review",
       "导出没有阻塞问题，但存在 mean_volume_low, review_frames_unavailable，且 AI 没有足够复审帧可看；交给人工听看或重新抽帧。"},
      {[](Inputs& i) { i.frames = 0; i.plan.extract_review_frames = false; }, "needs_manual_export_review_without_frames",
       "manual_review", "导出没有阻塞问题，但 AI 没有复审帧可看；人工快速检查真实成片后再交付。"},
  };
  for (const auto& c : cases) {
    Inputs in;
    c.setup(in);
    auto v = judge(in);
    auto g = build_export_validation_agent_guidance(v, evidence_with(in.frames));
    EXPECT_EQ(g.agent_status, c.status);
    EXPECT_EQ(g.agent_next_action, c.action);
    EXPECT_EQ(g.agent_next_step, c.step);
  }
  // An empty blocking list with "fix_export" names the placeholder.
  ExportValidation odd;
  // The guidance follows this field, set by hand here, and does not work out the action from the
  // lists again.
  odd.export_review_next_action = "fix_export";
  EXPECT_EQ(build_export_validation_agent_guidance(odd, {}).agent_next_step,
            "导出成片未通过硬性验收，先修复 blocking_issues，重新导出后再次调用 export_validate。");
}

// A failing result for the report and JSON tests: no audio and 0.3 s of duration give two blocking
// issues, and the two frames bring no warning. Both measurements are removed, so the report has
// unknown values to print.
ExportValidationResult sample_result() {
  Inputs in;
  in.video = true;
  in.audio = false;
  in.volume.reset();
  in.silence.reset();
  in.duration = 0.3;
  in.frames = 2;
  ExportValidationResult r;
  r.validation = judge(in);
  r.validation.file_size_bytes = 1234;
  // judge returns the validation alone, so the overall outcome is set by hand and must agree with
  // the blocking issues above.
  r.ok = false;
  r.status = "failed";
  auto g = build_export_validation_agent_guidance(r.validation, evidence_with(2));
  r.agent_status = g.agent_status;
  r.agent_next_action = g.agent_next_action;
  r.agent_next_step = g.agent_next_step;
  r.file = "/v/a.mp4";
  r.duration_ms = 42;
  r.ffmpeg = "ffmpeg";
  r.ffprobe = "ffprobe";
  // streams stands before format, which is not alphabetical; the JSON test uses this to tell kept
  // order from sorted order.
  r.probe = ordered_json::parse(R"({"streams":[],"format":{"duration":"0.3"}})");
  r.review_evidence = evidence_with(2);
  return r;
}

// The whole report is compared, so blank lines, headings and the order of sections are fixed as
// well. Missing measurements read "unknown", and an empty list still prints one line instead of
// leaving its section bare.
TEST(ValidationReport, LinesForAFailedFile) {
  const std::string report = build_validation_report(sample_result());
  EXPECT_EQ(report,
            "# 墨维AI剪辑导出验收报告\n"
            "\n"
            "- 文件：/v/a.mp4\n"
            "- 状态：failed\n"
            "- 代理状态：export_failed_quality_gate\n"
            "- 代理下一步：fix_export\n"
            "- 代理执行说明：导出成片未通过硬性验收，先修复 missing_audio, duration_too_short，重新导出后再次调用 export_validate。\n"
            "- 视频轨：有\n"
            "- 音频轨：缺失\n"
            "- 时长：0.3s\n"
            "- 文件大小：1234 bytes\n"
            "- mean_volume：unknown dB\n"
            "- max_volume：unknown dB\n"
            "- 静音覆盖：unknown\n"
            "- 成片复审帧：2\n"
            "- 下一步：fix_export\n"
            "\n"
            "## 阻塞问题\n"
            "\n"
            "- [missing_audio] 导出文件没有音频轨，不能交付口播成片。\n"
            "- [duration_too_short] 导出文件时长 0.300s，低于 0.5s。\n"
            "\n"
            "## 警告\n"
            "\n"
            "- 无\n"
            "\n"
            "## 成片复审证据\n"
            "\n"
            "- 0.8s: /f1.jpg\n"
            "- 1.6s: /f2.jpg\n");
}

TEST(ValidationReport, MeasuredValuesAndEmptyLists) {
  auto r = sample_result();
  r.validation.duration_seconds.reset();
  r.validation.mean_volume_db = -20.5;
  r.validation.max_volume_db = -1;
  // A share is printed as a percentage with one decimal: 0.375 becomes 37.5%.
  r.validation.silent_coverage_ratio = 0.375;
  // The report prints the lists as it finds them, so clearing this one is enough to reach the
  // empty form; the status fields stay as they were.
  r.validation.blocking_issues.clear();
  r.review_evidence = evidence_with(0);
  const std::string report = build_validation_report(r);
  EXPECT_NE(report.find("- 时长：unknowns\n"), std::string::npos);
  EXPECT_NE(report.find("- mean_volume：-20.5 dB\n"), std::string::npos);
  EXPECT_NE(report.find("- max_volume：-1 dB\n"), std::string::npos);
  EXPECT_NE(report.find("- 静音覆盖：37.5%\n"), std::string::npos);
  EXPECT_NE(report.find("## 阻塞问题\n\n- 无\n"), std::string::npos);
  // The evidence is the last section, so its placeholder line must also end the text.
  EXPECT_TRUE(report.ends_with("\n- 无可用复审帧\n"));
}

// nlohmann's json keeps object keys sorted, while ordered_json keeps them as inserted. The same
// result is converted to both, so the declared order survives just in the ordered form, which the
// text output uses.
TEST(ValidationResultJson, ValueFormIsSortedAndTextFormKeepsDeclaredOrder) {
  auto r = sample_result();
  // The peak is left unset to show that an absent value drops its key and does not appear as null;
  // the absent error does the same.
  r.volume = VolumeDetection{true, std::nullopt, 0, -20, std::nullopt, "tail"};
  // A stream summary with no details becomes an empty object, which still differs from a missing
  // video stream.
  r.validation.video = StreamSummary{};
  const json value = r;
  std::vector<std::string> keys;
  for (const auto& [k, v] : value.items()) keys.push_back(k);
  // No silence measurement was set, so there is no key for it among these.
  EXPECT_EQ(keys, (std::vector<std::string>{"agentNextAction", "agentNextStep", "agentStatus", "durationMs", "ffmpeg",
                                            "ffprobe", "file", "ok", "probe", "reviewEvidence", "status", "validation",
                                            "volume"}));
  EXPECT_EQ(value["probe"].begin().key(), "format");  // sorted at every depth
  EXPECT_EQ(value["validation"]["video"], json::object());
  EXPECT_FALSE(value["volume"].contains("maxVolumeDb"));
  EXPECT_FALSE(value["volume"].contains("error"));

  const ordered_json text = r;
  std::vector<std::string> order;
  for (const auto& [k, v] : text.items()) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"ok", "status", "agentStatus", "agentNextAction", "agentNextStep", "file",
                                             "durationMs", "ffmpeg", "ffprobe", "validation", "probe", "volume",
                                             "reviewEvidence"}));
  EXPECT_EQ(text["probe"].begin().key(), "streams");  // ffprobe's own order kept
  const std::string pretty = validation_result_text(r);
  // The text is indented by two spaces and starts with the outcome, so a reader sees ok and status
  // first.
  EXPECT_TRUE(pretty.starts_with("{\n  \"ok\": false,\n  \"status\": \"failed\","));
  EXPECT_EQ(pretty.find("reportPath"), std::string::npos);

  std::vector<std::string> evidence_order;
  for (const auto& [k, v] : text["reviewEvidence"].items()) evidence_order.push_back(k);
  EXPECT_EQ(evidence_order, (std::vector<std::string>{"status", "frameCount", "requestedFrameCount", "frames",
                                                      "warnings", "nextAction"}));
}

TEST(ValidationNumberTexts, Forms) {
  EXPECT_EQ(shortest_number(-30), "-30");
  EXPECT_EQ(shortest_number(-20.5), "-20.5");
  EXPECT_EQ(shortest_number(0.5), "0.5");
  EXPECT_EQ(shortest_number(33.275), "33.275");
  EXPECT_EQ(shortest_number(1e21), "1000000000000000000000");
  EXPECT_EQ(shortest_number(1e-7), "0.0000001");
  EXPECT_EQ(fixed_number(0.4, 3), "0.400");
  EXPECT_EQ(fixed_number(97.5, 1), "97.5");
  EXPECT_EQ(round_ms(12.3456), 12.346);
  // Half a millisecond rounds away from zero on both sides, giving 0.001 and -0.001.
  EXPECT_EQ(round_ms(0.0005), 0.001);
  EXPECT_EQ(round_ms(-0.0005), -0.001);
}

}  // namespace
}  // namespace zentu::exporting
