/*
 * Checks the polish workflow in two stages: how loose JSON arguments become a plan, and how
 * running that plan turns into bridge calls and one tool answer. The plan test walks a table and
 * needs no page. Each run test gives a ScriptedPage a function that answers by method name, runs
 * the workflow to its end, then looks at the recorded calls, the answer or both. Steps run in the
 * order transitions, music, validation, and the indexes into calls and steps rely on that order.
 */
#include "workflows/project_polish.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace zentu::workflows {
namespace {

using nlohmann::json;
using test::run_sync;
using test::ScriptedPage;
using test::text_of;

// Rows fill this by position, and the four trailing switches default to what a plan holds when the
// arguments leave them alone. A row can stop at the last switch it changes, but to expect
// bgm_enabled false it must also spell out transitions_enabled true. Reordering the booleans would
// still compile and change what the rows mean.
struct PlanCase {
  const char* name;
  json args;
  json transitions;
  json bgm;  // null: the plan has no BGM object
  bool transitions_enabled = true;
  bool bgm_enabled = true;
  bool continue_on_error = false;
  bool validate = true;
};

const json kDefaultTransitions = {{"durationSeconds", 0.35}, {"type", "crossfade"}};

// Starts from the full default music object and lets members add to it or replace a default, so an
// expectation names only what differs. With volumeDb -20 the result has -20 in place of -18 and
// keeps ducking and both fades.
json bgm_with(json members) {
  json out = {{"ducking", true}, {"duckingVolumeDb", -24}, {"fadeInSeconds", 1}, {"fadeOutSeconds", 1},
              {"volumeDb", -18}};
  for (auto& [k, v] : members.items()) out[k] = v;
  return out;
}

TEST(ProjectPolishPlan, ArgumentFormsDefaultsAndSwitches) {
  // The rows fix how a value is chosen: a nested member wins over its flat alias, a nested null
  // counts as absent, and a blank string does not. So durationSeconds null with
  // transitionDurationSeconds 0.5 gives 0.5, while a mediaId of one space stays in the plan and
  // hides bgmMediaId m1. Switches react only to real booleans.
  const std::vector<PlanCase> cases = {
      {"empty", json::object(), kDefaultTransitions, nullptr},
      {"not an object", json::array({1}), kDefaultTransitions, nullptr},
      {"transitions false", {{"transitions", false}}, kDefaultTransitions, nullptr, false},
      {"applyTransitions false", {{"applyTransitions", false}}, kDefaultTransitions, nullptr, false},
      {"enabled false", {{"transitions", {{"enabled", false}}}}, kDefaultTransitions, nullptr, false},
      {"string false leaves it on", {{"transitions", "false"}}, kDefaultTransitions, nullptr, true},
      {"enabled null leaves it on", {{"transitions", {{"enabled", nullptr}}}}, kDefaultTransitions, nullptr, true},
      {"applyBgm false keeps the object",
       {{"applyBgm", false}, {"bgm", {{"mediaId", "m1"}}}},
       kDefaultTransitions,
       bgm_with({{"mediaId", "m1"}}),
       true,
       false},
      {"nested null falls to the flat alias",
       {{"transitions", {{"durationSeconds", nullptr}}}, {"transitionDurationSeconds", 0.5}},
       {{"durationSeconds", 0.5}, {"type", "crossfade"}},
       nullptr},
      {"values pass through unchanged",
       {{"transitions", {{"durationSeconds", "fast"}, {"applyTo", "all"}, {"speed", 2}}},
        {"transitionPairs", json::array({1, 2})}},
       {{"applyTo", "all"}, {"durationSeconds", "fast"}, {"pairs", {1, 2}}, {"type", "crossfade"}},
       nullptr},
      {"plain top-level duration", {{"durationSeconds", 1}}, {{"durationSeconds", 1}, {"type", "crossfade"}}, nullptr},
      {"plain top-level media id", {{"mediaId", "m1"}}, kDefaultTransitions, bgm_with({{"mediaId", "m1"}})},
      {"name alone is no source", {{"name", "song"}}, kDefaultTransitions, nullptr},
      {"a number is no source", {{"bgm", {{"mediaId", 42}}}}, kDefaultTransitions, nullptr},
      {"blank nested hides the alias but url counts",
       {{"bgm", {{"mediaId", " "}}}, {"bgmMediaId", "m1"}, {"bgmUrl", "https://x/a.mp3"}},
       kDefaultTransitions,
       bgm_with({{"mediaId", " "}, {"url", "https://x/a.mp3"}})},
      {"unknown and enabled members are not copied; null defaults",
       {{"bgm", {{"tauriPath", "/m/a.mp3"}, {"volume", 0.5}, {"enabled", true}, {"volumeDb", nullptr}}},
        {"bgmVolumeDb", nullptr}, {"bgmLoop", false}, {"bgmFadeOutSeconds", 3}},
       kDefaultTransitions,
       bgm_with({{"tauriPath", "/m/a.mp3"}, {"loop", false}, {"fadeOutSeconds", 3}})},
      {"switches only as booleans", {{"validate", "false"}, {"continueOnError", 1}}, kDefaultTransitions, nullptr},
      {"switches as booleans",
       {{"validate", false}, {"continueOnError", true}},
       kDefaultTransitions,
       nullptr,
       true,
       true,
       true,
       false},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure, since all rows share the same assertion lines.
    SCOPED_TRACE(c.name);
    auto plan = build_project_polish_plan(c.args);
    EXPECT_EQ(plan.transitions, c.transitions);
    // Equality alone is too loose, because nlohmann compares numbers by value and treats 1 and 1.0
    // as equal. The dumped text tells them apart, and its keys are sorted, so the order of members
    // in a row does not matter.
    EXPECT_EQ(plan.transitions.dump(), c.transitions.dump());  // 0.35 stays a float, -18 an integer
    if (c.bgm.is_null()) EXPECT_FALSE(plan.bgm.has_value());
    else {
      // Guards the dereference below. A failure here ends the whole test, so later rows are not
      // run.
      ASSERT_TRUE(plan.bgm.has_value());
      EXPECT_EQ(plan.bgm->dump(), c.bgm.dump());
    }
    EXPECT_EQ(plan.transitions_enabled, c.transitions_enabled);
    EXPECT_EQ(plan.bgm_enabled, c.bgm_enabled);
    EXPECT_EQ(plan.continue_on_error, c.continue_on_error);
    EXPECT_EQ(plan.validate, c.validate);
  }
}

// Empty arguments still run transitions with their defaults, and validation. Music has no source,
// so it makes no call but still gets a step entry and a warning: two calls, three steps, and ok
// stays true.
TEST(ProjectPolishRun, WithoutMusicAppliesTransitionsAndValidates) {
  ScriptedPage page([](const std::string& method, const json&) -> json {
    if (method == "applyTransitions") return {{"applied", 3}, {"error", false}};
    return {{"valid", true}};
  });
  auto out = run_sync(execute_project_polish(json::object(), page.call()));
  EXPECT_FALSE(out.contains("isError"));
  auto calls = page.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, "applyTransitions");
  EXPECT_EQ(calls[0].second.dump(), R"({"durationSeconds":0.35,"type":"crossfade"})");
  EXPECT_EQ(calls[1].first, "validateProject");
  EXPECT_EQ(calls[1].second, json::object());

