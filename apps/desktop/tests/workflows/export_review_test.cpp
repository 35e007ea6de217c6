/*
 * Checks how an exported cut is reviewed in rounds, from single steps up to the whole loop. The
 * first tests feed plain JSON to the functions that build each round's path, validation request
 * and review arguments, and to those that shorten results and compose the training record. The
 * loop tests then run the coroutine in a temporary folder against a scripted page: the page's
 * export answer supplies the clip, the clip is validated, and the page's review answer decides
 * whether the loop approves, goes on or stops. Files on disk, the returned JSON and the recorded
 * page calls are compared afterwards. Tests that use relative paths change the working directory
 * of the whole process, so they must put it back.
 */
#include "workflows/export_review.h"

#include <gtest/gtest.h>

#include "blank_text_cases.h"

#include "test_support.h"

namespace zentu::workflows {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::run_sync;
using test::ScriptedPage;
using test::TempDir;

// ---- round inputs ----

TEST(ExportReviewRoundInputs, RoundOutputPaths) {
  // `allowed` is the round limit, and it alone decides between the two path forms: with 0 or 1 the
  // export goes to the output itself, with more it goes to a review-rounds folder beside it.
  // `round` is not checked against the limit, so round 12 of 5 still yields round-12.
  struct Case {
    const char* output;
    std::uint64_t round, allowed;
    const char* expected;
  };
  // The round number goes between the stem and the last extension, so clip.v2.webm becomes
  // clip.v2.round-1.webm. A name without an extension gets .mp4, and .hidden counts as such a name
  // because its leading dot starts the stem. A lone trailing dot counts as an extension and is
  // kept, so "final." gains no mp4. "/" and "" have no file name: they fall back to the stem
  // "final" in the current folder.
  for (const auto& c : std::vector<Case>{
           {"/tmp/cut/final.mp4", 1, 1, "/tmp/cut/final.mp4"},
           {"/tmp/cut/final.mp4", 1, 0, "/tmp/cut/final.mp4"},
           {"/tmp/cut/final.mp4", 1, 2, "/tmp/cut/review-rounds/final.round-1.mp4"},
           {"/tmp/cut/final.mp4", 2, 3, "/tmp/cut/review-rounds/final.round-2.mp4"},
           {"/tmp/cut/final", 1, 2, "/tmp/cut/review-rounds/final.round-1.mp4"},
           {"/tmp/cut/clip.v2.webm", 1, 2, "/tmp/cut/review-rounds/clip.v2.round-1.webm"},
           {"/tmp/cut/.hidden", 1, 2, "/tmp/cut/review-rounds/.hidden.round-1.mp4"},
           {"/", 1, 2, "./review-rounds/final.round-1.mp4"},
           {"", 1, 2, "./review-rounds/final.round-1.mp4"},
           {"/tmp/cut/final.", 1, 2, "/tmp/cut/review-rounds/final.round-1."},
           {"/tmp/cut/final.mp4", 12, 5, "/tmp/cut/review-rounds/final.round-12.mp4"},
       }) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(build_export_review_loop_iteration_output_path(c.output, c.round, c.allowed).string(), c.expected);
  }
}

TEST(ExportReviewRoundInputs, ValidationRequest) {
  // A missing, null or numeric `file`, and a result that is no object at all, end in the same
  // error value instead of a JSON exception.
  for (const json& result : {json::object(), json{{"file", nullptr}}, json{{"file", 3}}, json("x")}) {
    auto request = build_loop_export_validation_request(json::object(), result);
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error(), "导出结果缺少 file，无法执行 export_validate。");
  }
  auto bare = build_loop_export_validation_request(json::object(), {{"file", "/x/a.mp4"}});
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->file, "/x/a.mp4");
  // Frame data URLs are switched on without being asked for, because the review that follows is
  // handed the frames inside the validation result.
  EXPECT_EQ(bare->include_review_frame_data_urls, true);
  // The optionals are tested for being set, not for their value: a `require_audio` holding false
  // would fail here too. Unset fields leave the choice of defaults to the validation.
  EXPECT_FALSE(bare->timeout_ms || bare->require_audio || bare->review_frame_count || bare->max_silent_coverage_ratio);

  // The arguments mix three kinds: values that are passed on, a null that must count as not given,
  // and members the loop keeps from the request. `includeReviewFrameDataUrls` is false here to
  // show that the caller cannot turn the frame data off.
  json args = {{"timeoutMs", 9000},          {"requireAudio", false},   {"reviewFrameCount", 2},
               {"minMeanVolumeDb", nullptr}, {"maxSilentCoverageRatio", 0.1}, {"report", "/x/r.md"},
               {"includeReviewFrameDataUrls", false}};
  auto passed = build_loop_export_validation_request(args, {{"file", "/x/a.mp4"}});
  ASSERT_TRUE(passed.has_value());
  EXPECT_EQ(passed->timeout_ms, 9000u);
  EXPECT_EQ(passed->require_audio, false);
  EXPECT_EQ(passed->review_frame_count, 2u);
  EXPECT_FALSE(passed->min_mean_volume_db.has_value());
  EXPECT_FALSE(passed->max_silent_coverage_ratio.has_value());  // not passed through
  EXPECT_FALSE(passed->report.has_value());
  EXPECT_EQ(passed->include_review_frame_data_urls, true);

  // The stills the page named with its export go with the request.
  auto stills = build_loop_export_validation_request(
      json::object(), {{"file", "/x/a.mp4"}, {"stillSpans", {{{"startSeconds", 0}, {"endSeconds", 2}}}}});
  ASSERT_TRUE(stills.has_value()) << stills.error();
  // The braces above build an array holding one object, not an object, hence one span.
  ASSERT_EQ(stills->still_spans->size(), 1u);
  EXPECT_EQ((*stills->still_spans)[0].end_seconds, 2);

  // A number written as a string is refused and not converted, and the message quotes the
  // offending value so the caller can find it.
  auto wrong = build_loop_export_validation_request({{"timeoutMs", "600"}}, {{"file", "/x/a.mp4"}});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_TRUE(wrong.error().starts_with("export_validate 参数无效：")) << wrong.error();
  EXPECT_NE(wrong.error().find("600"), std::string::npos) << wrong.error();
}

