// The bridge method table: well formed, and the limits it derives agree with each other.
#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/bridge_protocol.h"

namespace zentu::bridge {
namespace {

TEST(BridgeProtocol, TableListsTheCapabilitiesMethodsOnce) {
  const auto names = bridge_method_names();
  ASSERT_EQ(names.size(), 37u);
  EXPECT_EQ(names.front(), "getCapabilities");
  EXPECT_EQ(names.back(), "localMedia.desktopInfo");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  // The table the engine receives is the same text the native side parsed.
  EXPECT_EQ(nlohmann::json::parse(bridge_methods_json())["methods"].size(), names.size());
}

TEST(BridgeProtocol, EngineNeverGivesUpBeforeANativeCaller) {
  for (const auto& entry : bridge_methods()) {
    const std::uint64_t longest = std::max(entry.native_wait_seconds, entry.route_wait_seconds.value_or(0));
    EXPECT_GE(entry.call_ms, longest * 1000) << entry.name;
    EXPECT_GT(entry.ready_ms, 0u) << entry.name;
  }
}

TEST(BridgeProtocol, RowsCarryTheirShapeAndWaits) {
  struct Case {
    const char* name;
    const char* args;
    const char* answer;
    std::uint64_t native;
    std::optional<std::uint64_t> route;
    std::uint64_t ready_ms;
  };
  const Case cases[] = {
      {"getCapabilities", "none", "engine", 30, std::nullopt, 12000},
      {"listProjects", "none", "result", 10, 10, 7000},
      {"importMedia", "object", "result", 120, 120, 12000},
      {"applyTransitions", "object", "result", 30, 120, 12000},
      {"player.seek", "seconds", "ok", 30, 120, 12000},
      {"localMedia.readFile", "path", "result", 30, std::nullopt, 12000},
      {"exportProject", "object", "result", 300, 300, 12000},
      // Uploading and cloud advice run as long as the page lets them (120 s): their callers wait as long.
      {"uploadMediaToMorviCloud", "object", "result", 120, std::nullopt, 12000},
      {"requestCloudVideoAdvice", "object", "result", 120, std::nullopt, 12000},
  };
  for (const auto& c : cases) {
    const BridgeMethod* entry = find_bridge_method(c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(entry->args, c.args) << c.name;
    EXPECT_EQ(entry->answer, c.answer) << c.name;
    EXPECT_EQ(bridge_native_wait_seconds(c.name), c.native) << c.name;
    EXPECT_EQ(entry->route_wait_seconds, c.route) << c.name;
    EXPECT_EQ(entry->ready_ms, c.ready_ms) << c.name;
  }
  EXPECT_EQ(find_bridge_method("importmedia"), nullptr);
  EXPECT_EQ(bridge_native_wait_seconds("someFutureMethod"), 30u);
  EXPECT_THROW(bridge_route_wait_seconds("getCapabilities"), std::logic_error);
}

// The HTTP routes and MCP tools that forward one method each are the table's: one of each per
// method at most, every method with a route wait has its route (the export's is the export route),
// and the arguments are built as the row says.
TEST(BridgeProtocol, RoutesAndToolsComeFromTheTable) {
  std::set<std::string> routes;
  std::size_t tools = 0;
  for (const auto& entry : bridge_methods()) {
    if (!entry.route_path.empty()) EXPECT_TRUE(routes.insert(entry.route_verb + " " + entry.route_path).second) << entry.name;
    EXPECT_EQ(entry.route_wait_seconds.has_value(), !entry.route_path.empty() || entry.name == "exportProject") << entry.name;
    if (entry.tool.empty()) continue;
    ++tools;
    EXPECT_EQ(find_bridge_method_by_tool(entry.tool), &entry) << entry.tool;
  }
  EXPECT_EQ(routes.size(), 22u);
  EXPECT_EQ(tools, 27u);
  EXPECT_TRUE(routes.contains("GET /api/projects") && routes.contains("POST /api/player/seek"));
  EXPECT_EQ(find_bridge_method_by_tool("project_list")->name, "listProjects");
  EXPECT_EQ(find_bridge_method_by_tool("bridge_call"), nullptr);
  const BridgeMethod& create = *find_bridge_method("createProject");
  EXPECT_EQ(bridge_call_arguments(create, {{"name", 5}}), nlohmann::json({{"name", "未命名项目"}}));
  EXPECT_EQ(bridge_call_arguments(*find_bridge_method("listProjects"), {{"a", 1}}), nlohmann::json::object());
  EXPECT_EQ(bridge_generic_route_wait_seconds(), 120u);
}

// The list bounds the page checks, the capabilities document and the tool schemas state.
TEST(BridgeProtocol, ListBoundsComeFromTheTable) {
  const auto table = nlohmann::json::parse(bridge_methods_json())["inputBounds"];
  const InputBounds& bounds = bridge_input_bounds();
  EXPECT_EQ(bounds.lists.size(), table["lists"].size());
  for (const auto& [name, bound] : bounds.lists) EXPECT_EQ(bridge_list_bound(name), table["lists"][name]) << name;
  EXPECT_EQ(bridge_list_bound("media"), 500u);
  EXPECT_EQ(bridge_list_bound("captions"), 10000u);
  EXPECT_EQ(bridge_list_bound("notNamedAnywhere"), bounds.other_lists);
  EXPECT_EQ(bounds.stacked_captions, 8u);
  EXPECT_EQ(bounds.stacked_clips, 8u);
  EXPECT_EQ(bounds.looped_clips, table["loopedClips"]);
  EXPECT_EQ(bounds.looped_clips, bridge_list_bound("audio"));  // as many as one clip list may hold
  EXPECT_EQ(bounds.project_name, table["projectName"]);
}

// Project names are refused as the page refuses them: by characters (not bytes), and for the C0,
// DEL and C1 control characters.
TEST(BridgeProtocol, ProjectNamesNoProjectMayTake) {
  std::string cjk;
  for (int i = 0; i < 100; ++i) cjk += "剪";
  const std::pair<std::string, std::string> cases[] = {
      {cjk, ""},
      {std::string(100, 'x'), ""},
      {"🎬 旅行 Vlog", ""},
      {cjk + "x", "n must hold at most 100 characters (got 101)"},
      {std::string("a\0b", 3), "n must hold no control character (got U+0000 at character 2)"},
      {"旅行\t短片", "n must hold no control character (got U+0009 at character 3)"},
      {"a\x7f", "n must hold no control character (got U+007F at character 2)"},
      {"下一行\xC2\x85", "n must hold no control character (got U+0085 at character 4)"},
      {"\xC2\xA0non-breaking space", ""},
  };
  for (const auto& [name, refusal] : cases) EXPECT_EQ(project_name_refusal("n", name).value_or(""), refusal) << name;
}

// Every list at its bound is taken and one more item is refused, by the list's member name wherever
// it stands, naming who was called, the list's path, the bound and the count.
TEST(BridgeProtocol, ListsBeyondTheirBoundAreRefused) {
  using nlohmann::json;
  const auto items = [](std::size_t n) { return json(std::vector<json>(n, json::object())); };
  struct Case {
    const char* path;
    std::uint64_t bound;
    std::function<json(json)> args;
  };
  const Case cases[] = {
      {"media", 500, [](json l) { return json{{"media", l}}; }},
      {"timeline.main", 10000, [](json l) { return json{{"timeline", {{"main", l}}}}; }},
      {"updates", 1000, [](json l) { return json{{"updates", l}}; }},
      {"updates[0].elementIds", 10000, [](json l) { return json{{"updates", {{{"elementIds", l}}}}}; }},
      {"exportValidation.reviewEvidence.frames", 64, [](json l) { return json{{"exportValidation", {{"reviewEvidence", {{"frames", l}}}}}}; }},
      {"currentPlan.timeline", 10000, [](json l) { return json{{"currentPlan", {{"timeline", l}}}}; }},
      {"stillSpans", 10000, [](json l) { return json{{"stillSpans", l}}; }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list_bound_refusal("m", c.args(items(c.bound))), std::nullopt) << c.path;
    EXPECT_EQ(list_bound_refusal("m", c.args(items(c.bound + 1))),
              "m " + std::string(c.path) + " must hold at most " + std::to_string(c.bound) + " items (got " + std::to_string(c.bound + 1) + ")");
  }
  EXPECT_EQ(list_bound_refusal("m", items(10001)), "m arguments must hold at most 10000 items (got 10001)");
  // Nested deep, the walk keeps its own stack (the servers parse no more than 128 levels).
  json deep = json::array();
  for (int i = 0; i < 2000; ++i) deep = json::array({std::move(deep)});
  json nested = json::object();
  nested["captions"] = std::move(deep);
  EXPECT_EQ(list_bound_refusal("m", nested), std::nullopt);
}

// Arguments that are not an object are refused for the methods that take arguments, before any
// call: what the page would make of them is no arguments at all.
TEST(BridgeProtocol, ArgumentsThatAreNotAnObjectAreRefused) {
  using nlohmann::json;
  EXPECT_EQ(bridge_arguments_refusal("applyTimeline", json::array({1, 2, 3})),
            "applyTimeline takes an object of named arguments (got [1,2,3])");
  EXPECT_EQ(bridge_arguments_refusal("player.seek", json("3")), R"(player.seek takes an object of named arguments (got "3"))");
  EXPECT_EQ(bridge_arguments_refusal("localMedia.readFile", json(false)),
            "localMedia.readFile takes an object of named arguments (got false)");
  for (const json& fine : {json::object(), json(nullptr)}) EXPECT_EQ(bridge_arguments_refusal("applyTimeline", fine), std::nullopt);
  EXPECT_EQ(bridge_arguments_refusal("listProjects", json::array()), std::nullopt);  // takes none
  EXPECT_EQ(bridge_arguments_refusal("someFutureMethod", json::array()), std::nullopt);  // the page answers
  // A long value is quoted cut short, never inside a character.
  const std::string text = *bridge_arguments_refusal("importSrt", json(std::string(300, 'x') + "字"));
  EXPECT_EQ(text, "importSrt takes an object of named arguments (got \"" + std::string(199, 'x') + "…)");
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "字";  // 3 bytes each: byte 200 falls inside one
  const std::string cut = *bridge_arguments_refusal("importSrt", json(wide));
  EXPECT_NO_THROW(json(cut).dump()) << "the refusal is no longer valid UTF-8";
  EXPECT_TRUE(cut.ends_with("字…)")) << cut;
  // The shaped routes and tools pass such input through unchanged, for this refusal.
  EXPECT_EQ(bridge_call_arguments(*find_bridge_method("importMedia"), json::array({1})), json::array({1}));
  EXPECT_EQ(bridge_call_arguments(*find_bridge_method("importMedia"), json(nullptr)), json({{"media", json::array()}}));
}

}  // namespace
}  // namespace zentu::bridge