  auto result = text_of(out);
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["workflow"], "project_polish");
  EXPECT_TRUE(result["durationMs"].is_number_unsigned());
  EXPECT_EQ(result["transitions"], (json{{"applied", 3}, {"error", false}}));  // error false is a success
  EXPECT_EQ(result["bgm"], nullptr);
  EXPECT_EQ(result["validation"], (json{{"valid", true}}));
  EXPECT_EQ(result["warnings"], json::array({kMissingBgmSourceWarning}));
  ASSERT_EQ(result["steps"].size(), 3u);
  EXPECT_EQ(result["steps"][0]["status"], "ok");
  EXPECT_TRUE(result["steps"][0].contains("durationMs"));
  EXPECT_FALSE(result["steps"][0].contains("reason"));
  // Comparing the whole object also proves that a skipped step carries no durationMs.
  EXPECT_EQ(result["steps"][1], (json{{"name", "bgm_apply"}, {"reason", "missing_bgm_source"}, {"status", "skipped"}}));
  EXPECT_EQ(result["steps"][2]["name"], "project_validate");
  // The text lists members in name order.
  auto text = out["content"][0]["text"].get<std::string>();
  // The search text includes the quotes, so it cannot match the step name bgm_apply.
  EXPECT_LT(text.find("\"bgm\""), text.find("\"durationMs\""));
  EXPECT_LT(text.find("\"warnings\""), text.find("\"workflow\""));
}