TEST(ExportReviewRoundInputs, ReviewArguments) {
  // With no arguments the eight members are still there: what the caller left out becomes null or
  // its default. The page can thus read each one without testing for its presence.
  auto none = build_loop_review_args(json::object(), "goal", {{"ok", true}});
  EXPECT_EQ(none, (json{{"applyRevisedPlan", true},
                        {"assetSummaries", nullptr},
                        {"autoPlayPreview", false},
                        {"currentPlan", nullptr},
                        {"exportValidation", {{"ok", true}}},
                        {"goal", "goal"},
                        {"replaceTimeline", true},
                        {"script", nullptr}}));
  // Flags accept real booleans only: the string "no" is ignored and `applyRevisedPlan` stays at
  // its default, true. `script` is handed on whatever its type, here 7. `previewFrames` is not
  // among the eight members, so it is dropped and the size stays 8.
  auto given = build_loop_review_args({{"applyRevisedPlan", "no"}, {"autoPlayPreview", true}, {"script", 7},
                                       {"previewFrames", json::array()}, {"replaceTimeline", false}},
                                      "g", nullptr);
  EXPECT_EQ(given["applyRevisedPlan"], true);
  EXPECT_EQ(given["autoPlayPreview"], true);
  EXPECT_EQ(given["replaceTimeline"], false);
  EXPECT_EQ(given["script"], 7);
  EXPECT_EQ(given.size(), 8u);
}

// ---- summaries ----

TEST(ExportReviewSummaries, MembersAndSources) {
  // Inputs that are not objects must give a summary with the usual members, each null, so callers
  // can read a summary of a step that never ran.
  for (const json& input : {json(nullptr), json("x"), json::array()}) {
    for (const auto& summary :
         {summarize_export_result(input), summarize_validation_result(input), summarize_review_result(input)})
      for (const auto& [k, v] : summary.items()) EXPECT_TRUE(v.is_null()) << k;
    EXPECT_EQ(review_quality_gate_next_action(input), "unknown");
  }
  // The summary has a fixed set of 12 members: absent ones are null, and others, such as the bulky
  // file content, are left out so that it does not travel with the report.
  auto exported = summarize_export_result({{"success", false}, {"error", "boom"}, {"bufferBase64", "AAAA"}});
  EXPECT_EQ(exported.size(), 12u);
  EXPECT_FALSE(exported.contains("bufferBase64"));
  EXPECT_EQ(exported["error"], "boom");
  EXPECT_EQ(exported["savedFile"], nullptr);

  auto validation = summarize_validation_result({{"ok", "true"}, {"status", "passed"}, {"reviewEvidence", {{"frameCount", 2}}}});
  EXPECT_EQ(validation.size(), 14u);
  EXPECT_EQ(validation["ok"], "true");  // types kept
  // The count is lifted out of `reviewEvidence.frameCount`, where the full validation result keeps
  // it.
  EXPECT_EQ(validation["reviewFrameCount"], 2);
  EXPECT_EQ(validation["hasAudio"], nullptr);

  struct ScoreCase {
    json review;
    json score;
  };
  // The gate's score wins as soon as its key exists, even when it is null: a review score of 80
  // with a null gate score gives null. Only a gate without the key, or no gate, falls back to the
  // review's own score.
  for (const auto& c : std::vector<ScoreCase>{
           {{{"score", 80}, {"qualityGate", {{"score", nullptr}}}}, nullptr},
           {{{"score", 80}, {"qualityGate", {{"status", "pass"}}}}, 80},
           {{{"qualityGate", {{"score", 91}}}}, 91},
           {json::object(), nullptr},
       }) {
    EXPECT_EQ(summarize_review_result({{"review", c.review}})["score"], c.score) << c.review;
  }
  // Any string is returned as it stands, the empty one included; "unknown" replaces values that
  // are not strings.
  EXPECT_EQ(review_quality_gate_next_action({{"review", {{"qualityGate", {{"nextAction", ""}}}}}}), "");
  EXPECT_EQ(review_quality_gate_next_action({{"review", {{"qualityGate", {{"nextAction", 3}}}}}}), "unknown");
}

// ---- training record ----

