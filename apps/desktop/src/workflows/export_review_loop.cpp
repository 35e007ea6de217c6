// The rounds of the AI export review loop and its result.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/blank_text.h"
#include "common/blocking_pool.h"
#include "common/file_replace.h"
#include "export/export_save.h"
#include "media/media_roots.h"
#include "workflows/export_review.h"

namespace zentu::workflows {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Where the loop stands after a round: the round's stop reason and next action, and the loop's.
struct RoundEnd {
  // The two round_ fields go into this round's record; stop_reason, next_action and next_step
  // become the whole result's agentStatus, agentNextAction and agentNextStep.
  std::string round_stop_reason;
  std::string round_next_action;
  std::string stop_reason;
  std::string next_action;
  std::string next_step;
  // The five-text initializers in this file leave this false, so the loop stops unless
  // review_outcome returns its first case, the one that sets it true.
  bool go_on = false;
};

// The three run_revision tests run from the narrowest to the widest, so their order matters. With
// two rounds allowed, an applied revision in round 1 continues and one in round 2 ends as
// max_iterations_reached. A revision that was not applied ends the loop in whichever round it
// comes, because exporting again would render the same cut.
RoundEnd review_outcome(const std::string& gate, bool applied, bool last_round) {
  if (gate == "run_revision" && applied && !last_round)
    return {"revision_applied_continue", gate, "revision_applied_export_again", "export_again",
            "AI 已应用修订计划，继续导出、验收并复看下一版成片。", true};
  if (gate == "run_revision" && applied)
    return {"max_iterations_after_revision", gate, "max_iterations_reached", "request_human_review",
            "已达到导出复审最大轮数，最后一轮已应用修订但还没有再次复验，交给人工判断或提高 maxIterations 后继续。"};
  if (gate == "run_revision")
    return {"revision_not_applied", gate, "revision_required_not_applied", "apply_revised_plan",
            "AI 复审要求重剪但修订计划未被应用；允许 applyRevisedPlan 后继续闭环。"};
  if (gate == "approve_for_export")
    return {"approved_after_export_review", gate, "export_review_approved", "request_human_final_review",
            "AI 已基于真实导出帧通过成片复审；进入人工终审后即可交付，不自动发布。"};
  if (gate == "analyze_assets")
    return {"asset_analysis_required", gate, "needs_asset_analysis", "analyze_assets",
            "AI 复审认为素材理解不足，先补全素材转写、声音审计、OCR 或关键帧分析后再导出复审。"};
  if (gate == "request_human_review")
    return {"human_review_requested", gate, "needs_human_review", "request_human_review",
            "AI 复审认为需要人工判断风险或审美问题，停止自动重剪。"};
  // An empty or unknown gate ends here and goes to a person. The gate text is still kept as the
  // round's next action, so the record shows what the review answered.
  return {"unknown_review_next_action", gate, "needs_human_review", "request_human_review",
          "AI 复审没有给出可自动执行的下一步，交给人工判断。"};
}

// Works from the loop's next action, not its stop reason, so several endings share a status: a
// cancelled export and a failed one both carry fix_export and give export_failed. An action not
// listed falls through to needs_human_review.
std::string loop_status(const std::string& next_action) {
  if (next_action == "fix_export") return "export_failed";
  if (next_action == "manual_review") return "needs_manual_export_review";
  if (next_action == "analyze_assets") return "needs_asset_analysis";
  if (next_action == "apply_revised_plan") return "needs_revision";
  if (next_action == "request_human_final_review") return "ready_for_human_final_review";
  return "needs_human_review";
}

// Gives a number from 1 to 5: no usable maxIterations means 2, 0 becomes 1 and 9 becomes 5. As it
// is never 0, the loop runs at least once and its end state gets filled in.
std::uint64_t rounds_allowed(const json& arguments) {
  auto n = non_negative_integer(member(arguments, "maxIterations"));
  if (!n) return 2;
  return *n == 0 ? 1 : std::min<std::uint64_t>(*n, 5);
}

// A step the round did not reach is passed as null, so each record has the same keys however early
// the round ended.
json round_record(std::uint64_t iteration, json export_summary, json validation, json file, json review,
                  const RoundEnd& end) {
  json out = json::object();
  out["export"] = std::move(export_summary);
  out["exportValidation"] = std::move(validation);
  out["file"] = std::move(file);
  out["iteration"] = iteration;
  out["nextAction"] = end.round_next_action;
  out["review"] = std::move(review);
  out["stopReason"] = end.round_stop_reason;
  return out;
}

std::string string_or(const json& value, std::string_view name, std::string fallback) {
  auto text = string_member(value, name);
  return text ? *text : std::move(fallback);
}

// The answer comes by pointer so that the video data is not copied into this coroutine's frame.
// The pointer holds because save_export stays suspended until this finishes, and the loop's own
// local keeps the answer alive meanwhile. The target is owned by value.
boost::asio::awaitable<std::expected<json, std::string>> save_on_pool(const json* answer, std::string target) {
  co_return exporting::save_export_buffer_result(*answer, target);
}

// Decoding and writing a whole video is blocking work: it runs on the blocking pool, and the
// loop's thread goes back to serving while it runs.
boost::asio::awaitable<std::expected<json, std::string>> save_export(const json& answer, std::string target) {
  // Awaiting with use_awaitable brings the result back to the caller's own executor, so the code
  // after it does not run on the pool.
  auto saved = co_await boost::asio::co_spawn(blocking_pool().get_executor(), save_on_pool(&answer, std::move(target)),
                                              boost::asio::use_awaitable);
  co_return saved;
}

// Both paths are taken by value, so they live in this coroutine's frame for as long as the copy
// runs on the pool.
boost::asio::awaitable<std::optional<std::string>> copy_on_pool(fs::path from, fs::path to) {
  co_return copy_file_replacing(from, to);
}

// A text in the result is the reason the copy failed; nullopt means it succeeded.
boost::asio::awaitable<std::optional<std::string>> copy_final(fs::path from, fs::path to) {
  auto err = co_await boost::asio::co_spawn(blocking_pool().get_executor(),
                                            copy_on_pool(std::move(from), std::move(to)), boost::asio::use_awaitable);
  co_return err;
}

// The first file or folder of the loop that cannot be written, as its refusal: the output (with
// the round exports beside it), the review frames' folder when one is named, the training record.
std::optional<std::string> unwritable_destination(const json& arguments, const std::string& output,
                                                  const std::optional<std::string>& record_path) {
  if (auto refused = exporting::output_destination_error(output)) return refused;
  const auto frames = string_member(arguments, "reviewFramesDir");
  // The frames folder counts only while extraction is on, which is the default. With
  // extractReviewFrames false, a bad folder does not refuse the run.
  if (frames && !is_blank(*frames) && bool_member(arguments, "extractReviewFrames").value_or(true)) {
    if (!fs::path(*frames).is_absolute()) return "复审帧目录必须是绝对路径: " + *frames;
    if (auto problem = folder_destination_problem(fs::path(*frames))) return "复审帧目录无法写入 " + *frames + "：" + *problem;
  }
  if (record_path && !is_blank(*record_path)) {
    if (auto problem = file_destination_problem(fs::path(*record_path)))
      return "导出复审经验记录路径无法写入 " + *record_path + "：" + *problem;
  }
  return std::nullopt;
}

}  // namespace