TEST(ProjectPolishRun, WithMusicSendsTheBgmObject) {
  // Echoing the method name shows which call's answer landed under which member of the result.
  ScriptedPage page([](const std::string& method, const json&) -> json { return {{"method", method}}; });
  json args = {{"bgm", {{"mediaId", "song-1"}, {"volumeDb", -20}}}, {"transitionType", "fade"}};
  auto result = text_of(run_sync(execute_project_polish(args, page.call())));
  auto calls = page.calls();
  ASSERT_EQ(page.methods(), (std::vector<std::string>{"applyTransitions", "applyBgm", "validateProject"}));
  EXPECT_EQ(calls[0].second["type"], "fade");
  EXPECT_EQ(calls[1].second, bgm_with({{"mediaId", "song-1"}, {"volumeDb", -20}}));
  EXPECT_EQ(result["bgm"], (json{{"method", "applyBgm"}}));
  EXPECT_EQ(result["warnings"], json::array());
  EXPECT_EQ(result["steps"][1]["status"], "ok");
}

TEST(ProjectPolishRun, AllStepsOffMakeNoCall) {
  ScriptedPage page([](const std::string&, const json&) -> json { return json::object(); });
  json args = {{"transitions", false}, {"bgm", false}, {"validate", false}};
  auto result = text_of(run_sync(execute_project_polish(args, page.call())));
  EXPECT_TRUE(page.calls().empty());
  EXPECT_EQ(result["ok"], true);
  for (const auto& step : result["steps"]) {
    EXPECT_EQ(step["reason"], "disabled");
    EXPECT_FALSE(step.contains("durationMs"));
  }
  EXPECT_EQ(result["transitions"], nullptr);
  EXPECT_EQ(result["validation"], nullptr);
  // Music switched off on purpose gives no warning, unlike music left on without a source.
  EXPECT_EQ(result["warnings"], json::array());
}

TEST(ProjectPolishRun, FailureStopsOrContinues) {
  // Only the transitions fail, so the two runs below differ just in continueOnError. An error
  // object with a message counts as a failure, unlike the plain false in the first run test.
  auto failing = [](const std::string& method, const json&) -> json {
    if (method == "applyTransitions") return {{"error", {{"message", "没有主轨"}}}};
    return {{"ok", true}};
  };
  {
    ScriptedPage page(failing);
    auto out = run_sync(execute_project_polish({{"mediaId", "m"}}, page.call()));
    EXPECT_EQ(out["isError"], true);
    EXPECT_EQ(out["content"][0]["text"], "transitions_apply 失败：没有主轨");
    // A music source was given, so the absent applyBgm call comes from the stop and not from a
    // skipped step.
    EXPECT_EQ(page.methods(), std::vector<std::string>{"applyTransitions"});
  }
  {
    ScriptedPage page(failing);
    auto out = run_sync(execute_project_polish({{"mediaId", "m"}, {"continueOnError", true}}, page.call()));
    // The failure moves from the tool level into the body: no isError, but ok is false and the
    // failed step keeps its message.
    EXPECT_FALSE(out.contains("isError"));
    auto result = text_of(out);
    EXPECT_EQ(result["ok"], false);
    // The page sent the message nested under error; the result holds it flat, beside error true.
    EXPECT_EQ(result["transitions"], (json{{"error", true}, {"message", "没有主轨"}}));
    EXPECT_EQ(result["steps"][0]["status"], "failed");
    EXPECT_EQ(result["steps"][0]["error"], "没有主轨");
    EXPECT_EQ(page.methods(), (std::vector<std::string>{"applyTransitions", "applyBgm", "validateProject"}));
  }
}

TEST(ProjectPolishRun, UnansweredBgmTimesOutWithItsSeconds) {
  ScriptedPage page([](const std::string& method, const json&) -> json {
    // Sleeps past the 100 ms that call(true) allows, so the wait runs out before the answer comes.
    if (method == "applyBgm") std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return json::object();
  });
  auto out = run_sync(execute_project_polish({{"bgmUrl", "https://x/a.mp3"}}, page.call(true)));
  EXPECT_EQ(out["isError"], true);
  // The 180 comes from the bridge's table of seconds for applyBgm, not from the time really
  // waited.
  EXPECT_EQ(out["content"][0]["text"], "bgm_apply 失败：Bridge 调用超时（180秒）");
}

}  // namespace
}  // namespace zentu::workflows