TEST(ExportReviewTrainingRecord, FailureTypesAndTexts) {
  // A null `next_action` stands for a loop result without that member, since the test then leaves
  // the key out altogether.
  struct Case {
    json next_action;
    const char* failure;
    const char* fix;
  };
  // Each action maps to one failure type and one fix type. A missing action and one without an
  // entry of its own, such as request_human_review, share the manual-process fallback. The final
  // human review is the one action here that counts as approval.
  for (const auto& c : std::vector<Case>{{"request_human_final_review", "none", "style_rule"},
                                         {"manual_review", "成片复审", "human_review"},
                                         {"analyze_assets", "素材理解", "asset_analysis"},
                                         {"apply_revised_plan", "剪辑修订", "timeline_revision"},
                                         {"fix_export", "导出验收", "export_pipeline"},
                                         {nullptr, "人工流程", "human_review"},
                                         {"request_human_review", "人工流程", "human_review"}}) {
    json loop = json::object();
    if (!c.next_action.is_null()) loop["agentNextAction"] = c.next_action;
    auto record = build_export_review_training_record(loop);
    EXPECT_EQ(record["failureType"], c.failure);
    EXPECT_EQ(record["fixType"], c.fix);
    // Wrapping "none" in a std::string compares the characters; two bare `const char*` would
    // compare addresses.
    EXPECT_EQ(record["approved"], c.failure == std::string("none"));
    EXPECT_EQ(record["result"], c.failure == std::string("none") ? "approved_for_human_final_review" : "needs_follow_up");
  }
  auto manual = build_export_review_training_record({{"agentNextAction", "manual_review"}});
  auto other = build_export_review_training_record(json::object());
  EXPECT_EQ(manual["proposedChange"], "停止自动闭环，把成片风险点交给人工终审后再继续。");
  // The manual action has its own proposed change but shares its validation plan with the
  // fallback.
  EXPECT_EQ(manual["validationPlan"], other["validationPlan"]);
  // An empty loop result still gives a complete record: counters are 0 and lists are empty arrays
  // rather than null, so readers need no special case. The two sizes pin the record's layout, so
  // adding a member means changing them here.
  EXPECT_EQ(other["evidence"]["revisionAppliedCount"], 0);
  EXPECT_EQ(other["evidence"]["rounds"], json::array());
  EXPECT_EQ(other["lessons"], json::array());
  EXPECT_EQ(other.size(), 19u);
  EXPECT_EQ(other["evidence"].size(), 17u);
}

TEST(ExportReviewTrainingRecord, EvidenceAndLessons) {
  // The first round is complete. Its gate has no score of its own, so the evidence must take 70
  // from the review.
  json applied_round = {{"iteration", 1},
                        {"stopReason", "revision_applied_continue"},
                        {"export", {{"success", true}}},
                        {"exportValidation", {{"ok", true}, {"agentNextAction", "review_export_frames"}}},
                        {"review", {{"applied", {{"applied", true}, {"reason", "applied"}}},
                                    {"review", {{"score", 70}, {"qualityGate", {{"nextAction", "run_revision"}}}}}}}};
  // The second round is malformed on purpose: a numeric stop reason, and neither an export nor a
  // validation.
  json odd_round = {{"iteration", 2}, {"stopReason", 5}, {"review", {{"applied", {{"applied", true}}}}}};
  json loop = {{"agentNextAction", "request_human_final_review"},
               {"goal", "g"},
               {"rounds", {applied_round, odd_round}},
               {"finalValidationSummary",
                {{"hasAudio", true}, {"blockingIssues", {{{"code", "c"}, {"message", "m"}}}}, {"warnings", "no"}}},
               {"finalReviewSummary", {{"blockingIssues", {"a", "b"}}, {"warnings", {"w"}}}}};
  auto record = build_export_review_training_record(loop);
  const auto& ev = record["evidence"];
  // `applied: true` is enough to count a revision, with or without a reason, so both rounds count.
  EXPECT_EQ(ev["revisionAppliedCount"], 2);
  // The overall list collects strings only and skips the 5, while the entry for that round keeps
  // the 5 as it was.
  EXPECT_EQ(ev["stopReasons"], json::array({"revision_applied_continue"}));
  EXPECT_EQ(ev["rounds"][1]["stopReason"], 5);
  EXPECT_EQ(ev["rounds"][0]["reviewScore"], 70);
  EXPECT_EQ(ev["rounds"][0]["reviewNextAction"], "run_revision");
  EXPECT_EQ(ev["rounds"][0]["validationNextAction"], "review_export_frames");
  EXPECT_EQ(ev["rounds"][0]["exportOk"], true);
  EXPECT_EQ(ev["rounds"][1]["validationOk"], nullptr);
  EXPECT_EQ(ev["rounds"][0].size(), 11u);
  // The validation's issues come first and the review's after them, each in its original form,
  // object or string. Warnings are merged the same way, but the validation's "no" is not an array
  // and adds nothing.
  EXPECT_EQ(ev["blockingIssues"], (json{{{"code", "c"}, {"message", "m"}}, "a", "b"}));
  EXPECT_EQ(ev["warnings"], json::array({"w"}));
  EXPECT_EQ(record["lessons"].size(), 3u);  // approved, audible, revision applied
  EXPECT_EQ(record["humanFinalReviewRequired"], true);
  EXPECT_EQ(record["type"], "zentu_export_review_training_record");
  EXPECT_EQ(record["version"], 1);

  // Taking away the audio and the rounds removes the two lessons that rest on them, so of three
  // lessons the approval one remains. A `rounds` that is no array is treated as no rounds.
  loop["finalValidationSummary"]["hasAudio"] = false;
  loop["rounds"] = "none";
  auto silent = build_export_review_training_record(loop);
  EXPECT_EQ(silent["lessons"], json::array({"真实导出帧复审已通过，但仍必须进入人工终审，不自动发布。"}));

  auto failed = build_export_review_training_record({{"agentNextAction", "fix_export"}});
  EXPECT_EQ(failed["lessons"], json::array({"导出验收失败时不要进入 AI 审片，通过音轨/音量/时长校验后再复审。"}));
}

