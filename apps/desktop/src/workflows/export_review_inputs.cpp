// The inputs of each review round, the summaries of its answers and the training record.
#include "common/env.h"
#include "export/export_save.h"
#include "media/media_roots.h"
#include "workflows/export_review.h"

namespace zentu::workflows {

namespace fs = std::filesystem;
using nlohmann::json;

// ---- round inputs ----

namespace {

// The parent folder and the file name as a path reads them when trailing separators are ignored:
// no parent for an empty path or the root, no file name for the root or a name "..".
struct PathParts {
  // Empty and absent differ: "clip.mp4" has an empty parent, while "/" has none.
  std::optional<std::string> parent;
  std::optional<std::string> name;
};

// "/a/b.mp4/" splits into "/a" and "b.mp4", and "/b.mp4" into "/" and "b.mp4". Stripping stops at
// one character so that the root is still recognised as "/".
PathParts split_path(const std::string& text) {
  std::string s = text;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  PathParts parts;
  if (s.empty() || s == "/") return parts;
  auto slash = s.rfind('/');
  std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
  if (slash == std::string::npos) parts.parent = std::string();
  else parts.parent = slash == 0 ? std::string("/") : s.substr(0, slash);
  if (last != "..") parts.name = last;
  return parts;
}

}  // namespace

// Gives each round a file of its own, so that a later export does not overwrite an earlier one:
// "out/clip.mov" in round 2 of 3 becomes "out/review-rounds/clip.round-2.mov". The round number
// goes in as it is, with no check against rounds_allowed.
fs::path build_export_review_loop_iteration_output_path(const fs::path& output, std::uint64_t round,
                                                        std::uint64_t rounds_allowed) {
  if (rounds_allowed < 2) return output;
  auto parts = split_path(output.string());
  // An empty parent stays empty, so "clip.mp4" leads to "review-rounds/..." without a leading
  // "./"; the "." serves only paths that have no parent at all.
  fs::path folder = parts.parent ? fs::path(*parts.parent) : fs::path(".");
  std::string stem = "final";
  std::string extension = "mp4";
  if (parts.name) {
    const std::string& name = *parts.name;
    auto dot = name.rfind('.');
    std::optional<std::string> raw_stem, raw_ext;
    // A leading dot does not start an extension: ".clip" is all stem and takes the default, giving
    // ".clip.round-1.mp4". Otherwise the last dot divides, so "a.b.mov" has the stem "a.b".
    if (dot == std::string::npos || dot == 0) {
      raw_stem = name;
    } else {
      raw_stem = name.substr(0, dot);
      raw_ext = name.substr(dot + 1);
    }
    // Stem and extension fall back separately: a part that is not valid UTF-8 keeps its default,
    // "final" or "mp4", while the other part is still used.
    if (is_valid_utf8(*raw_stem)) stem = *raw_stem;
    if (raw_ext && is_valid_utf8(*raw_ext)) extension = *raw_ext;
  }
  return folder / "review-rounds" / (stem + ".round-" + std::to_string(round) + "." + extension);
}

// Builds the request as JSON and hands it to read_validation_request, so the values are checked
// there and not here. The file comes from the export result alone; a "file" among the tool
// arguments is not copied.
std::expected<exporting::ExportValidationRequest, std::string> build_loop_export_validation_request(
    const json& arguments, const json& export_result) {
  const json* file = member(export_result, "file");
  if (!file || !file->is_string()) return std::unexpected("导出结果缺少 file，无法执行 export_validate。");
  json request = json::object();
  request["file"] = *file;
  for (const char* name :
       {"ffmpeg", "ffprobe", "timeoutMs", "requireVideo", "requireAudio", "checkSilence", "expectedDurationSeconds",
        "durationToleranceSeconds", "strictDuration", "minDurationSeconds", "minMeanVolumeDb", "minPeakVolumeDb",
        "warnMeanVolumeDb", "maxPeakVolumeDb", "extractReviewFrames", "reviewFrameCount", "reviewFrameWidth",
        "reviewFramesDir"}) {
    request[name] = member_or_null(arguments, name);
  }
  // Set here and absent from the copied names, so the tool arguments cannot switch the frame data
  // off.
  request["includeReviewFrameDataUrls"] = true;
  // Where the exported timeline stands still on purpose (the page names it with the export).
  request["stillSpans"] = member_or_null(export_result, "stillSpans");
  auto read = exporting::read_validation_request(request);
  if (!read) return std::unexpected("export_validate 参数无效：" + read.error());
  return std::move(*read);
}

// The three switches have defaults for when the arguments give no boolean: applying the revised
// plan and replacing the timeline are on, playing the preview is off. The goal and the validation
// result are taken by value and moved in, so a caller that is done with them can move them too.
json build_loop_review_args(const json& arguments, std::string goal, json validation_result) {
  json out = json::object();
  out["applyRevisedPlan"] = bool_member(arguments, "applyRevisedPlan").value_or(true);
  out["assetSummaries"] = member_or_null(arguments, "assetSummaries");
  out["autoPlayPreview"] = bool_member(arguments, "autoPlayPreview").value_or(false);
  out["currentPlan"] = member_or_null(arguments, "currentPlan");
  out["exportValidation"] = std::move(validation_result);
  out["goal"] = std::move(goal);
  out["replaceTimeline"] = bool_member(arguments, "replaceTimeline").value_or(true);
  out["script"] = member_or_null(arguments, "script");
  return out;
}

// ---- summaries ----

json summarize_export_result(const json& result) {
  // Every listed key is written, whether or not the result has it, so readers find the same shape
  // for a failed export as for a good one. Anything outside the list is dropped.
  json out = json::object();
  for (const char* name : {"archivedFile", "byteLength", "cancelled", "downloaded", "error", "file", "filename",
                           "finalized", "mimeType", "saved", "savedFile", "success"}) {
    out[name] = member_or_null(result, name);
  }
  return out;
}

json summarize_validation_result(const json& result) {
  json out = json::object();
  for (const char* name : {"agentNextAction", "agentNextStep", "agentStatus", "file", "ok", "status"})
    out[name] = member_or_null(result, name);
  // These values sit one level down, under "validation", and are lifted to the top of the summary.
  // collect_final_issues relies on that for "blockingIssues" and "warnings".
  for (const char* name :
       {"blockingIssues", "durationSeconds", "hasAudio", "hasVideo", "maxVolumeDb", "meanVolumeDb", "warnings"})
    out[name] = read_path(result, std::string("/validation/") + name);
  out["reviewFrameCount"] = read_path(result, "/reviewEvidence/frameCount");
  return out;
}

namespace {

// The quality gate's score when the gate has one (null included), else the review's own.
json gate_score(const json& review_result) {
  if (path_exists(review_result, "/review/qualityGate/score"))
    return read_path(review_result, "/review/qualityGate/score");
  return read_path(review_result, "/review/score");
}

}  // namespace

// Flattens the nested answer: "/applied/applied" becomes "applied", and the quality gate's fields
// move to the top. The flat names are the ones that the training record and collect_final_issues
// read below "/finalReviewSummary/", so a rename has to be made in both places.
json summarize_review_result(const json& result) {
  json out = json::object();
  out["applied"] = read_path(result, "/applied/applied");
  out["appliedReason"] = read_path(result, "/applied/reason");
  out["blockingIssues"] = read_path(result, "/review/qualityGate/blockingIssues");
  out["nextAction"] = read_path(result, "/review/qualityGate/nextAction");
  out["reviewSource"] = member_or_null(result, "reviewSource");
  out["score"] = gate_score(result);
  out["status"] = read_path(result, "/review/qualityGate/status");
  out["warnings"] = read_path(result, "/review/qualityGate/warnings");
  return out;
}

// A missing gate, a null and a value of another type all come back as "unknown", so the caller can
// compare plain text without looking at types.
std::string review_quality_gate_next_action(const json& result) {
  json next = read_path(result, "/review/qualityGate/nextAction");
  return next.is_string() ? next.get<std::string>() : std::string("unknown");
}

// ---- training record ----

namespace {

// The members point at string literals, which outlive every copy, so the struct is returned by
// value and owns nothing.
struct FailureKind {
  const char* failure_type;
  const char* fix_type;
  const char* proposed_change;
  const char* validation_plan;
};

// Shared by the "manual_review" answer and the fallback, which differ only in their failure type.
constexpr const char* kHumanChange = "停止自动闭环，把成片风险点交给人工终审后再继续。";
constexpr const char* kHumanPlan = "人工确认风险后重新运行 export-review-loop 或记录为不可自动处理样本。";

// Maps the loop's next action to the wording of the record. The first case is the approved one,
// with the failure type "none"; the others describe what stopped the loop. The failure types for
// missing asset analysis and for a failed export are compared as text again in
// build_export_review_training_record, so their wording must change in both places.
FailureKind failure_kind(const json& next_action) {
  std::string action = next_action.is_string() ? next_action.get<std::string>() : std::string();
  if (next_action.is_string() && action == "request_human_final_review")
    return {"none", "style_rule",
            "将本次通过的成片节奏、音量、字幕和复审轮次作为后续同类任务的基线；下次从相同质量门槛开始，而不是重新试错。",
            "下次同类任务复用这份 trainingRecord 的质量门槛，仍需重新运行 export-review-loop 并要求 "
            "request_human_final_review。"};
  if (next_action.is_string() && action == "manual_review") return {"成片复审", "human_review", kHumanChange, kHumanPlan};
  if (next_action.is_string() && action == "analyze_assets")
    return {"素材理解", "asset_analysis", "导出前补全素材转写、关键帧、OCR、音频指标或云端视频建议，再重新生成/审查剪辑方案。",
            "补素材分析后重新运行 ai_editing_workflow，再运行 export-review-loop。"};
  if (next_action.is_string() && action == "apply_revised_plan")
    return {"剪辑修订", "timeline_revision", "允许应用 revisedPlan 后继续导出复审，或把 revisedPlan 交给剪辑代理落时间线。",
            "应用 revisedPlan 后重新导出，确认下一轮 review.nextAction 不再是 run_revision。"};
  if (next_action.is_string() && action == "fix_export")
    return {"导出验收", "export_pipeline", "先修复导出视频轨、音频轨、音量、静音覆盖或时长问题，再允许 AI 复看成片帧。",
            "修复导出后重新运行 export_validate，确认 hasVideo/hasAudio/音量/时长通过。"};
  // Reached by a value that is not a string and by a string not named above; "run_revision", for
  // instance, ends here.
  return {"人工流程", "human_review", kHumanChange, kHumanPlan};
}

// Only a JSON true counts; null, 1 or the text "true" do not. The path starts at the round, whose
// "review" member holds the whole review answer, and that answer carries "applied" beside its own
// "review".
bool revision_applied(const json& round) {
  json applied = read_path(round, "/review/applied/applied");
  return applied.is_boolean() && applied.get<bool>();
}

// Reduces one round to the fields worth keeping, each written even when the round lacks the value.
json round_entry(const json& round) {
  json out = json::object();
  out["exportOk"] = read_path(round, "/export/success");
  out["file"] = member_or_null(round, "file");
  out["iteration"] = member_or_null(round, "iteration");
  out["nextAction"] = member_or_null(round, "nextAction");
  // The doubled "review" is intended: the first is the round's member, the second is the member
  // inside the answer stored there.
  out["reviewNextAction"] = read_path(round, "/review/review/qualityGate/nextAction");
  // The same preference as in gate_score, one level deeper: a gate score that is present wins even
  // when it is null. A change to one rule belongs in the other too.
  out["reviewScore"] = path_exists(round, "/review/review/qualityGate/score")
                           ? read_path(round, "/review/review/qualityGate/score")
                           : read_path(round, "/review/review/score");
  // Copied as found, unlike the strict test in revision_applied, so a null stays distinct from a
  // false in the record.
  out["revisionApplied"] = read_path(round, "/review/applied/applied");
  out["revisionAppliedReason"] = read_path(round, "/review/applied/reason");
  out["stopReason"] = member_or_null(round, "stopReason");
  out["validationNextAction"] = read_path(round, "/exportValidation/agentNextAction");
  out["validationOk"] = read_path(round, "/exportValidation/ok");
  return out;
}

}  // namespace

// Two validation issues and one review issue give three items in that order. A summary that is
// absent or holds no array adds nothing, and an issue named by both appears twice. `kind` becomes
// the last step of the path, so it has to be spelled like the summary's key.
json collect_final_issues(const json& loop_result, std::string_view kind) {
  json out = json::array();
  for (const char* summary : {"/finalValidationSummary/", "/finalReviewSummary/"}) {
    // A copy of the list, so its items can be moved out while loop_result stays unchanged.
    json list = read_path(loop_result, std::string(summary) + std::string(kind));
    if (list.is_array())
      for (auto& item : list) out.push_back(std::move(item));
  }
  return out;
}

// Derives the verdict and the failure wording from the final next action, condenses the rounds,
// then gathers evidence and lessons into one object. It writes nothing to disk;
// write_export_review_training_record does that with the result.
json build_export_review_training_record(const json& loop_result) {
  json next_action = member_or_null(loop_result, "agentNextAction");
  auto kind = failure_kind(next_action);
  // The same text that selects the first case of failure_kind, so an approved record has the
  // failure type "none" and no other record has it.
  bool approved = next_action.is_string() && next_action.get<std::string>() == "request_human_final_review";

  json rounds = member_or_null(loop_result, "rounds");
  json entries = json::array();
  json stop_reasons = json::array();
  std::uint64_t applied_count = 0;
  // If "rounds" is not an array, both lists stay empty and the count stays 0, and the record is
  // still built.
  if (rounds.is_array()) {
    for (const auto& round : rounds) {
      if (revision_applied(round)) ++applied_count;
      const json* reason = member(round, "stopReason");
      // Rounds without a textual stop reason add nothing, so this list does not line up with the
      // entries. Three rounds with revisions applied in the first two and a reason only in the
      // last give 3 entries, a count of 2 and 1 stop reason.
      if (reason && reason->is_string()) stop_reasons.push_back(*reason);
      entries.push_back(round_entry(round));
    }
  }

  json evidence = json::object();
  evidence["blockingIssues"] = collect_final_issues(loop_result, "blockingIssues");
  evidence["finalDurationSeconds"] = read_path(loop_result, "/finalValidationSummary/durationSeconds");
  evidence["finalHasAudio"] = read_path(loop_result, "/finalValidationSummary/hasAudio");
  evidence["finalHasVideo"] = read_path(loop_result, "/finalValidationSummary/hasVideo");
  evidence["finalMaxVolumeDb"] = read_path(loop_result, "/finalValidationSummary/maxVolumeDb");
  evidence["finalMeanVolumeDb"] = read_path(loop_result, "/finalValidationSummary/meanVolumeDb");
  evidence["finalQualityGateNextAction"] = read_path(loop_result, "/finalReviewSummary/nextAction");
  evidence["finalQualityGateScore"] = read_path(loop_result, "/finalReviewSummary/score");
  evidence["finalQualityGateStatus"] = read_path(loop_result, "/finalReviewSummary/status");
  evidence["finalReviewFrameCount"] = read_path(loop_result, "/finalValidationSummary/reviewFrameCount");
  evidence["finalValidationOk"] = read_path(loop_result, "/finalValidationSummary/ok");
  evidence["maxIterations"] = member_or_null(loop_result, "maxIterations");
  // Counted above from the rounds, whereas "roundCount" is taken over from the loop result without
  // being compared with them.
  evidence["revisionAppliedCount"] = applied_count;
  evidence["roundCount"] = member_or_null(loop_result, "roundCount");
  evidence["rounds"] = std::move(entries);
  evidence["stopReasons"] = std::move(stop_reasons);
  evidence["warnings"] = collect_final_issues(loop_result, "warnings");

  json lessons = json::array();
  // Held as a std::string so that the comparisons below look at the text; comparing the const
  // char* members would compare addresses.
  std::string failure_type = kind.failure_type;
  if (approved) {
    lessons.push_back("真实导出帧复审已通过，但仍必须进入人工终审，不自动发布。");
    json has_audio = read_path(loop_result, "/finalValidationSummary/hasAudio");
    // The sound track lesson needs both an approval and a hasAudio that is a JSON true; a null or
    // missing value leaves it out.
    if (has_audio.is_boolean() && has_audio.get<bool>())
      lessons.push_back("通过样本必须保留可听音轨；后续剪辑不能只看画面通过。");
  }
  // Does not depend on the approval, so a run that was revised and then passed with sound collects
  // three lessons.
  if (applied_count > 0) lessons.push_back("本次存在自动修订轮次；后续同类问题应优先复用 revisedPlan 的修正模式。");
  if (failure_type == "素材理解") lessons.push_back("素材理解不足时不要继续导出交付，先补证据再剪。");
  if (failure_type == "导出验收") lessons.push_back("导出验收失败时不要进入 AI 审片，通过音轨/音量/时长校验后再复审。");

  json record = json::object();
  record["type"] = "zentu_export_review_training_record";
  record["version"] = 1;
  record["source"] = "zentu_desktop_mcp_export_review_loop";
  record["createdAtMs"] = now_ms();
  record["goal"] = member_or_null(loop_result, "goal");
  record["output"] = member_or_null(loop_result, "output");
  record["finalFile"] = member_or_null(loop_result, "finalFile");
  // Two outcomes only: whatever is not an approval, including a missing next action, needs a
  // follow-up.
  record["result"] = approved ? "approved_for_human_final_review" : "needs_follow_up";
  record["agentStatus"] = member_or_null(loop_result, "agentStatus");
  // Moved only now, after the failure wording and the approval have been read from it; next_action
  // must not be used below this line.
  record["agentNextAction"] = std::move(next_action);
  record["agentNextStep"] = member_or_null(loop_result, "agentNextStep");
  record["failureType"] = kind.failure_type;
  record["fixType"] = kind.fix_type;
  record["proposedChange"] = kind.proposed_change;
  record["validationPlan"] = kind.validation_plan;
  record["approved"] = approved;
  // Stays true for approved records as well, since an approval by the loop only hands the cut on
  // to a person.
  record["humanFinalReviewRequired"] = true;
  record["evidence"] = std::move(evidence);
  record["lessons"] = std::move(lessons);
  return record;
}

// Works in the order directory, text, file, and stops at the first step that fails with a message
// naming that step. The path returned is the resolved one, which can differ from the text passed
// in.
std::expected<std::string, std::string> write_export_review_training_record(const json& record,
                                                                            std::string_view path) {
  fs::path resolved = exporting::resolve_output_path(path);
  // A bare file name has no parent, and creating a directory from an empty path would fail.
  // Directories that already exist are no error.
  if (resolved.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(resolved.parent_path(), ec);
    if (ec)
      return std::unexpected("创建导出复审经验记录目录失败 " + media::path_text(resolved.parent_path()) + "：" +
                             ec.message());
  }
  std::string text;
  try {
    // The strict handler throws on a string that is not valid UTF-8, and the catch turns that into
    // the returned error. Since the whole text is built before the file is touched, such a failure
    // leaves an earlier record as it was.
    text = record.dump(2, ' ', false, json::error_handler_t::strict);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("序列化经验记录失败：") + e.what());
  }
  text.push_back('\n');
  // A value here is the error text; an empty optional means the write succeeded.
  if (auto err = write_file_replacing(resolved, text))
    return std::unexpected("写入导出复审经验记录失败 " + media::path_text(resolved) + "：" + *err);
  return media::path_text(resolved);
}

}  // namespace zentu::workflows
