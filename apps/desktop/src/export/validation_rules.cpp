// The records of a validation result, the acceptance rules, the agent guidance and the report.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "export/validation.h"

namespace zentu::exporting {

using nlohmann::json;
using nlohmann::ordered_json;

// ---- number texts ----------------------------------------------------------------------------

double round_ms(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

// The shortest decimal text that reads back as the same double, without an exponent: 0.1 gives
// "0.1" and 12.0 gives "12". Infinities and NaN are spelled out before to_chars is reached.
std::string shortest_number(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "inf" : "-inf");
  char buf[512];
  // Fixed notation can need 309 digits before the point for the largest doubles, hence the large
  // buffer.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return std::to_string(value);
  return std::string(buf, end);
}

// Always shows the given number of decimals, rounding as printf does: 1.5 with 3 gives "1.500".
// shortest_number is the one that drops trailing zeros.
std::string fixed_number(double value, int decimals) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

// ---- records as JSON -------------------------------------------------------------------------

namespace {

// An empty optional leaves the key out instead of writing null, so readers of the result must test
// for the key's presence.
template <typename J, typename T>
void put_opt(J& j, const char* name, const std::optional<T>& v) {
  if (v) j[name] = *v;
}

// J appears only in the return type and cannot be deduced; callers write issues_json<J>.
template <typename J>
J issues_json(const std::vector<ValidationIssue>& list) {
  J out = J::array();
  for (const auto& issue : list) out.push_back(issue);
  return out;
}

// Like the other write_ templates, one body serves both json and ordered_json. With ordered_json
// the order of the assignments is the order of keys in the output, so moving a line changes the
// text; plain json sorts its keys.
template <typename J>
void write_issue(J& j, const ValidationIssue& v) {
  j = J::object();
  j["code"] = v.code;
  j["message"] = v.message;
}

template <typename J>
void write_stream(J& j, const StreamSummary& v) {
  // Starting from an object matters here, as all the members are optional: an empty summary is
  // written as {} and not as null.
  j = J::object();
  put_opt(j, "codec", v.codec);
  put_opt(j, "width", v.width);
  put_opt(j, "height", v.height);
  put_opt(j, "avgFrameRate", v.avg_frame_rate);
  put_opt(j, "durationSeconds", v.duration_seconds);
  put_opt(j, "bitRate", v.bit_rate);
  put_opt(j, "sampleRate", v.sample_rate);
  put_opt(j, "channels", v.channels);
  put_opt(j, "channelLayout", v.channel_layout);
}

// ok and rawTail are always written, so a failed measurement can still be diagnosed from the
// tool's last lines.
template <typename J>
void write_volume(J& j, const VolumeDetection& v) {
  j = J::object();
  j["ok"] = v.ok;
  put_opt(j, "error", v.error);
  put_opt(j, "status", v.status);
  put_opt(j, "meanVolumeDb", v.mean_volume_db);
  put_opt(j, "maxVolumeDb", v.max_volume_db);
  j["rawTail"] = v.raw_tail;
}

// The event count and the silent seconds are written even when ok is false, so a reader must look
// at ok before trusting a zero.
template <typename J>
void write_silence(J& j, const SilenceDetection& v) {
  j = J::object();
  j["ok"] = v.ok;
  put_opt(j, "error", v.error);
  put_opt(j, "status", v.status);
  j["silenceEventCount"] = v.silence_event_count;
  j["silentSeconds"] = v.silent_seconds;
  put_opt(j, "silentCoverageRatio", v.silent_coverage_ratio);
  put_opt(j, "audibleCoverageRatio", v.audible_coverage_ratio);
  j["rawTail"] = v.raw_tail;
}

template <typename J>
void write_span(J& j, const PictureSpan& v) {
  j = J::object();
  j["startSeconds"] = v.start_seconds;
  j["endSeconds"] = v.end_seconds;
  j["durationSeconds"] = v.duration_seconds;
}

template <typename J>
void write_picture(J& j, const PictureDetection& v) {
  j = J::object();
  j["ok"] = v.ok;
  put_opt(j, "error", v.error);
  put_opt(j, "status", v.status);
  // Created as an array up front, so a video without findings gives [] rather than null.
  J black = J::array();
  for (const auto& s : v.black) black.push_back(s);
  j["blackSegments"] = std::move(black);
  J frozen = J::array();
  for (const auto& s : v.frozen) frozen.push_back(s);
  j["frozenSegments"] = std::move(frozen);
  j["rawTail"] = v.raw_tail;
}

// The path is always present; dataUrl appears just when the frame's data was embedded, which a
// reader on another machine depends on.
template <typename J>
void write_frame(J& j, const ExportReviewFrame& v) {
  j = J::object();
  j["index"] = v.index;
  j["timeSeconds"] = v.time_seconds;
  j["path"] = v.path;
  put_opt(j, "dataUrl", v.data_url);
}

// Carries both the number of frames asked for and the number obtained, so a partial extraction can
// be told from a full one.
template <typename J>
void write_evidence(J& j, const ExportReviewEvidence& v) {
  j = J::object();
  j["status"] = v.status;
  j["frameCount"] = v.frame_count;
  j["requestedFrameCount"] = v.requested_frame_count;
  J frames = J::array();
  for (const auto& f : v.frames) frames.push_back(f);
  j["frames"] = std::move(frames);
  j["warnings"] = v.warnings;
  put_opt(j, "reason", v.reason);
  put_opt(j, "durationSeconds", v.duration_seconds);
  j["nextAction"] = v.next_action;
}

// Repeats the main measurements of the volume and silence records, so a caller can judge the
// export without opening the detailed ones.
template <typename J>
void write_validation(J& j, const ExportValidation& v) {
  j = J::object();
  j["fileSizeBytes"] = v.file_size_bytes;
  put_opt(j, "durationSeconds", v.duration_seconds);
  j["hasVideo"] = v.has_video;
  j["hasAudio"] = v.has_audio;
  put_opt(j, "video", v.video);
  put_opt(j, "audio", v.audio);
  put_opt(j, "meanVolumeDb", v.mean_volume_db);
  put_opt(j, "maxVolumeDb", v.max_volume_db);
  put_opt(j, "silentCoverageRatio", v.silent_coverage_ratio);
  put_opt(j, "audibleCoverageRatio", v.audible_coverage_ratio);
  j["streamCount"] = v.stream_count;
  put_opt(j, "reviewEvidenceStatus", v.review_evidence_status);
  put_opt(j, "reviewFrameCount", v.review_frame_count);
  j["exportReviewNextAction"] = v.export_review_next_action;
  j["blockingIssues"] = issues_json<J>(v.blocking_issues);
  j["warnings"] = issues_json<J>(v.warnings);
}

template <typename J>
void write_result(J& j, const ExportValidationResult& v) {
  j = J::object();
  j["ok"] = v.ok;
  j["status"] = v.status;
  j["agentStatus"] = v.agent_status;
  j["agentNextAction"] = v.agent_next_action;
  j["agentNextStep"] = v.agent_next_step;
  j["file"] = v.file;
  put_opt(j, "reportPath", v.report_path);
  j["durationMs"] = v.duration_ms;
  j["ffmpeg"] = v.ffmpeg;
  j["ffprobe"] = v.ffprobe;
  j["validation"] = v.validation;
  // For plain json the probe goes through text and is rebuilt with that type's own objects, with
  // sorted keys. With ordered_json it is copied directly and keeps the order it was held in.
  if constexpr (std::is_same_v<J, json>) {
    j["probe"] = json::parse(v.probe.dump());
  } else {
    j["probe"] = v.probe;
  }
  // Volume, silence and picture are absent when their check has no record, which differs from a
  // record whose ok is false.
  put_opt(j, "volume", v.volume);
  put_opt(j, "silence", v.silence);
  put_opt(j, "picture", v.picture);
  j["reviewEvidence"] = v.review_evidence;
}

}  // namespace

// The library finds these by argument-dependent lookup, so they must stay in the namespace of the
// record types. Both sets are needed: the write_ templates assign nested records to a J, which
// calls the overload for that same J. A new record type needs one of each.
void to_json(json& j, const ValidationIssue& v) { write_issue(j, v); }
void to_json(json& j, const StreamSummary& v) { write_stream(j, v); }
void to_json(json& j, const VolumeDetection& v) { write_volume(j, v); }
void to_json(json& j, const SilenceDetection& v) { write_silence(j, v); }
void to_json(json& j, const PictureSpan& v) { write_span(j, v); }
void to_json(json& j, const PictureDetection& v) { write_picture(j, v); }
void to_json(json& j, const ExportReviewFrame& v) { write_frame(j, v); }
void to_json(json& j, const ExportReviewEvidence& v) { write_evidence(j, v); }
void to_json(json& j, const ExportValidation& v) { write_validation(j, v); }
void to_json(json& j, const ExportValidationResult& v) { write_result(j, v); }
void to_json(ordered_json& j, const ValidationIssue& v) { write_issue(j, v); }
void to_json(ordered_json& j, const StreamSummary& v) { write_stream(j, v); }
void to_json(ordered_json& j, const VolumeDetection& v) { write_volume(j, v); }
void to_json(ordered_json& j, const SilenceDetection& v) { write_silence(j, v); }
void to_json(ordered_json& j, const PictureSpan& v) { write_span(j, v); }
void to_json(ordered_json& j, const PictureDetection& v) { write_picture(j, v); }
void to_json(ordered_json& j, const ExportReviewFrame& v) { write_frame(j, v); }
void to_json(ordered_json& j, const ExportReviewEvidence& v) { write_evidence(j, v); }
void to_json(ordered_json& j, const ExportValidation& v) { write_validation(j, v); }
void to_json(ordered_json& j, const ExportValidationResult& v) { write_result(j, v); }

// The result as indented text with its keys in the order they are written above, which is what
// ordered_json is for here.
std::string validation_result_text(const ExportValidationResult& result) {
  ordered_json j = result;
  // Bytes that are not valid UTF-8, possible in captured tool output, become the replacement
  // character. The library's default handler would throw instead.
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

// ---- rules -----------------------------------------------------------------------------------

namespace {

// "9.6s–10.8s、12s–13s": the first three spans, then "等 N 段".
std::string span_list(const std::vector<PictureSpan>& spans) {
  std::string out;
  for (std::size_t i = 0; i < spans.size() && i < 3; ++i) {
    if (i > 0) out += "、";
    out += shortest_number(spans[i].start_seconds) + "s–" + shortest_number(spans[i].end_seconds) + "s";
  }
  // The number is the count of all spans, not of those left out: five spans show three and then "等
  // 5 段".
  if (spans.size() > 3) out += " 等 " + std::to_string(spans.size()) + " 段";
  return out;
}

// Adds the lengths as they stand, so overlapping spans would count twice. Rounding the sum removes
// the binary residue of adding decimals such as 0.1 and 0.2, which shortest_number would otherwise
// print in full.
double total_seconds(const std::vector<PictureSpan>& spans) {
  double sum = 0;
  for (const auto& s : spans) sum += s.duration_seconds;
  return round_ms(sum);
}

// Black and still stretches end up as warnings and do not block an export, since they may be
// intended.
void add_picture_warnings(std::vector<ValidationIssue>& warnings, const PictureDetection& picture) {
  // After a failed pass the spans may come from a partial log, so they are not reported as
  // findings; the one warning stands for both checks.
  if (!picture.ok) {
    push_issue(warnings, "picture_check_failed",
               "无法完成黑屏/静止画面检查：" + picture.error.value_or("ffmpeg blackdetect/freezedetect 失败"));
    return;
  }
  if (!picture.black.empty()) {
    push_issue(warnings, "black_frames",
               "成片在 " + span_list(picture.black) + " 出现黑屏画面（共 " +
                   shortest_number(total_seconds(picture.black)) + "s），检查片尾、转场后或缺失素材处的空画面。");
  }
  if (!picture.frozen.empty()) {
    push_issue(warnings, "frozen_frames",
               "成片在 " + span_list(picture.frozen) + " 画面静止（共 " +
                   shortest_number(total_seconds(picture.frozen)) + "s），确认不是卡帧、素材缺失或定格过长。");
  }
}

}  // namespace

void push_issue(std::vector<ValidationIssue>& list, std::string_view code, std::string_view message) {
  list.push_back(ValidationIssue{std::string(code), std::string(message)});
}

// Applies the rules in a fixed order, which is also the order of issues in the result and the
// report. Each finding goes to blocking or warnings, and the next action is derived from these at
// the end. Measurements passed as nullopt count as not made and raise no issue, except the
// duration, which must be known.
ExportValidation build_validation(const ExportValidationPlan& plan, const ordered_json& probe,
                                  std::optional<double> duration,
                                  std::optional<StreamSummary> video,
                                  std::optional<StreamSummary> audio,
                                  const std::optional<VolumeDetection>& volume,
                                  const std::optional<SilenceDetection>& silence,
                                  const ExportReviewEvidence& evidence,
                                  const std::optional<PictureDetection>& picture) {
  ExportValidation v;
  auto& blocking = v.blocking_issues;
  auto& warnings = v.warnings;
  const bool has_video = video.has_value();
  const bool has_audio = audio.has_value();

  // A missing track blocks just when the plan requires it. Otherwise its absence is recorded in
  // has_video and has_audio, and the checks that need the track are skipped.
  if (plan.require_video && !has_video) push_issue(blocking, "missing_video", "导出文件没有视频轨。");
  if (plan.require_audio && !has_audio) {
    push_issue(blocking, "missing_audio", "导出文件没有音频轨，不能交付口播成片。");
  }

  // The chain stops at its first finding: a file below the minimum length is not also compared
  // with the expected duration.
  if (!duration) {
    push_issue(blocking, "missing_duration", "无法读取导出文件时长。");
  } else if (*duration < plan.min_duration_seconds) {
    push_issue(blocking, "duration_too_short",
               "导出文件时长 " + fixed_number(*duration, 3) + "s，低于 " +
                   shortest_number(plan.min_duration_seconds) + "s。");
  } else if (plan.expected_duration_seconds) {
    const double expected = *plan.expected_duration_seconds;
    const double diff = std::fabs(*duration - expected);
    // A difference equal to the tolerance passes: with 60 s expected and a tolerance of 0.5, 60.5
    // s is accepted and 60.75 s is not.
    if (diff > plan.duration_tolerance_seconds) {
      // Strictness changes the list, not the test: the same mismatch blocks when strict and warns
      // otherwise.
      push_issue(plan.strict_duration ? blocking : warnings, "duration_mismatch",
                 "导出时长 " + fixed_number(*duration, 3) + "s 与预期 " + fixed_number(expected, 3) +
                     "s 相差 " + fixed_number(diff, 3) + "s。");
    }
  }

  // A failed volume check blocks, because without levels nothing shows that the voice can be
  // heard.
  if (has_audio && volume) {
    if (!volume->ok) {
      push_issue(blocking, "volume_check_failed",
                 "无法完成音量验收：" + volume->error.value_or("ffmpeg volumedetect 失败"));
    } else {
      const auto& mean = volume->mean_volume_db;
      if (!mean) {
        // ffmpeg may exit well and still give no readable level, so the missing number is a case
        // of its own.
        push_issue(blocking, "missing_mean_volume", "无法读取平均音量，不能确认人声可听。");
      } else if (*mean <= plan.min_mean_volume_db) {
        push_issue(blocking, "mean_volume_too_low",
                   "平均音量 " + shortest_number(*mean) + "dB，疑似无声或人声过小。");
      } else if (*mean <= plan.warn_mean_volume_db) {
        push_issue(warnings, "mean_volume_low",
                   "平均音量 " + shortest_number(*mean) + "dB，整体偏小，建议人工听检主口播。");
      }
      // Judged apart from the mean, so a silent track can be reported for both.
      const auto& peak = volume->max_volume_db;
      if (!peak) {
        push_issue(blocking, "missing_peak_volume", "无法读取峰值音量，不能确认音轨有效。");
      } else if (*peak <= plan.min_peak_volume_db) {
        push_issue(blocking, "peak_volume_too_low",
                   "峰值音量 " + shortest_number(*peak) + "dB，疑似空音轨或全程静音。");
      } else if (*peak >= plan.max_peak_volume_db) {
        push_issue(warnings, "peak_volume_too_hot",
                   "峰值音量 " + shortest_number(*peak) + "dB，接近爆音，建议降低主轨或 BGM。");
      }
    }
  }

  // Unlike the volume check, a silence check that fails is a warning. A check that succeeds
  // without a ratio raises nothing.
  if (has_audio && silence) {
    if (!silence->ok) {
      push_issue(warnings, "silence_check_failed",
                 "无法完成静音覆盖检查：" + silence->error.value_or("ffmpeg silencedetect 失败"));
    } else if (const auto& share = silence->silent_coverage_ratio) {
      // The ratio is a share of 1, while the message shows percent: 0.956 is printed as "95.6%".
      // As with the mean volume, the blocking limit is tested before the warning one.
      if (*share >= plan.max_silent_coverage_ratio) {
        push_issue(blocking, "mostly_silent",
                   "静音覆盖 " + fixed_number(*share * 100.0, 1) + "%，疑似无声导出。");
      } else if (*share >= plan.warn_silent_coverage_ratio) {
        push_issue(warnings, "high_silence_coverage",
                   "静音覆盖 " + fixed_number(*share * 100.0, 1) + "%，请人工确认气口不是被剪成空白。");
      }
    }
  }

  if (has_video && picture) add_picture_warnings(warnings, *picture);

  // A warning just when frames were wanted and there is video to take them from; a plan with
  // extraction off gets none.
  if (has_video && plan.extract_review_frames && evidence.frame_count == 0) {
    push_issue(warnings, "review_frames_unavailable",
               "未能抽取导出成片复审帧，AI 无法直接复看真实导出画面。");
  }

  // The rules above used the unrounded duration; the record holds whole milliseconds. A value
  // shown as equal to a limit may therefore have been just below it.
  if (duration) v.duration_seconds = round_ms(*duration);
  v.has_video = has_video;
  v.has_audio = has_audio;
  v.video = std::move(video);
  v.audio = std::move(audio);
  // Copied whether or not the check succeeded, so a level read before a failure is still recorded.
  if (volume) {
    v.mean_volume_db = volume->mean_volume_db;
    v.max_volume_db = volume->max_volume_db;
  }
  if (silence) {
    v.silent_coverage_ratio = silence->silent_coverage_ratio;
    v.audible_coverage_ratio = silence->audible_coverage_ratio;
  }
  // find returns end() on a value that is not an object, so calling it before the is_object test
  // does no harm. The count covers all entries of the probe's list, not just video and audio;
  // without a list the field keeps its initial value.
  if (auto it = probe.find("streams"); probe.is_object() && it != probe.end() && it->is_array()) {
    v.stream_count = it->size();
  }
  v.file_size_bytes = plan.file_size_bytes;
  v.review_evidence_status = evidence.status;
  v.review_frame_count = evidence.frame_count;
  // Must stay after the last rule, since it reads the finished blocking list. Blocking issues
  // outrank frames: an export that has to be redone is not sent to review, even when frames exist.
  if (!blocking.empty()) v.export_review_next_action = "fix_export";
  else if (evidence.frame_count > 0) v.export_review_next_action = "review_export_frames";
  else v.export_review_next_action = "manual_review";
  return v;
}

namespace {

// Maps the next action set by build_validation to a status, an action and an instruction. The
// strings compared here must match those assigned there, because an unknown action would fall
// through to the manual review cases.
AgentGuidance base_agent_guidance(const ExportValidation& validation, const ExportReviewEvidence& evidence) {
  // Joins the codes, not the messages: "missing_audio, duration_too_short".
  auto join_codes = [](const std::vector<ValidationIssue>& list) {
    std::string out;
    for (const auto& issue : list) {
      if (!out.empty()) out += ", ";
      out += issue.code;
    }
    return out;
  };
  const std::string blocking = join_codes(validation.blocking_issues);
  const std::string warnings = join_codes(validation.warnings);
  const std::string& next = validation.export_review_next_action;

  if (next == "fix_export") {
    // The literal blocking_issues fills the sentence if the list is empty, so that it does not end
    // up without an object.
    return {"export_failed_quality_gate", "fix_export",
            "导出成片未通过硬性验收，先修复 " + (blocking.empty() ? std::string("blocking_issues") : blocking) +
                "，重新导出后再次调用 export_validate。"};
  }
  if (next == "review_export_frames") {
    // Warnings change the status alone; the action stays the same, as frames can be looked at in
    // both cases.
    return {validation.warnings.empty() ? "needs_export_review" : "needs_export_review_with_warnings",
            "review_export_frames",
            "读取 reviewEvidence.frames 的 " + std::to_string(evidence.frame_count) +
                " 张真实导出帧复看画面、字幕、黑屏和节奏；远程代理无法读取本机路径时，用 "
                "includeReviewFrameDataUrls=true 重跑 export_validate。"};
  }
  // Reached when nothing blocks and no frames exist. The warning codes are named here, since the
  // person reviewing has no frames to go by.
  if (!validation.warnings.empty()) {
    return {"needs_manual_export_review", "manual_review",
            "导出没有阻塞问题，但存在 " + warnings + "，且 AI 没有足够复审帧可看；交给人工听看或重新抽帧。"};
  }
  return {"needs_manual_export_review_without_frames", "manual_review",
          "导出没有阻塞问题，但 AI 没有复审帧可看；人工快速检查真实成片后再交付。"};
}

}  // namespace

// The guidance names black and still stretches wherever it sends the agent, so that the frames it
// looks at next include those times.
AgentGuidance build_export_validation_agent_guidance(const ExportValidation& validation,
                                                     const ExportReviewEvidence& evidence) {
  AgentGuidance guidance = base_agent_guidance(validation, evidence);
  for (const auto& issue : validation.warnings) {
    // Picks the issues by their codes, which must stay the same as in add_picture_warnings. The
    // appended message already holds the times. A failed picture check has another code and is not
    // appended.
    if (issue.code == "black_frames" || issue.code == "frozen_frames") guidance.agent_next_step += " " + issue.message;
  }
  return guidance;
}

// ---- report ----------------------------------------------------------------------------------

std::string build_validation_report(const ExportValidationResult& result) {
  const auto& v = result.validation;
  const auto& e = result.review_evidence;
  std::string r;
  auto line = [&r](const std::string& text) {
    r += text;
    r += '\n';
  };
  // A missing measurement is written as "unknown", so it cannot be mistaken for zero.
  auto or_unknown = [](const std::optional<double>& x) {
    return x ? shortest_number(*x) : std::string("unknown");
  };
  line("# 墨维AI剪辑导出验收报告");
  line("");
  line("- 文件：" + result.file);
  line("- 状态：" + result.status);
  line("- 代理状态：" + result.agent_status);
  line("- 代理下一步：" + result.agent_next_action);
  line("- 代理执行说明：" + result.agent_next_step);
  line(std::string("- 视频轨：") + (v.has_video ? "有" : "缺失"));
  line(std::string("- 音频轨：") + (v.has_audio ? "有" : "缺失"));
  line("- 时长：" + or_unknown(v.duration_seconds) + "s");
  line("- 文件大小：" + std::to_string(v.file_size_bytes) + " bytes");
  line("- mean_volume：" + or_unknown(v.mean_volume_db) + " dB");
  line("- max_volume：" + or_unknown(v.max_volume_db) + " dB");
  line("- 静音覆盖：" + (v.silent_coverage_ratio ? fixed_number(*v.silent_coverage_ratio * 100.0, 1) + "%"
                                                 : std::string("unknown")));
  // Without a successful picture check both lines are left out. "无" in them therefore means that
  // the video was checked and nothing was found.
  if (result.picture && result.picture->ok) {
    auto spans = [](const std::vector<PictureSpan>& list) { return list.empty() ? std::string("无") : span_list(list); };
    line("- 黑屏片段：" + spans(result.picture->black));
    line("- 静止画面：" + spans(result.picture->frozen));
  }
  line("- 成片复审帧：" + std::to_string(e.frame_count));
  line("- 下一步：" + v.export_review_next_action);
  line("");
  line("## 阻塞问题");
  line("");
  // An explicit "无" tells an empty section from a report that was cut off; the warnings and the
  // frames below do the same.
  if (v.blocking_issues.empty()) line("- 无");
  for (const auto& issue : v.blocking_issues) line("- [" + issue.code + "] " + issue.message);
  line("");
  line("## 警告");
  line("");
  if (v.warnings.empty()) line("- 无");
  for (const auto& issue : v.warnings) line("- [" + issue.code + "] " + issue.message);
  line("");
  line("## 成片复审证据");
  line("");
  if (e.frames.empty()) line("- 无可用复审帧");
  // Lists the path on disk alone; embedded frame data stays in the JSON result and is not copied
  // into the report.
  for (const auto& frame : e.frames) line("- " + shortest_number(frame.time_seconds) + "s: " + frame.path);
  return r;
}

}  // namespace zentu::exporting