TEST(ExportReviewTrainingRecord, WritingReplacesTheFileWhole) {
  TempDir dir;
  auto old_cwd = fs::current_path();
  // The record is written to a relative path, and the returned path must be the absolute one. The
  // old directory is restored before the first ASSERT, because a failing ASSERT leaves the test at
  // once and later tests would start in a folder that has been removed.
  fs::current_path(dir.path());
  json record = build_export_review_training_record({{"goal", "中文目标"}});
  auto written = write_export_review_training_record(record, "records/run.json");
  fs::current_path(old_cwd);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(*written, (dir / "records/run.json").string());
  auto text = test::read_file(dir / "records/run.json");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // The file ends in exactly one newline.
  EXPECT_NE(text[text.size() - 2], '\n');
  EXPECT_NE(text.find("\"goal\": \"中文目标\""), std::string::npos);
  EXPECT_EQ(json::parse(text), record);

  // A longer old file is replaced whole, and no temporary file stays behind.
  test::write_file(dir / "r.json", std::string(100000, 'x'));
  ASSERT_TRUE(write_export_review_training_record(record, (dir / "r.json").string()).has_value());
  EXPECT_EQ(json::parse(test::read_file(dir / "r.json")), record);
  // The iterator does not descend, so records/run.json is not counted and r.json should be the
  // single regular file. A leftover temporary file beside it would make the count 2.
  int files = 0;
  for (auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);

  // Two failures at different steps: a folder in the target's place lets the parent folder be made
  // but stops the write, while a plain file in the middle of the path already stops the making of
  // the folder. Each has its own message.
  fs::create_directories(dir / "taken");
  auto onto_dir = write_export_review_training_record(record, (dir / "taken").string());
  ASSERT_FALSE(onto_dir.has_value());
  EXPECT_TRUE(onto_dir.error().starts_with("写入导出复审经验记录失败 " + (dir / "taken").string() + "："))
      << onto_dir.error();
  test::write_file(dir / "file", "x");
  auto under_file = write_export_review_training_record(record, (dir / "file/sub/r.json").string());
  ASSERT_FALSE(under_file.has_value());
  EXPECT_TRUE(under_file.error().starts_with("创建导出复审经验记录目录失败 ")) << under_file.error();
}

// ---- the loop, against a scripted page and real ffprobe/ffmpeg ----

json review_answer(const char* next_action, bool applied) {
  // The gate's 75 differs from the review's 60, so a test can tell which score was reported.
  return {{"goal", "g"},
          {"reviewSource", "export_frames"},
          {"review", {{"score", 60}, {"qualityGate", {{"status", "review"}, {"nextAction", next_action}, {"score", 75},
                                                      {"blockingIssues", json::array()}, {"warnings", {"节奏偏慢"}}}}}},
          {"applied", {{"applied", applied}, {"reason", applied ? "applied" : "not_requested"}}}};
}

// A page whose export returns the clip and whose reviews answer in turn.
ScriptedPage review_page(std::vector<json> reviews, bool with_audio = true) {
  // The counter and the answers live behind shared pointers because the lambda captures by copy
  // and is not mutable: the position could not be advanced otherwise, and both must outlive this
  // function.
  auto index = std::make_shared<std::size_t>(0);
  auto script = std::make_shared<std::vector<json>>(std::move(reviews));
  return ScriptedPage([=](const std::string& method, const json&) -> json {
    if (method == "exportProject") return test::export_answer(with_audio);
    // Once the answers run out the last one repeats: with a single answer, the second call takes
    // min(1, 0) = 0. `reviews` must hold at least one entry, as `size() - 1` would wrap around for
    // none.
    if (method == "reviewAiEditingCut") return (*script)[std::min((*index)++, script->size() - 1)];
    return json::object();
  });
}

// The goal is padded with spaces so that the tests see it trimmed, and two frames of width 64 keep
// the extraction quick. Members of `more` replace the defaults key by key, so a test names just
// what it changes.
json loop_args(const TempDir& dir, json more = json::object()) {
  json args = {{"goal", "  剪一条一分钟的旅行短片  "}, {"output", (dir / "cut/final.mp4").string()},
               {"reviewFrameCount", 2}, {"reviewFrameWidth", 64}};
  for (auto& [k, v] : more.items()) args[k] = v;
  return args;
}