boost::asio::awaitable<std::expected<json, std::string>> run_ai_export_review_loop(json arguments,
                                                                                   RawBridgeCall call,
                                                                                   ValidateExportFn validate) {
  // An empty function selects the real file check; a caller that passes its own replaces it for
  // all rounds.
  if (!validate) validate = [](exporting::ExportValidationRequest request) {
    return exporting::validate_export_file(std::move(request));
  };
  std::string goal(trim_unicode(string_or(arguments, "goal", "")));
  // A goal that shows nothing (white space, zero-width characters, fillers) is no goal, as the page judges it.
  if (is_blank_text(goal)) co_return std::unexpected(std::string("goal is required."));
  std::string output_arg(trim_unicode(string_or(arguments, "output", "")));
  if (output_arg.empty()) co_return std::unexpected(std::string("output is required."));
  // Files are written where the paths say: a relative path would land in whatever folder the app
  // was started from, so it is refused before any export, as the export tool refuses it.
  if (!fs::path(output_arg).is_absolute()) co_return std::unexpected("导出路径必须是绝对路径: " + output_arg);
  const auto record_path = string_member(arguments, "trainingRecord");
  // A blank record path means that no record is wanted; it is not an error.
  const bool write_record = record_path && !is_blank(*record_path);
  if (write_record && !fs::path(*record_path).is_absolute())
    co_return std::unexpected("导出复审经验记录路径必须是绝对路径: " + *record_path);
  // From here on the resolved path is used for the round files, the final copy and the reported
  // output, while the destination check below still gets the text as it was given.
  fs::path output_path = exporting::resolve_output_path(output_arg);
  std::string output_text = media::path_text(output_path);
  const std::uint64_t allowed = rounds_allowed(arguments);
  // Every file the loop is to write must be writable before the first export renders anything.
  auto unwritable = co_await on_blocking_pool([&] { return unwritable_destination(arguments, output_arg, record_path); });
  if (unwritable) co_return std::unexpected(std::move(*unwritable));

  json options = json::object();
  options["format"] = string_or(arguments, "format", "mp4");
  options["quality"] = string_or(arguments, "quality", "high");
  // Unlike format and quality, fps gets no default here: it is sent as null when the caller gave
  // none.
  options["fps"] = member_or_null(arguments, "fps");
  options["includeAudio"] = bool_member(arguments, "includeAudio").value_or(true);
  // Built once and sent unchanged in each round; what differs between rounds is the page's
  // timeline, through the revisions applied there.
  json export_args = json::object();
  export_args["options"] = std::move(options);
  export_args["download"] = false;

  json rounds = json::array();
  // Each keeps the latest value reached, which need not come from the same round. If round 1 is
  // reviewed and revised and the export of round 2 is cancelled, last_export is from round 2 while
  // the validation and the review are still those of round 1.
  json last_export = nullptr, last_validation = nullptr, last_review = nullptr;
  RoundEnd where;

  for (std::uint64_t i = 1; i <= allowed; ++i) {
    std::string round_file = media::path_text(build_export_review_loop_iteration_output_path(output_path, i, allowed));

    // A call that fails outright ends the loop with an error and no result. An answer that reports
    // failure is different: it is recorded as a round, and the result is still built.
    auto exported = co_await call("exportProject", export_args);
    if (!exported) co_return std::unexpected(exported.error());
    json answer = std::move(*exported);
    const json* success = member(answer, "success");
    // Only a boolean true counts as success; a missing member, null or the text "true" is handled
    // as a failed export.
    if (!(success && success->is_boolean() && success->get<bool>())) {
      const json* cancelled = member(answer, "cancelled");
      if (cancelled && cancelled->is_boolean() && cancelled->get<bool>()) {
        where = {"export_cancelled", "fix_export", "export_cancelled", "fix_export",
                 "导出被取消，重新导出后再进入验收和 AI 成片复审。"};
      } else {
        where = {"project_export_failed", "fix_export", "project_export_failed", "fix_export",
                 "项目导出失败：" + string_or(answer, "error", "unknown_error") + "；先修复导出能力或时间线错误。"};
      }
      last_export = answer;
      // The file recorded here is the path planned for this round, although nothing was saved to
      // it.
      rounds.push_back(round_record(i, summarize_export_result(answer), nullptr, round_file, nullptr, where));
      break;
    }

    auto saved = co_await save_export(answer, round_file);
    if (!saved) co_return std::unexpected(saved.error());
    // The save's own fields have to be in the answer before it is copied to last_export, because
    // the validation request, the round record and the final copy all work from the merged answer.
    exporting::merge_json_object_fields(answer, std::move(*saved));
    last_export = answer;

    auto request = build_loop_export_validation_request(arguments, answer);
    if (!request) co_return std::unexpected(request.error());
    auto validated = co_await validate(std::move(*request));
    if (!validated) co_return std::unexpected(validated.error());
    json validation;
    // Turning the report into JSON can throw, and the exception is given back as the error text
    // like the other failures of the loop.
    try {
      validation = *validated;
    } catch (const std::exception& e) {
      co_return std::unexpected(std::string(e.what()));
    }
    last_validation = validation;
    json round_file_member = member_or_null(answer, "file");

    // A report without advice counts as manual_review, so the loop stops for a person instead of
    // sending the frames to the AI review.
    std::string advice = string_or(validation, "agentNextAction", "manual_review");
    // Any advice but review_export_frames ends the loop before the review call, and the round is
    // recorded with a null review.
    if (advice != "review_export_frames") {
      std::string step = string_or(validation, "agentNextStep", "");
      if (advice == "fix_export")
        where = {"export_failed_quality_gate", "fix_export", "export_failed_quality_gate", "fix_export", step};
      else
        where = {"manual_export_review_required", advice, "needs_manual_export_review", "manual_review", step};
      rounds.push_back(round_record(i, summarize_export_result(answer), std::move(validation),
                                    std::move(round_file_member), nullptr, where));
      break;
    }

    auto reviewed = co_await call("reviewAiEditingCut", build_loop_review_args(arguments, goal, validation));
    if (!reviewed) co_return std::unexpected(reviewed.error());
    json review = std::move(*reviewed);
    // Copied here, and the gate and the applied flag are read just below, because the review is
    // moved into the round record afterwards.
    last_review = review;
    std::string gate = review_quality_gate_next_action(review);
    // A missing or non-boolean flag counts as not applied, which stops the loop on a run_revision
    // gate.
    json applied = read_path(review, "/applied/applied");
    where = review_outcome(gate, applied.is_boolean() && applied.get<bool>(), i == allowed);
    rounds.push_back(round_record(i, summarize_export_result(answer), std::move(validation),
                                  std::move(round_file_member), std::move(review), where));
    // The last allowed round never sets go_on, so the loop always leaves with a final state, not
    // with export_again.
    if (!where.go_on) break;
  }

  // Only an approved export reaches the requested output.
  if (where.next_action == "request_human_final_review") {
    const json* file = member(last_export, "file");
    // When the round was already saved under the requested path there is nothing to copy, and the
    // finalized fields are not added.
    if (file && file->is_string() && file->get_ref<const std::string&>() != output_text) {
      // A copy is needed because file points into last_export, whose file member is overwritten
      // below.
      std::string round_file = file->get<std::string>();
      if (output_path.has_parent_path()) {
        // The error_code overload turns a failure into a returned text instead of an exception; a
        // folder that already exists is no error.
        std::error_code ec;
        fs::create_directories(output_path.parent_path(), ec);
        if (ec)
          co_return std::unexpected("创建最终导出目录失败 " + media::path_text(output_path.parent_path()) + "：" +
                                    ec.message());
      }
      auto err = co_await copy_final(round_file, output_path);
      if (err)
        co_return std::unexpected("复制最终导出文件失败 " + round_file + " -> " + output_text + "：" + *err);
      // The round's own file stays on disk and is named here, while file and savedFile now name
      // the requested output. The round records were made earlier and keep the round paths.
      last_export["archivedFile"] = round_file;
      last_export["file"] = output_text;
      last_export["savedFile"] = output_text;
      last_export["finalized"] = true;
    }
  }

  json result = json::object();
  result["status"] = loop_status(where.next_action);
  result["agentStatus"] = where.stop_reason;
  result["agentNextAction"] = where.next_action;
  result["agentNextStep"] = where.next_step;
  result["goal"] = goal;
  result["output"] = output_text;
  result["maxIterations"] = allowed;
  result["roundCount"] = rounds.size();
  // After approval this is the requested output; when the loop stopped without approval after a
  // save, it is that round's own file.
  result["finalFile"] = member_or_null(last_export, "file");
  result["finalExport"] = summarize_export_result(last_export);
  result["finalValidationSummary"] = summarize_validation_result(last_validation);
  result["finalReviewSummary"] = summarize_review_result(last_review);
  result["rounds"] = std::move(rounds);
  // Built from the result itself, so it has to come after the rounds and the summaries are in
  // place.
  result["trainingRecord"] = build_export_review_training_record(result);

  if (write_record) {
    // This runs after the final copy, so a failure here returns an error even though the approved
    // video may already be at the output path.
    auto written = write_export_review_training_record(result["trainingRecord"], *record_path);
    if (!written) co_return std::unexpected(written.error());
    result["trainingRecordPath"] = *written;
  }
  // The frames of every round are files already or become files beside the output; the answer
  // names them instead of carrying them.
  std::string stem = media::path_text(output_path.stem());
  // Comes last so that it covers the rounds and the training record too. An output of /v/cut.mp4
  // puts the frames in /v/cut-review-frames; an empty stem gives export-review-frames.
  exporting::externalize_inline_images(result, output_path.parent_path() / ((stem.empty() ? "export" : stem) + "-review-frames"));
  co_return result;
}

}  // namespace zentu::workflows
