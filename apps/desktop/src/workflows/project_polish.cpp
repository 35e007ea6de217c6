/*
 * Runs the `project_polish` tool: it applies transitions, adds background music and validates the
 * project through the page bridge, then reports everything as one tool result.
 * `build_project_polish_plan` first turns loosely shaped arguments into call arguments and
 * switches, without touching the bridge. `execute_project_polish` then sends the planned calls one
 * after another through `run_project_polish_step`, which appends a record to the shared `steps`
 * array. A failed step either ends the run with an error result or, under `continue_on_error`,
 * leaves a failure object in its slot.
 */
#include "workflows/project_polish.h"

#include <initializer_list>

namespace zentu::workflows {

using nlohmann::json;

// Null counts as absent here, unlike in `member`, which returns a pointer to it. A caller may
// therefore send null for "not set" and still reach the next candidate or the default.
std::optional<json> nested_value(const json* parent, std::string_view key) {
  if (!parent) return std::nullopt;
  const json* m = member(*parent, key);
  if (!m || m->is_null()) return std::nullopt;
  return *m;
}

// Takes the pairs by value so that their values can be moved out. If a name comes twice, the later
// non-null value replaces the earlier one.
json compact_json_object(std::vector<std::pair<std::string, std::optional<json>>> pairs) {
  json out = json::object();
  for (auto& [name, value] : pairs) {
    if (value && !value->is_null()) out[name] = std::move(*value);
  }
  return out;
}

namespace {

// One candidate: a member of the nested object (T or B) or a top-level member of args.
struct Candidate {
  bool nested;
  const char* name;
};

// The first non-null value in list order wins, whatever its type, so `false`, 0 and "" end the
// search too. With nested {"volumeDb": null} and args {"bgmVolumeDb": -10} the null is passed over
// and -10 returned.
std::optional<json> first_candidate(const json* nested, const json& args, std::initializer_list<Candidate> list,
                                    std::optional<json> fallback = std::nullopt) {
  for (const auto& c : list) {
    auto value = nested_value(c.nested ? nested : &args, c.name);
    if (value) return value;
  }
  return fallback;
}

// Null, 0, the text "false" and an absent member do not count as false, so they leave a step
// switched on.
bool is_false(const json* value) { return value && value->is_boolean() && !value->get<bool>(); }

// One switch is enough to turn a step off: {"bgm": false}, {"applyBgm": false} or {"bgm":
// {"enabled": false}}. `applyBgm: true` does not override the other two.
bool step_enabled(const json& args, const char* object_name, const char* switch_name) {
  const json* nested = member(args, object_name);
  if (is_false(nested) || is_false(member(args, switch_name))) return false;
  if (nested && is_false(member(*nested, "enabled"))) return false;
  return true;
}

// Looks for a non-blank string that can locate audio; `name` and `mimeType` do not count, nor does
// a numeric mediaId such as 42.
bool names_audio_source(const json& bgm) {
  for (const char* name : {"mediaId", "url", "tauriPath", "localPath", "base64"}) {
    const json* m = member(bgm, name);
    if (m && m->is_string() && !is_blank(m->get_ref<const std::string&>())) return true;
  }
  return false;
}

// Values for `Candidate::nested`: T reads the step's nested object, A the top level of args.
constexpr bool T = true;
constexpr bool A = false;

}  // namespace

ProjectPolishPlan build_project_polish_plan(const json& args) {
  ProjectPolishPlan plan;
  // Both pointers may be null or point at a non-object such as `true`; `nested_value` copes with
  // either, and the top-level names are then used.
  const json* t = member(args, "transitions");
  const json* b = member(args, "bgm");

  plan.transitions_enabled = step_enabled(args, "transitions", "applyTransitions");
  plan.bgm_enabled = step_enabled(args, "bgm", "applyBgm");

  // Nested members go before top-level ones: {"transitions": {"type": "wipe"}, "transitionType":
  // "fade"} gives "wipe". `applyTo` and `pairs` have no default and are left out when not given.
  plan.transitions = compact_json_object({
      {"type", first_candidate(t, args, {{T, "type"}, {A, "transitionType"}}, json("crossfade"))},
      {"durationSeconds", first_candidate(t, args,
                                          {{T, "durationSeconds"}, {A, "transitionDurationSeconds"},
                                           {A, "durationSeconds"}},
                                          json(0.35))},
      {"applyTo", first_candidate(t, args, {{T, "applyTo"}, {A, "transitionApplyTo"}})},
      {"pairs", first_candidate(t, args, {{T, "pairs"}, {A, "transitionPairs"}})},
  });

  // Down to `timelineStart` the unprefixed top-level name is a last resort; from `duration` on it
  // is not read, so a top-level `loop` is ignored while `bgmLoop` counts.
  json bgm = compact_json_object({
      {"mediaId", first_candidate(b, args, {{T, "mediaId"}, {A, "bgmMediaId"}, {A, "mediaId"}})},
      {"name", first_candidate(b, args, {{T, "name"}, {A, "bgmName"}, {A, "name"}})},
      {"url", first_candidate(b, args, {{T, "url"}, {A, "bgmUrl"}, {A, "url"}})},
      {"tauriPath", first_candidate(b, args, {{T, "tauriPath"}, {A, "bgmTauriPath"}, {A, "tauriPath"}})},
      {"localPath", first_candidate(b, args, {{T, "localPath"}, {A, "bgmLocalPath"}, {A, "localPath"}})},
      {"base64", first_candidate(b, args, {{T, "base64"}, {A, "bgmBase64"}, {A, "base64"}})},
      {"mimeType", first_candidate(b, args, {{T, "mimeType"}, {A, "bgmMimeType"}, {A, "mimeType"}})},
      {"start", first_candidate(b, args, {{T, "start"}, {A, "bgmStart"}, {A, "start"}})},
      {"timelineStart",
       first_candidate(b, args, {{T, "timelineStart"}, {A, "bgmTimelineStart"}, {A, "timelineStart"}})},
      {"duration", first_candidate(b, args, {{T, "duration"}, {A, "bgmDuration"}})},
      {"sourceStart", first_candidate(b, args, {{T, "sourceStart"}, {A, "bgmSourceStart"}})},
      {"sourceEnd", first_candidate(b, args, {{T, "sourceEnd"}, {A, "bgmSourceEnd"}})},
      {"volumeDb", first_candidate(b, args, {{T, "volumeDb"}, {A, "bgmVolumeDb"}}, json(-18))},
      {"loop", first_candidate(b, args, {{T, "loop"}, {A, "bgmLoop"}})},
      {"fadeInSeconds", first_candidate(b, args, {{T, "fadeInSeconds"}, {A, "bgmFadeInSeconds"}}, json(1))},
      {"fadeOutSeconds", first_candidate(b, args, {{T, "fadeOutSeconds"}, {A, "bgmFadeOutSeconds"}}, json(1))},
      {"ducking", first_candidate(b, args, {{T, "ducking"}, {A, "bgmDucking"}}, json(true))},
      {"duckingVolumeDb",
       first_candidate(b, args, {{T, "duckingVolumeDb"}, {A, "bgmDuckingVolumeDb"}}, json(-24))},
  });
  // The defaults for volume, fades and ducking keep `bgm` from ever being empty, so the presence
  // of an audio source decides whether there is music to apply.
  if (names_audio_source(bgm)) plan.bgm = std::move(bgm);

  // A value of another type counts as absent: {"validate": "false"} still validates.
  plan.continue_on_error = bool_member(args, "continueOnError").value_or(false);
  plan.validate = bool_member(args, "validate").value_or(true);
  return plan;
}

namespace {

// Fills a failed step's slot when the run goes on, which tells it apart from the null of a skipped
// step.
json failure_object(const std::string& message) {
  json out = json::object();
  out["error"] = true;
  out["message"] = message;
  return out;
}

// What a step gives back: go on with a value, or stop with a finished tool result.
struct StepOutcome {
  bool stop = false;
  json value;
};

// `call` and `steps` are held by reference across the suspension, so the caller must keep both
// alive until this finishes; `execute_project_polish` does so by awaiting it directly.
boost::asio::awaitable<StepOutcome> run_project_polish_step(const RawBridgeCall& call, json& steps,
                                                            const char* name, const char* method, json args,
                                                            bool continue_on_error) {
  auto started = now_ms();
  auto outcome = co_await call(method, std::move(args));
  // These are wall-clock readings; if the clock is set back during the call, the duration becomes
  // 0 instead of wrapping round.
  auto duration = elapsed_ms(started, now_ms());
  json record = json::object();
  record["name"] = name;
  record["durationMs"] = duration;
  if (outcome) {
    record["status"] = "ok";
    steps.push_back(std::move(record));
    co_return StepOutcome{false, std::move(*outcome)};
  }
  record["status"] = "failed";
  record["error"] = outcome.error();
  steps.push_back(std::move(record));
  if (continue_on_error) co_return StepOutcome{false, failure_object(outcome.error())};
  // The caller returns this result as it is, so the records gathered in `steps` so far do not
  // reach the reader.
  co_return StepOutcome{true, tool_result(std::string(name) + " 失败：" + outcome.error(), true)};
}

json skipped(const char* name, const char* reason) {
  return json{{"name", name}, {"status", "skipped"}, {"reason", reason}};
}

}  // namespace

// Taking both parameters by value keeps them in the coroutine frame, where they outlive the awaits
// below.
boost::asio::awaitable<json> execute_project_polish(json arguments, RawBridgeCall call) {
  auto plan = build_project_polish_plan(arguments);
  auto started = now_ms();
  json transitions = nullptr, bgm = nullptr, validation = nullptr;
  json steps = json::array();
  json warnings = json::array();

  if (plan.transitions_enabled) {
    auto out = co_await run_project_polish_step(call, steps, "transitions_apply", "applyTransitions",
                                                std::move(plan.transitions), plan.continue_on_error);
    if (out.stop) co_return std::move(out.value);
    transitions = std::move(out.value);
  } else {
    steps.push_back(skipped("transitions_apply", "disabled"));
  }

  if (plan.bgm_enabled && plan.bgm) {
    auto out = co_await run_project_polish_step(call, steps, "bgm_apply", "applyBgm", std::move(*plan.bgm),
                                                plan.continue_on_error);
    if (out.stop) co_return std::move(out.value);
    bgm = std::move(out.value);
  } else if (plan.bgm_enabled) {
    // Music was not switched off but has no source: this gives a warning and a skip record, not a
    // failure, so `ok` can stay true.
    warnings.push_back(kMissingBgmSourceWarning);
    steps.push_back(skipped("bgm_apply", "missing_bgm_source"));
  } else {
    steps.push_back(skipped("bgm_apply", "disabled"));
  }

  // Comes last so that the page is asked to validate after both changes were sent.
  if (plan.validate) {
    auto out = co_await run_project_polish_step(call, steps, "project_validate", "validateProject", json::object(),
                                                plan.continue_on_error);
    if (out.stop) co_return std::move(out.value);
    validation = std::move(out.value);
  } else {
    steps.push_back(skipped("project_validate", "disabled"));
  }

  bool ok = true;
  // Finds a failure only under `continue_on_error`, since otherwise a failed step has already
  // returned. It has to run before `steps` is moved into the result.
  for (const auto& step : steps) {
    const json* status = member(step, "status");
    if (status && status->is_string() && status->get_ref<const std::string&>() == "failed") ok = false;
  }

  json result = json::object();
  result["ok"] = ok;
  result["workflow"] = "project_polish";
  result["durationMs"] = elapsed_ms(started, now_ms());
  result["transitions"] = std::move(transitions);
  result["bgm"] = std::move(bgm);
  result["validation"] = std::move(validation);
  result["warnings"] = std::move(warnings);
  result["steps"] = std::move(steps);
  // Carries no `isError` even when `ok` is false; the reader learns of tolerated failures from
  // `ok` and `steps`.
  co_return tool_result(pretty_json(result));
}

}  // namespace zentu::workflows