// No round limit is given, so the default of 2 applies. The export therefore goes to the round
// path first and is copied to the output on approval.
TEST(ExportReviewLoop, ApprovedInRoundOneCopiesTheRoundFileAndWritesTheRecord) {
  TempDir dir;
  auto page = review_page({review_answer("approve_for_export", false)});
  auto record_path = (dir / "records/run.json").string();
  auto out = run_sync(run_ai_export_review_loop(loop_args(dir, {{"trainingRecord", record_path}}), page.call()));
  ASSERT_TRUE(out.has_value()) << out.error();
  const json& r = *out;
  auto final_path = (dir / "cut/final.mp4").string();
  auto round_path = (dir / "cut/review-rounds/final.round-1.mp4").string();

  EXPECT_EQ(r["status"], "ready_for_human_final_review");
  EXPECT_EQ(r["agentStatus"], "export_review_approved");
  EXPECT_EQ(r["agentNextAction"], "request_human_final_review");
  EXPECT_EQ(r["goal"], "剪一条一分钟的旅行短片");
  EXPECT_EQ(r["maxIterations"], 2);
  EXPECT_EQ(r["roundCount"], 1);
  EXPECT_EQ(r["finalFile"], final_path);
  EXPECT_EQ(r["finalExport"]["file"], final_path);
  EXPECT_EQ(r["finalExport"]["savedFile"], final_path);
  EXPECT_EQ(r["finalExport"]["archivedFile"], round_path);
  EXPECT_EQ(r["finalExport"]["finalized"], true);
  // Both files must hold the clip: the export is copied, not moved, so the round's archive stays.
  EXPECT_EQ(test::read_file(final_path), test::small_mp4());
  EXPECT_EQ(test::read_file(round_path), test::small_mp4());

  const json& round = r["rounds"][0];
  EXPECT_EQ(round["stopReason"], "approved_after_export_review");
  EXPECT_EQ(round["nextAction"], "approve_for_export");
  EXPECT_EQ(round["file"], round_path);
  EXPECT_EQ(round["export"]["saved"], true);
  EXPECT_EQ(round["exportValidation"]["agentNextAction"], "review_export_frames");
  EXPECT_EQ(r["finalValidationSummary"]["hasAudio"], true);
  EXPECT_EQ(r["finalValidationSummary"]["reviewFrameCount"], 2);
  // This is the gate's score, not the review's 60.
  EXPECT_EQ(r["finalReviewSummary"]["score"], 75);

  // The export and the review saw what they should.
  auto calls = page.calls();
  // One export and one review: approval in round one must not start a second round.
  ASSERT_EQ(calls.size(), 2u);
  // An option the caller did not give is still sent, as null for `fps` and as a default for the
  // others.
  EXPECT_EQ(calls[0].second, (json{{"download", false},
                                   {"options", {{"format", "mp4"}, {"fps", nullptr}, {"includeAudio", true},
                                                {"quality", "high"}}}}));
  const json& review_args = calls[1].second;
  EXPECT_EQ(review_args["goal"], "剪一条一分钟的旅行短片");
  EXPECT_EQ(review_args.size(), 8u);
  // The page receives the frames as data URLs, as many as `reviewFrameCount` asked for.
  const json& frames = review_args["exportValidation"]["reviewEvidence"]["frames"];
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[0]["dataUrl"].get<std::string>().starts_with("data:image/"));

  EXPECT_EQ(r["trainingRecordPath"], record_path);
  auto written = json::parse(test::read_file(record_path));
  EXPECT_EQ(written, r["trainingRecord"]);
  EXPECT_EQ(written["approved"], true);
  EXPECT_EQ(written["finalFile"], final_path);
  EXPECT_EQ(written["evidence"]["finalHasAudio"], true);
  EXPECT_EQ(written["evidence"]["stopReasons"], json::array({"approved_after_export_review"}));
  // Approval and audible sound each give a lesson; no revision was applied, so the third is
  // absent.
  EXPECT_EQ(written["lessons"].size(), 2u);
}

TEST(ExportReviewLoop, ApprovedInRoundTwoAfterARevision) {
  TempDir dir;
  auto page = review_page({review_answer("run_revision", true), review_answer("approve_for_export", false)});
  // Three rounds are allowed, but approval in the second ends the loop early, leaving two rounds
  // in the result.
  auto out = run_sync(run_ai_export_review_loop(loop_args(dir, {{"maxIterations", 3}}), page.call()));
  ASSERT_TRUE(out.has_value()) << out.error();
  const json& r = *out;
  EXPECT_EQ(r["status"], "ready_for_human_final_review");
  EXPECT_EQ(r["maxIterations"], 3);
  ASSERT_EQ(r["rounds"].size(), 2u);
  EXPECT_EQ(r["rounds"][0]["stopReason"], "revision_applied_continue");
  EXPECT_EQ(r["rounds"][0]["nextAction"], "run_revision");
  EXPECT_EQ(r["finalExport"]["archivedFile"], (dir / "cut/review-rounds/final.round-2.mp4").string());
  EXPECT_TRUE(fs::exists(dir / "cut/final.mp4"));
  EXPECT_EQ(r["trainingRecord"]["evidence"]["revisionAppliedCount"], 1);
  EXPECT_EQ(r["trainingRecord"]["lessons"].size(), 3u);
  // Without a `trainingRecord` argument the record is returned in the answer, and the path member
  // is absent rather than null.
  EXPECT_FALSE(r.contains("trainingRecordPath"));
}

// The answer names each distinct image by one file: the export frames the review shows again are
// the validation's own files, and a picture carried in every round is written once.
TEST(ExportReviewLoop, EachDistinctImageOfTheAnswerIsOneFile) {
  TempDir dir;
  const std::string picture = "data:image/png;base64,aGVsbG8=";
  auto reviews = std::make_shared<int>(0);
  ScriptedPage page([=](const std::string& method, const json& args) -> json {
    if (method == "exportProject") return test::export_answer(true);
    if (method != "reviewAiEditingCut") return json::object();
    // The first review asks for a revision and reports it applied, which brings about a second
    // round; the second approves.
    const bool first = (*reviews)++ == 0;
    json answer = review_answer(first ? "run_revision" : "approve_for_export", first);
    json shown = json::array();
    // The page hands the validation's own frames back as thumbnails, so identical image data
    // reaches the answer by two ways.
    for (const auto& frame : args["exportValidation"]["reviewEvidence"]["frames"])
      shown.push_back({{"thumbnailDataUrl", frame["dataUrl"]}});
    answer["previewFrames"] = shown;
    // The same picture appears twice in each review, four times over the two rounds.
    answer["assetSummaries"] = json::array({{{"thumbnailDataUrl", picture}, {"frames", json::array({picture})}}});
    return answer;
  });
  auto out = run_sync(run_ai_export_review_loop(loop_args(dir), page.call()));
  ASSERT_TRUE(out.has_value()) << out.error();
  // No image data may remain anywhere in the answer; images are replaced by file paths.
  EXPECT_EQ(out->dump().find("data:image"), std::string::npos);
  ASSERT_EQ((*out)["rounds"].size(), 2u);
  for (const auto& round : (*out)["rounds"]) {
    const auto& frames = round["exportValidation"]["reviewEvidence"]["frames"];
    const auto& shown = round["review"]["previewFrames"];
    ASSERT_EQ(shown.size(), frames.size());
    // Both rounds export the same clip: the frames of the first name the picture for both.
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const std::string shown_path = shown[i]["thumbnailPath"];
      EXPECT_EQ(shown_path, (*out)["rounds"][0]["exportValidation"]["reviewEvidence"]["frames"][i]["path"]);
      EXPECT_EQ(test::read_file(shown_path), test::read_file(frames[i]["path"].get<std::string>()));
    }
  }
  // The folder holds the one repeated picture. A second copy of it, or a saved copy of a
  // validation frame shown again, would raise the count.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir / "cut/final-review-frames")) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST(ExportReviewLoop, StoppedByTheRoundLimit) {
  TempDir dir;
  // The single answer repeats, so each round applies a revision and none is approved.
  auto page = review_page({review_answer("run_revision", true)});
  // A whole number given as 2.0 is accepted as 2, and a record path of nothing but spaces counts
  // as not given.
  auto out = run_sync(run_ai_export_review_loop(loop_args(dir, {{"maxIterations", 2.0}, {"trainingRecord", "  "}}),
                                                page.call()));
  ASSERT_TRUE(out.has_value()) << out.error();
  const json& r = *out;
  EXPECT_EQ(r["maxIterations"], 2);
  EXPECT_EQ(r["status"], "needs_human_review");
  EXPECT_EQ(r["agentStatus"], "max_iterations_reached");
  EXPECT_EQ(r["agentNextAction"], "request_human_review");
  EXPECT_EQ(r["rounds"][1]["stopReason"], "max_iterations_after_revision");
  EXPECT_FALSE(fs::exists(dir / "cut/final.mp4"));  // only an approved export reaches the output
  EXPECT_EQ(r["finalFile"], (dir / "cut/review-rounds/final.round-2.mp4").string());
  // `r` is const, and nlohmann's const operator[] needs an existing key, so the member must be
  // present and null.
  EXPECT_EQ(r["finalExport"]["finalized"], nullptr);
  EXPECT_FALSE(r.contains("trainingRecordPath"));
  EXPECT_EQ(r["trainingRecord"]["failureType"], "人工流程");
  // Two rounds of one export and one review each make four calls; the revision of the last round
  // is not exported again.
  EXPECT_EQ(page.methods().size(), 4u);
}

TEST(ExportReviewLoop, OneRoundExportsStraightToTheOutput) {
  TempDir dir;
  auto page = review_page({review_answer("request_human_review", false)});
  // A limit of 0 is raised to 1. With a single round there is no separate round file, so the
  // export stands at the output even though the review did not approve it.
  auto out = run_sync(run_ai_export_review_loop(loop_args(dir, {{"maxIterations", 0}}), page.call()));
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ((*out)["maxIterations"], 1);
  EXPECT_EQ((*out)["agentStatus"], "needs_human_review");
  EXPECT_EQ((*out)["rounds"][0]["stopReason"], "human_review_requested");
  EXPECT_TRUE(fs::exists(dir / "cut/final.mp4"));
  EXPECT_FALSE(fs::exists(dir / "cut/review-rounds"));
}

TEST(ExportReviewLoop, ExportAndValidationStops) {
  TempDir dir;
  {
    // An export the page reports as unsuccessful is a normal result with a status, not an error of
    // the tool. The later steps are skipped and stay null, while the validation summary keeps its
    // members with null values.
    ScriptedPage page([](const std::string&, const json&) -> json { return {{"success", false}, {"cancelled", true}}; });
    auto out = run_sync(run_ai_export_review_loop(loop_args(dir), page.call()));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ((*out)["status"], "export_failed");
    EXPECT_EQ((*out)["agentStatus"], "export_cancelled");
    EXPECT_EQ((*out)["finalFile"], nullptr);
    const json& round = (*out)["rounds"][0];
    EXPECT_EQ(round["file"], (dir / "cut/review-rounds/final.round-1.mp4").string());
    EXPECT_EQ(round["exportValidation"], nullptr);
    EXPECT_EQ(round["review"], nullptr);
    EXPECT_EQ((*out)["finalValidationSummary"]["ok"], nullptr);
  }
  {
    // With neither an error text nor the cancelled flag, the next step names unknown_error.
    ScriptedPage page([](const std::string&, const json&) -> json { return {{"success", false}}; });
    auto out = run_sync(run_ai_export_review_loop(loop_args(dir), page.call()));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ((*out)["agentStatus"], "project_export_failed");
    EXPECT_EQ((*out)["agentNextStep"], "项目导出失败：unknown_error；先修复导出能力或时间线错误。");
  }
  {
    // A clip without sound fails validation, so the page is never asked for a review, although its
    // script would approve. The next step comes from the validation, which knows the cause.
    auto page = review_page({review_answer("approve_for_export", false)}, /*with_audio=*/false);
    auto out = run_sync(run_ai_export_review_loop(loop_args(dir), page.call()));
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ((*out)["agentStatus"], "export_failed_quality_gate");
    EXPECT_EQ((*out)["rounds"][0]["review"], nullptr);
    EXPECT_EQ((*out)["agentNextStep"], (*out)["rounds"][0]["exportValidation"]["agentNextStep"]);
    EXPECT_EQ((*out)["trainingRecord"]["failureType"], "导出验收");
    EXPECT_EQ(page.methods(), std::vector<std::string>{"exportProject"});
  }
  {
    // Without extracted frames there is nothing for the page to review, so the loop hands over to
    // a person and the scripted approval has no effect.
    auto page = review_page({review_answer("approve_for_export", false)});
    auto out = run_sync(run_ai_export_review_loop(loop_args(dir, {{"extractReviewFrames", false}}), page.call()));
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ((*out)["agentStatus"], "needs_manual_export_review");
    EXPECT_EQ((*out)["rounds"][0]["stopReason"], "manual_export_review_required");
    EXPECT_EQ((*out)["rounds"][0]["nextAction"], "manual_review");
  }
}

TEST(ExportReviewLoop, ArgumentAndBridgeFailures) {
  TempDir dir;
  // An answer with an `error` member fails the whole tool with that text, unlike `success: false`,
  // which is reported as a round.
  ScriptedPage page([](const std::string&, const json&) -> json { return {{"error", "导出器崩溃"}}; });
  struct Case {
    json args;
    const char* error;
  };
  // The goal is checked before the output, as the first row lacks both. In the last row the
  // malformed timeout does not surface: the validation request is built from the arguments after
  // the export, and the export has already failed.
  for (const auto& c : std::vector<Case>{{{{"goal", "   "}}, "goal is required."},
                                         {{{"goal", "g"}, {"output", ""}}, "output is required."},
                                         {{{"goal", "g"}, {"output", 3}}, "output is required."},
                                         {loop_args(dir), "导出器崩溃"},
                                         {loop_args(dir, {{"timeoutMs", "600"}}), "导出器崩溃"}}) {
    auto out = run_sync(run_ai_export_review_loop(c.args, page.call()));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), c.error);
  }
  // A goal that shows nothing is no goal, as the page judges it: refused before any export.
  ScriptedPage untouched([](const std::string&, const json&) -> json { return json::object(); });
  for (const auto& [label, text] : zentu::test::blank_text_cases("blank")) {
    auto out = run_sync(run_ai_export_review_loop(loop_args(dir, json{{"goal", text}}), untouched.call()));
    ASSERT_FALSE(out.has_value()) << label;
    EXPECT_EQ(out.error(), "goal is required.") << label;
  }
  EXPECT_EQ(untouched.methods(), std::vector<std::string>{});
}

// A relative output or training record would land in the folder the app was started from: refused
// before the page is asked for anything, and nothing is written there.
TEST(ExportReviewLoop, RelativePathsAreRefusedBeforeAnyExport) {
  TempDir dir;
  const auto old_cwd = fs::current_path();
  // With the working directory inside the temporary folder, a file wrongly written to a relative
  // path would show up in the emptiness check at the end.
  fs::current_path(dir.path());
  auto page = review_page({review_answer("approve_for_export", false)});
  struct Case {
    json args;
    std::string error;
  };
  // The output is trimmed before it is judged, so its message shows ./final.mp4. The record path
  // is taken literally: the leading space makes " /tmp/run.json" a relative path.
  for (const auto& c : std::vector<Case>{
           {loop_args(dir, {{"output", "cut/final.mp4"}}), "导出路径必须是绝对路径: cut/final.mp4"},
           {loop_args(dir, {{"output", "  ./final.mp4 "}}), "导出路径必须是绝对路径: ./final.mp4"},
           {loop_args(dir, {{"trainingRecord", "records/run.json"}}), "导出复审经验记录路径必须是绝对路径: records/run.json"},
           {loop_args(dir, {{"trainingRecord", " /tmp/run.json"}}), "导出复审经验记录路径必须是绝对路径:  /tmp/run.json"}}) {
    auto out = run_sync(run_ai_export_review_loop(c.args, page.call()));
    ASSERT_FALSE(out.has_value()) << c.args.dump();
    EXPECT_EQ(out.error(), c.error);
  }
  fs::current_path(old_cwd);
  EXPECT_TRUE(page.methods().empty()) << "the page was asked to export";
  EXPECT_TRUE(fs::is_empty(dir.path())) << "a file was written beside the app";
}

// Every file the loop is to write must be writable before the page renders anything: an output
// (a folder standing there, or a file where its folder should be), the review frames' folder and
// the training record are refused naming the path, and nothing is written.
TEST(ExportReviewLoop, UnwritableDestinationsAreRefusedBeforeAnyExport) {
  TempDir dir;
  // One obstacle of each kind: a folder standing where the output file should go, and a plain file
  // where a parent folder is needed.
  fs::create_directories(dir / "cut/final.mp4");
  test::write_file(dir / "file", "x");
  auto page = review_page({review_answer("approve_for_export", false)});
  const std::string under_file = (dir / "file/x").string();
  // The rows for the frames folder and the record use a writable output, otherwise the output's
  // own refusal would come first. Each message ends in the system's reason for the failure.
  for (const auto& [args, error] : std::vector<std::pair<json, std::string>>{
           {loop_args(dir), "导出路径无法写入 " + (dir / "cut/final.mp4").string() + "：Is a directory"},
           {loop_args(dir, {{"output", under_file}}), "导出路径无法写入 " + under_file + "：Not a directory"},
           {loop_args(dir, {{"output", (dir / "out.mp4").string()}, {"reviewFramesDir", under_file}}),
            "复审帧目录无法写入 " + under_file + "：Not a directory"},
           {loop_args(dir, {{"output", (dir / "out.mp4").string()}, {"trainingRecord", under_file}}),
            "导出复审经验记录路径无法写入 " + under_file + "：Not a directory"}}) {
    auto out = run_sync(run_ai_export_review_loop(args, page.call()));
    ASSERT_FALSE(out.has_value()) << args.dump();
    EXPECT_EQ(out.error(), error);
  }
  EXPECT_TRUE(page.methods().empty()) << "the page was asked to export";
  EXPECT_TRUE(fs::is_empty(dir / "cut/final.mp4"));
  EXPECT_FALSE(fs::exists(dir / "out.mp4"));
}

TEST(ExportReviewLoop, AFailedFinalCopyFailsTheToolAndLeavesNoPartialFile) {
  TempDir dir;
  // A folder comes to stand where the output should go while the export is reviewed.
  ScriptedPage page([&dir](const std::string& method, const json&) -> json {
    if (method == "exportProject") return test::export_answer(true);
    if (method != "reviewAiEditingCut") return json::object();
    // The folder appears during the review, after the check made before the export has passed, so
    // it is the final copy itself that must notice it.
    fs::create_directories(dir / "cut/final.mp4");
    return review_answer("approve_for_export", false);
  });
  auto out = run_sync(run_ai_export_review_loop(loop_args(dir), page.call()));
  ASSERT_FALSE(out.has_value());
  auto prefix = "复制最终导出文件失败 " + (dir / "cut/review-rounds/final.round-1.mp4").string() + " -> " +
                (dir / "cut/final.mp4").string() + "：";
  EXPECT_TRUE(out.error().starts_with(prefix)) << out.error();
  EXPECT_TRUE(fs::is_directory(dir / "cut/final.mp4"));
  // A partial copy would lie beside the output under a hidden name starting with .final, so none
  // may remain there.
  for (auto& e : fs::directory_iterator(dir / "cut")) EXPECT_FALSE(e.path().filename().string().starts_with(".final"));
}

TEST(ExportReviewLoop, UnknownGateAndUnappliedRevision) {
  TempDir dir;
  // The review has a score but no gate. The next action becomes "unknown" and stops the loop, and
  // the score falls back to the review's own 50.
  json no_gate = {{"review", {{"score", 50}}}, {"applied", {{"applied", false}}}};
  auto page = review_page({no_gate});
  auto out = run_sync(run_ai_export_review_loop(loop_args(dir), page.call()));
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ((*out)["rounds"][0]["nextAction"], "unknown");
  EXPECT_EQ((*out)["rounds"][0]["stopReason"], "unknown_review_next_action");
  EXPECT_EQ((*out)["trainingRecord"]["evidence"]["rounds"][0]["reviewScore"], 50);

  // The review wants a revision but reports none applied. The loop then ends with needs_revision
  // and asks for the plan to be applied, in contrast to an applied revision, which leads to
  // another round.
  auto page2 = review_page({review_answer("run_revision", false)});
  auto out2 = run_sync(run_ai_export_review_loop(loop_args(dir), page2.call()));
  ASSERT_TRUE(out2.has_value());
  EXPECT_EQ((*out2)["status"], "needs_revision");
  EXPECT_EQ((*out2)["agentNextAction"], "apply_revised_plan");
}

}  // namespace
}  // namespace zentu::workflows
