/*
 * Tests the way of an MCP tool call: its name and arguments are mapped to a bridge method, then
 * answered here, by an installed handler or by a page that polls the bridge queue, and the answer
 * is wrapped as a tool result. The mapping and formatting tests call their functions directly,
 * while the fixture's tests mostly run execute_tool to its end against a fresh McpState. Where a
 * page is needed, a FakePage made on the state's queue plays it. The tool handlers and the bridge
 * wait policy are shared by the whole process, so the fixture sets them before each test and puts
 * them back after it.
 */
#include <atomic>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <boost/asio/post.hpp>

#include "common/blocking_pool.h"
#include "fake_page.h"
#include "mcp/json_rpc.h"
#include "mcp/tools.h"
#include "message_fixtures.h"
#include "pool_hold.h"
#include "test_helpers.h"

namespace zentu::mcp {
namespace {

using nlohmann::json;
using testing_support::run_sync;
namespace fs = std::filesystem;

TEST(ToolToBridge, MapsEveryRow) {
  struct Case {
    const char* tool;
    json args;
    const char* method;
    json sent;
  };
  // Arbitrary arguments: a row that expects them back shows a pass-through, and a row that expects
  // {} shows that the tool drops what it was given.
  const json some = {{"a", 1}, {"b", {1, 2}}};
  // Values of a wrong type give a default instead of an error: name 5 becomes 未命名项目 while an empty
  // name is kept, seconds "3" becomes 0.0, and enabled "false" becomes true. For
  // cloud_upload_media, all is worked out from mediaIds unless the caller gives it: true for a
  // missing or empty list, false for {a, b}. A name that matches no tool, such as Project_List in
  // this case or the empty string, is itself sent as the method.
  const Case cases[] = {
      {"bgm_apply", some, "applyBgm", some},
      {"timeline_apply", some, "applyTimeline", some},
      {"project_apply", some, "applyProject", some},
      {"audio_mix_apply", some, "applyAudioMix", some},
      {"transitions_apply", some, "applyTransitions", some},
      {"ai_cut_review", some, "reviewAiEditingCut", some},
      {"narration_audit", some, "auditNarrationAssets", some},
      {"subtitle_import_srt", some, "importSrt", some},
      {"subtitle_replace_from_native_audio", some, "replaceCaptionsFromNativeAudio", some},
      {"cloud_login", some, "loginMorviCloud", some},
      {"cloud_video_advice", json(nullptr), "requestCloudVideoAdvice", json(nullptr)},
      {"project_list", some, "listProjects", json::object()},
      {"project_current", some, "getCurrentProject", json::object()},
      {"project_snapshot", some, "getProjectSnapshot", json::object()},
      {"project_validate", some, "validateProject", json::object()},
      {"mute_all_video_source_audio", some, "muteAllVideoSourceAudio", json::object()},
      {"cloud_status", some, "getMorviCloudSession", json::object()},
      {"player_play", some, "player.play", json::object()},
      {"player_pause", some, "player.pause", json::object()},
      {"player_state", some, "player.getState", json::object()},
      {"project_create", {{"name", 5}}, "createProject", {{"name", "未命名项目"}}},
      {"project_create", {{"name", ""}}, "createProject", {{"name", ""}}},
      {"project_open", json::object(), "openProject", {{"id", ""}}},
      {"project_open", {{"id", "p1"}}, "openProject", {{"id", "p1"}}},
      {"media_import", {{"media", nullptr}}, "importMedia", {{"media", nullptr}}},
      {"media_import", json::array(), "importMedia", json::array()},
      {"player_seek", {{"seconds", 3}}, "player.seek", {{"seconds", 3.0}}},
      {"player_seek", {{"seconds", "3"}}, "player.seek", {{"seconds", 0.0}}},
      {"set_all_video_source_audio", {{"enabled", "false"}}, "setAllVideoSourceAudio", {{"enabled", true}}},
      {"set_all_video_source_audio", {{"enabled", false}}, "setAllVideoSourceAudio", {{"enabled", false}}},
      {"cloud_upload_media", json::object(), "uploadMediaToMorviCloud", {{"all", true}, {"mediaIds", nullptr}}},
      {"cloud_upload_media", {{"mediaIds", json::array()}}, "uploadMediaToMorviCloud", {{"all", true}, {"mediaIds", json::array()}}},
      {"cloud_upload_media", {{"mediaIds", {"a", "b"}}}, "uploadMediaToMorviCloud", {{"all", false}, {"mediaIds", {"a", "b"}}}},
      {"cloud_upload_media", {{"mediaIds", {"a", "b"}}, {"all", true}}, "uploadMediaToMorviCloud", {{"all", true}, {"mediaIds", {"a", "b"}}}},
      {"ai_editing_workflow", json::array({1}), "runAiEditingWorkflow", json::array({1})},
      {"bridge_call", json::object(), "getProjectSnapshot", json::object()},
      {"bridge_call", {{"method", 7}}, "getProjectSnapshot", json::object()},
      {"bridge_call", {{"method", ""}, {"args", nullptr}}, "", json(nullptr)},
      {"bridge_call", {{"method", "exportProject"}, {"args", {{"download", false}}}}, "exportProject", {{"download", false}}},
      {"Project_List", some, "Project_List", some},
      {"", some, "", some},
  };
  for (const auto& c : cases) {
    auto [method, sent] = map_tool_to_bridge(c.tool, c.args);
    EXPECT_EQ(method, c.method) << c.tool;
    // nlohmann::json holds the integer 3 and the real 3.0 to be equal, so this check cannot tell
    // them apart; player_seek needs the type check below.
    EXPECT_EQ(sent, c.sent) << c.tool << " " << c.args.dump();
    // Reals stay reals: 3 goes out as 3.0.
    if (std::string(c.tool) == "player_seek") EXPECT_TRUE(sent["seconds"].is_number_float());
  }
}

// The id travels even with tools that otherwise drop their arguments: project_validate keeps
// projectId and loses x. Tools that do not work on the current project, such as project_list and
// project_create, lose the id, and a null id counts as none given.
TEST(ToolToBridge, ProjectIdGoesWithCallsOnTheCurrentProjectOnly) {
  struct Case {
    const char* tool;
    json args;
    // For bridge_call the id stands beside method, not inside args, and is still moved into the
    // arguments that are sent.
    json sent;
  } cases[] = {
      {"project_snapshot", {{"projectId", "p"}}, {{"projectId", "p"}}},
      {"project_validate", {{"projectId", "p"}, {"x", 1}}, {{"projectId", "p"}}},
      {"media_import", {{"projectId", "p"}, {"media", json::array()}}, {{"media", json::array()}, {"projectId", "p"}}},
      {"set_all_video_source_audio", {{"projectId", "p"}}, {{"enabled", true}, {"projectId", "p"}}},
      {"timeline_apply", {{"projectId", 3}}, {{"projectId", 3}}},
      {"bridge_call", {{"method", "applyBgm"}, {"projectId", "p"}}, {{"projectId", "p"}}},
      {"project_snapshot", {{"projectId", nullptr}}, json::object()},
      {"project_list", {{"projectId", "p"}}, json::object()},
      {"project_create", {{"projectId", "p"}, {"name", "n"}}, {{"name", "n"}}},
      {"player_state", {{"projectId", "p"}}, json::object()},
  };
  for (const auto& c : cases) EXPECT_EQ(map_tool_to_bridge(c.tool, c.args).second, c.sent) << c.tool;
}

// The token sent to the page is read from the environment at each call, so changing the variable
// between two calls takes effect. The caller's "mine" never gets through: it is overwritten even
// when there is no token, and then by null.
TEST(ToolToBridge, AgentTokenReplacesTheCallersOwn) {
  struct Case {
    const char* env;  // nullptr: unset
    json token;
  };
  // A value of white space alone counts as no token, but a real one is not trimmed: " abc" keeps
  // its leading space.
  const Case cases[] = {{nullptr, nullptr}, {" \t ", nullptr}, {"\xE3\x80\x80", nullptr}, {" abc", " abc"}, {"tok", "tok"}};
  for (const auto& c : cases) {
    if (c.env) setenv("ZENTU_AI_AGENT_TOKEN", c.env, 1);
    else unsetenv("ZENTU_AI_AGENT_TOKEN");
    EXPECT_EQ(zentu_ai_agent_token_json(), c.token);
    auto [method, sent] = map_tool_to_bridge("ai_editing_workflow", json{{"goal", "g"}, {"aiAgentToken", "mine"}});
    EXPECT_EQ(method, "runAiEditingWorkflow");
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(sent, (json{{"goal", "g"}, {"aiAgentToken", c.token}}));
  }
  unsetenv("ZENTU_AI_AGENT_TOKEN");
}

// Pins the text form that clients see: keys sorted, two spaces of indent, empty containers on one
// line, 1.0 with its fraction, and the slash and the Chinese character left unescaped.
TEST(ToolResults, PrettyJsonForm) {
  EXPECT_EQ(pretty_json(json::parse(R"({"ok":true,"error":false,"e":{},"l":[],"n":[1.0,0.35,"名/\n"]})")),
            "{\n  \"e\": {},\n  \"error\": false,\n  \"l\": [],\n  \"n\": [\n    1.0,\n    0.35,\n    \"名/\\n\"\n  ],\n  \"ok\": true\n}");
  // A success has no isError key at all rather than a false one, which is why later tests check
  // with contains("isError").
  EXPECT_EQ(tool_result("t").dump(), R"({"content":[{"text":"t","type":"text"}]})");
  EXPECT_EQ(tool_result("t", true).dump(), R"({"content":[{"text":"t","type":"text"}],"isError":true})");
}

// Fixture for running single tool calls to their end. No page polls the queue unless a test makes
// a FakePage, so a test without one also shows which tools can answer by themselves.
class ToolCalls : public ::testing::Test {
protected:
  void SetUp() override {
    // A stand-in page answers within this wait however busy the machine is; the time-out test
    // shortens it for itself.
    wait_for_bridge(std::chrono::seconds(60));
    // Saved before they are cleared: each test then starts with no workflow handler installed, and
    // TearDown can put back what was there.
    saved_handlers = tool_handlers();
    set_tool_handlers({});
  }
  void TearDown() override {
    set_bridge_wait_policy(nullptr);
    set_tool_handlers(saved_handlers);
  }
  // Sets only how long a call really waits. The second field stays the method's own number of
  // seconds, which the time-out text names, so a test can wait 50 ms and still see 30 or 900 in
  // the text.
  static void wait_for_bridge(std::chrono::milliseconds wait) {
    // wait is captured by value because the policy is kept and called after this function has
    // returned.
    set_bridge_wait_policy([wait](std::string_view method) {
      return bridge::BridgeWaitLimit{wait, bridge::bridge_call_timeout_seconds(method)};
    });
  }
  ToolHandlers saved_handlers;
  // Leaving out args sends an empty object, not null; tests that mean null pass nullptr.
  json call(const std::string& name, json args = json::object()) { return run_sync(execute_tool(state, name, std::move(args))); }
  // operator[] on a const json requires the key to exist, so result has to be in the form that
  // tool_result gives.
  static std::string text(const json& result) { return result["content"][0]["text"].get<std::string>(); }

  // gtest builds a new fixture object for each test, so the queue's counters and the authorized
  // folders start empty every time.
  McpState state{nullptr, bridge::make_bridge_queue(), std::make_shared<media::MediaRoots>()};
};

TEST_F(ToolCalls, HealthSaysWhatThePageLastReportedOfItsBridge) {
  EXPECT_EQ(call("health"), tool_result("墨维AI剪辑 MCP Server 运行正常，等待 Bridge 连接。"));
  auto report = [&](json status) { bridge::update_bridge_frontend_status(state.bridge, std::move(status)); };
  // Names no bridgeBackend, which counts as the editor's: the answer is the same ready text that a
  // report with the backend "editor" gives.
  const json editor = {{"hasZentuAI", true}, {"bridgeStatus", "ready"}};
  report(editor);
  EXPECT_EQ(text(call("health")), "墨维AI剪辑 MCP Server 运行正常，编辑器 Bridge 已就绪。");
  report({{"hasZentuAI", true}, {"bridgeStatus", "ready"}, {"bridgeBackend", "editor"}});
  EXPECT_EQ(text(call("health")), kHealthReadyText);
  // Only the project store answers (the projects list) until the editor's bridge is loaded.
  report({{"hasZentuAI", true}, {"bridgeStatus", "ready"}, {"bridgeBackend", "store"}});
  EXPECT_EQ(text(call("health")), "墨维AI剪辑 MCP Server 运行正常，Bridge 已连接（项目库：可列出项目，编辑器加载后全部工具可用）。");
  report({{"hasZentuAI", true}, {"bridgeStatus", "fallback_indexeddb_ready"}, {"bridgeBackend", "fallback"}});
  EXPECT_EQ(text(call("health")), kHealthFallbackText);
  report({{"hasZentuAI", true}, {"bridgeStatus", "registering"}});
  EXPECT_EQ(text(call("health")), "墨维AI剪辑 MCP Server 运行正常，页面已连接，编辑器 Bridge 仍在加载（registering）。");
  // For a failed bridge the text ends with the page's own bridgeError, so the reason reaches the
  // client.
  report({{"hasZentuAI", false}, {"bridgeStatus", "failed"}, {"bridgeError", "no project"}});
  EXPECT_EQ(text(call("health")), "墨维AI剪辑 MCP Server 运行正常，但编辑器 Bridge 启动失败：no project");
  report({{"hasZentuAI", false}, {"bridgeStatus", "waiting_tauri"}});
  EXPECT_EQ(text(call("health")), kHealthWaitingText);

  // A report older than 10 s says nothing of the bridge now.
  bridge::BridgeCallStatusSnapshot stale;
  // The snapshot is filled by hand so that the age can be exact instead of waited for. The limit
  // is inclusive: 10000 ms still counts as fresh, 10001 ms does not.
  stale.frontend_status = editor;
  stale.frontend_status_age_ms = 10001;
  EXPECT_EQ(health_text(stale), kHealthWaitingText);
  stale.frontend_status_age_ms = 10000;
  EXPECT_EQ(health_text(stale), kHealthReadyText);

  // Once the web process has ended: no report stands for the page, and the crash is named with its time.
  report(editor);
  state.bridge->web_process_ended(bridge::PageEnd::crashed);
  const auto crash = bridge::bridge_status_snapshot(state.bridge).last_page_crash;
  // An ASSERT, because the checks below dereference crash and must not run without it.
  ASSERT_TRUE(crash);
  EXPECT_EQ(text(call("health")), std::string(kHealthWaitingText) + "网页进程曾于 " + bridge::utc_time_text(crash->at_ms) +
                                      " 崩溃，页面已重新加载。");
  // A new report brings the ready text back, but the sentence about the crash stays behind it.
  report(editor);
  EXPECT_EQ(text(call("health")), std::string(kHealthReadyText) + "网页进程曾于 " + bridge::utc_time_text(crash->at_ms) +
                                      " 崩溃，页面已重新加载。");
}

// With no page on the queue, a tool that went over the bridge would wait out the fixture's 60
// seconds and answer with an error.
TEST_F(ToolCalls, LocalToolsNeedNoPage) {
  auto help = call("local_essence_cut_help");
  EXPECT_TRUE(text(help).starts_with("本版本不含独立的 Node MCP 工具或命令行程序"));
  EXPECT_TRUE(text(help).ends_with("导出后验 video/audio stream 和音量。"));

  auto status = text(call("bridge_status"));
  EXPECT_TRUE(status.starts_with("{\n  \"pending_count\": 0,")) << status;
}

TEST_F(ToolCalls, WorkflowToolsAnswerUnavailableUntilInstalled) {
  // SetUp has cleared the handlers, so each workflow tool must name itself in an error instead of
  // being passed on to the bridge as an unknown method.
  for (const char* name : {"project_polish", "ai_export_review_loop", "ai_editing_from_folder"}) {
    auto result = call(name);
    EXPECT_EQ(result["isError"], true) << name;
    EXPECT_EQ(text(result), unavailable_tool_text(name));
  }
  // The two handlers have different contracts. What project_polish returns is already a tool
  // result and goes out as it is; ai_export_review_loop returns a bare value or an error string,
  // and execute_tool wraps it, the value as pretty JSON and the error as text with isError.
  ToolHandlers handlers;
  handlers.project_polish = [](McpState, json args) -> boost::asio::awaitable<json> {
    co_return tool_result("polished " + args.dump());
  };
  handlers.ai_export_review_loop = [](McpState, json args) -> boost::asio::awaitable<std::expected<json, std::string>> {
    if (!args.contains("goal")) co_return std::unexpected(std::string("goal is required"));
    co_return json{{"rounds", json::array()}, {"approved", true}};
  };
  set_tool_handlers(handlers);
  EXPECT_EQ(text(call("project_polish", {{"x", 1}})), R"(polished {"x":1})");
  EXPECT_EQ(call("ai_export_review_loop"), tool_result("goal is required", true));
  EXPECT_EQ(call("ai_export_review_loop", {{"goal", "g"}}), tool_result("{\n  \"approved\": true,\n  \"rounds\": []\n}"));
}

TEST_F(ToolCalls, AToolThatCannotBeAnsweredGivesAnInternalErrorWithTheId) {
  // Two failures that come after the request has been read: a result whose bytes are not UTF-8, on
  // which nlohmann's dump throws, and an exception out of the handler itself. Either way the
  // client must get a reply it can match to its request.
  ToolHandlers handlers;
  handlers.project_polish = [](McpState, json) -> boost::asio::awaitable<json> {
    co_return tool_result(std::string("\xff not text"));  // cannot be written as JSON text
  };
  handlers.ai_editing_from_folder = [](McpState, json) -> boost::asio::awaitable<json> {
    throw std::runtime_error("boom");
    // Never reached, but it makes the lambda a coroutine, so the exception comes out when the
    // handler is awaited and not when it is called.
    co_return json();
  };
  set_tool_handlers(handlers);
  for (const char* name : {"project_polish", "ai_editing_from_folder"}) {
    // execute_tool is not given the request's id, so the test goes through answer_text_frame,
    // which reads the id from the frame and has to put it in the reply.
    auto frame = run_sync(answer_text_frame(state, json{{"id", 41}, {"method", "tools/call"}, {"params", {{"name", name}}}}.dump(), false));
    ASSERT_TRUE(frame);
    auto reply = json::parse(frame->text);
    EXPECT_EQ(reply["id"], 41) << name;
    // -32603 is JSON-RPC's code for an internal error.
    EXPECT_EQ(reply["error"]["code"], -32603) << name;
    // operator[] on a json that is not const adds a missing key as null, so this holds for an
    // absent result as well as for a null one.
    EXPECT_TRUE(reply["result"].is_null()) << name;
  }
}

TEST_F(ToolCalls, CapabilitiesAreAnsweredHere) {
  auto caps = call("capabilities");
  EXPECT_FALSE(caps.contains("isError"));
  // The expected text is built from the same payload function, so this checks how the payload is
  // wrapped and not what it contains.
  EXPECT_EQ(text(caps), pretty_json(mcp_capabilities_payload()));
  EXPECT_TRUE(text(caps).starts_with("{\n  \""));
  // getCapabilities through bridge_call is answered here, not by the page (none polls).
  EXPECT_EQ(call("bridge_call", {{"method", "getCapabilities"}}), caps);
}

TEST_F(ToolCalls, BridgeRoadAnswersAndFailures) {
  // Each method stands for one shape of answer. error false is no failure; error true takes its
  // text from message; an error that is a string is the text itself; isError true with neither of
  // them gives the whole answer as compact JSON.
  test::FakePage page(state.bridge, [](const std::string& method, const json& args) -> json {
    if (method == "getProjectSnapshot") return {{"ok", true}, {"error", false}};
    if (method == "listProjects") return {{"error", true}, {"message", "列表失败"}};
    if (method == "openProject") return {{"error", "no such project"}};
    if (method == "player.getState") return {{"isError", true}, {"detail", 1}};
    return test::echo_answer(method, args);
  });
  auto snap = call("project_snapshot");
  EXPECT_FALSE(snap.contains("isError"));
  EXPECT_EQ(text(snap), "{\n  \"error\": false,\n  \"ok\": true\n}");

  EXPECT_EQ(call("project_list"), tool_result("列表失败", true));
  EXPECT_EQ(call("project_open", {{"id", "x"}}), tool_result("no such project", true));
  EXPECT_EQ(call("player_state"), tool_result(R"({"detail":1,"isError":true})", true));

  // The echoed answer repeats the method and the arguments, so parsing the text shows what went
  // over the bridge.
  auto seek = json::parse(text(call("player_seek", {{"seconds", 2}})));
  EXPECT_EQ(seek, (json{{"method", "player.seek"}, {"args", {{"seconds", 2.0}}}}));
  // A name that is no tool still reaches the page, as a bridge method with its arguments
  // unchanged.
  auto unknown = json::parse(text(call("someBridgeMethod", {{"k", "v"}})));
  EXPECT_EQ(unknown, (json{{"method", "someBridgeMethod"}, {"args", {{"k", "v"}}}}));
  // A different case of getCapabilities goes to the page.
  EXPECT_EQ(json::parse(text(call("bridge_call", {{"method", "getcapabilities"}})))["method"], "getcapabilities");
}

TEST_F(ToolCalls, BridgeTimeOutNamesTheMethodsSeconds) {
  // No page polls: the call is withdrawn after the (shortened) wait; the text names the real seconds.
  wait_for_bridge(std::chrono::milliseconds(50));
  // The seconds belong to the bridge method, not to the tool: media_import is sent as importMedia
  // and gets 120, while the empty name gets 30.
  EXPECT_EQ(call(""), tool_result("Bridge 调用超时（30秒）", true));
  EXPECT_EQ(call("runAiEditingWorkflow"), tool_result("Bridge 调用超时（900秒）", true));
  EXPECT_EQ(call("media_import"), tool_result("Bridge 调用超时（120秒）", true));
  // Calls that timed out must not stay pending, or a page that starts polling later could still
  // run them after the client was told of the failure.
  EXPECT_EQ(bridge::bridge_status_snapshot(state.bridge).pending_count, 0u);
}

// A fresh folder for one test, removed with all its contents when it goes out of scope, also when
// an ASSERT leaves the test early.
struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/zentu-mcp-XXXXXX";
    // mkdtemp writes the chosen name into its argument, so tmpl has to be a writable array.
    // canonical resolves symbolic links, such as a linked /tmp, so that the tests compare against
    // the real path.
    path = fs::canonical(mkdtemp(tmpl));
  }
  ~TempDir() { fs::remove_all(path); }
  // Creates the parent folders first, then fills the file with the letter a. Three bytes are thus
  // "aaa", which is YWFh in base64.
  void write(const fs::path& rel, std::size_t bytes) {
    fs::create_directories((path / rel).parent_path());
    std::ofstream(path / rel, std::ios::binary) << std::string(bytes, 'a');
  }
};

TEST_F(ToolCalls, LocalMediaTools) {
  TempDir dir;
  dir.write("clip.mp4", 3);
  // Seven folders down, one more than the default maxDepth of 6.
  dir.write("a/b/c/d/e/f/g/deep.mp4", 1);
  const std::string root = dir.path.string();

  EXPECT_EQ(call("local_media_available"), tool_result("true"));
  EXPECT_EQ(call("local_media_roots"), tool_result("[]"));
  // The order of the checks shows in the texts: without a path the answer is the one for a path
  // that does not exist, and only an existing path is told that it lies outside the authorized
  // folders.
  EXPECT_EQ(call("local_media_list"), tool_result("Path does not exist.", true));
  EXPECT_EQ(call("local_media_list", {{"path", root}}), tool_result("Path is outside the authorized media folders.", true));
  EXPECT_EQ(call("local_media_authorize", {{"path", root + "/clip.mp4"}}), tool_result("Path is not a directory.", true));
  EXPECT_EQ(call("local_media_authorize", {{"path", "clips/today"}}), tool_result("Path must be absolute: clips/today", true));

  // From here on root is authorized, and the listing and reading calls below depend on it.
  // json(root).dump() quotes and escapes the path just as the answer does.
  EXPECT_EQ(text(call("local_media_authorize", {{"path", root}})), "{\n  \"path\": " + json(root).dump() + "\n}");
  EXPECT_EQ(json::parse(text(call("local_media_roots"))), (json::array({{{"path", root}}})));

  // A null input means that the argument is left out of the call. depth and entries are the limits
  // that the listing reports in scan.
  struct LimitCase {
    json max_depth;
    json max_entries;
    std::uint64_t depth;
    std::uint64_t entries;
  };
  // Large values are cut to the ceilings: 40 becomes 16 and 100000 becomes 20000. Zero is a valid
  // depth and stays 0. Anything but a non-negative integer, here 3.0, -1 and "3", is not converted
  // but gives the default of 6 or 2000.
  const LimitCase limits[] = {{nullptr, nullptr, 6, 2000}, {40, 100000, 16, 20000}, {0, 1, 0, 1},
                              {3.0, -1, 6, 2000},         {"3", "1", 6, 2000}};
  for (const auto& c : limits) {
    json args = {{"path", root}};
    if (!c.max_depth.is_null()) args["maxDepth"] = c.max_depth;
    if (!c.max_entries.is_null()) args["maxEntries"] = c.max_entries;
    auto listing_text = text(call("local_media_list", args));
    EXPECT_TRUE(listing_text.starts_with("{\n  \"entries\": [")) << listing_text;
    auto listing = json::parse(listing_text);
    EXPECT_EQ(listing["scan"]["maxDepth"], c.depth) << args.dump();
    EXPECT_EQ(listing["scan"]["maxEntries"], c.entries) << args.dump();
  }

  auto payload = json::parse(text(call("local_media_read", {{"path", root + "/clip.mp4"}})));
  EXPECT_EQ(payload["base64"], "YWFh");
  EXPECT_EQ(payload["size"], 3);
  // maxBytes is inclusive: the file of 3 bytes is refused at 2 and read at 3.
  EXPECT_EQ(call("local_media_read", {{"path", root + "/clip.mp4"}, {"maxBytes", 2}}),
            tool_result("File is too large for base64 read (3 bytes > 2 bytes). Use tauriPath import for large videos.", true));
  EXPECT_FALSE(call("local_media_read", {{"path", root + "/clip.mp4"}, {"maxBytes", 3}}).contains("isError"));
}

TEST_F(ToolCalls, ReadLimitDefaultsTo25MiB) {
  TempDir dir;
  // 25 MiB is 25 * 1024 * 1024 = 26214400 bytes. One file is exactly that size and must be read,
  // the other is one byte larger and must be refused.
  dir.write("big.wav", 26214401);
  dir.write("edge.wav", 26214400);
  call("local_media_authorize", {{"path", dir.path.string()}});
  // The text names 26214400 and not the 99999999999 that was asked for: a caller can lower the
  // limit but not raise it.
  EXPECT_EQ(call("local_media_read", {{"path", (dir.path / "big.wav").string()}, {"maxBytes", 99999999999}}),
            tool_result("File is too large for base64 read (26214401 bytes > 26214400 bytes). Use tauriPath import for large videos.", true));
  EXPECT_FALSE(call("local_media_read", {{"path", (dir.path / "edge.wav").string()}}).contains("isError"));
}

TEST_F(ToolCalls, ExportValidationArguments) {
  // Both names reach the same tool, and the error text begins with export_validate under either of
  // them.
  for (const char* name : {"export_validate", "project_export_validate"}) {
    auto null_args = call(name, nullptr);
    EXPECT_EQ(null_args["isError"], true);
    EXPECT_TRUE(text(null_args).starts_with("export_validate 参数无效：")) << text(null_args);
    auto no_file = text(call(name, {{"report", "x.md"}}));
    EXPECT_TRUE(no_file.starts_with("export_validate 参数无效：")) << no_file;
    // Looks only for the name of the missing field, so the rest of the message can change without
    // breaking the test.
    EXPECT_NE(no_file.find("file"), std::string::npos) << no_file;
  }
  // The arguments are in order here, so the failure comes from the file itself and must still
  // arrive as a tool error, not as an exception.
  auto missing = call("export_validate", {{"file", "/nonexistent/zentu/out.mp4"}});
  EXPECT_EQ(missing["isError"], true);
}

TEST_F(ToolCalls, ExportValidationJudgesARealFile) {
  // The clip is made by the machine's own ffmpeg; without it the test is skipped rather than
  // failed.
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  auto file = (dir.path / "silent.mp4").string();
  // One second of a plain 64x64 picture with no audio stream. The same file serves both calls
  // below.
  auto cmd = "ffmpeg -v error -y -f lavfi -i color=c=blue:s=64x64:d=1 -pix_fmt yuv420p " + file;
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  // No audio track: a blocking issue, the whole result as the text, isError.
  auto failed = call("project_export_validate", {{"file", file}, {"extractReviewFrames", false}, {"ffmpeg", "ffmpeg"}, {"ffprobe", "ffprobe"}});
  EXPECT_EQ(failed["isError"], true);
  EXPECT_TRUE(text(failed).starts_with("{\n  \"ok\": false,")) << text(failed);

  // Apart from the tool's other name, only requireAudio differs from the call above. That the file
  // now passes shows that the missing audio was its one blocking issue, and that audio is required
  // unless the caller says otherwise.
  auto passed = call("export_validate", {{"file", file}, {"requireAudio", false}, {"extractReviewFrames", false}, {"ffmpeg", "ffmpeg"}, {"ffprobe", "ffprobe"}});
  EXPECT_FALSE(passed.contains("isError")) << text(passed);
  EXPECT_TRUE(text(passed).starts_with("{\n  \"ok\": true,")) << text(passed);
}

TEST_F(ToolCalls, ProjectExportSavesThePagesBuffer) {
  // The page hands over the finished video as base64, where YWJj stands for the 3 bytes "abc", and
  // the tool has to decode it and write the file.
  test::FakePage page(state.bridge, [](const std::string& method, const json& args) -> json {
    if (method == "exportProject")
      return {{"success", true}, {"bufferBase64", "YWJj"}, {"byteLength", 3}, {"mimeType", "video/mp4"},
              {"filename", "x.mp4"}, {"seen", args}};
    return test::echo_answer(method, args);
  });
  TempDir dir;
  // The folder nested does not exist yet, so the export has to create it.
  auto out = dir.path / "nested" / "final.mp4";
  auto result = call("project_export", {{"output", out.string()}, {"format", "mp4"}});
  EXPECT_FALSE(result.contains("isError")) << text(result);
  std::ifstream in(out, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes, "abc");
  bool asked = false;
  // Searches all the calls that the page saw, since an export is free to make other bridge calls
  // around exportProject.
  for (auto& seen : page.seen()) asked |= seen.method == "exportProject";
  EXPECT_TRUE(asked);
}

// Arguments that are not an object would read as none given (a bridge method's defaults, an export
// of the current project): every tool that reads arguments refuses them, and nothing is queued.
TEST_F(ToolCalls, ArgumentsThatAreNotAnObjectAreRefused) {
  // map_tool_to_bridge would pass an array on unchanged, as MapsEveryRow shows for media_import,
  // so it is execute_tool that has to refuse it before the call is queued.
  test::FakePage page(state.bridge, [](const std::string& method, const json& args) { return test::echo_answer(method, args); });
  ToolHandlers handlers;
  handlers.project_polish = [](McpState, json) -> boost::asio::awaitable<json> { co_return tool_result("polished"); };
  set_tool_handlers(handlers);
  // One value of each JSON kind other than object and null.
  const json values[] = {json::array({1, 2, 3}), json("x"), json(7), json(false)};
  // The names cover the different ways through execute_tool: bridge tools, the generic
  // bridge_call, the export, a workflow handler, a local tool and a name that is no tool.
  for (const char* tool : {"timeline_apply", "media_import", "project_create", "player_seek", "subtitle_import_srt",
                           "bridge_call", "project_export", "project_polish", "local_media_list", "unknown_tool"}) {
    for (const auto& value : values) {
      auto result = call(tool, value);
      EXPECT_EQ(result, tool_result(std::string(tool) + " takes an object of named arguments (got " + value.dump() + ")", true))
          << tool << " " << value.dump();
    }
  }
  // A bridge_call naming a method that takes arguments, with arguments that are no object.
  EXPECT_EQ(call("bridge_call", {{"method", "importSrt"}, {"args", "srt"}}),
            tool_result(R"(importSrt takes an object of named arguments (got "srt"))", true));
  // Checked from both ends: the page saw no call, and the queue never created one.
  EXPECT_TRUE(page.seen().empty());
  EXPECT_EQ(bridge::bridge_status_snapshot(state.bridge).created_count, 0u);
  // Tools that read nothing still answer; null reads as no arguments.
  EXPECT_FALSE(call("health", json::array()).contains("isError"));
  EXPECT_FALSE(call("project_polish", nullptr).contains("isError"));
}

// A list beyond its bound is refused before a bridge call or a workflow's first step.
TEST_F(ToolCalls, ListsBeyondTheirBoundAreRefusedBeforeAnyWork) {
  test::FakePage page(state.bridge, [](const std::string& method, const json& args) { return test::echo_answer(method, args); });
  // Shows that the handler was not entered at all; the error text alone would not tell whether it
  // had already begun its work.
  bool polished = false;
  ToolHandlers handlers;
  handlers.project_polish = [&polished](McpState, json) -> boost::asio::awaitable<json> {
    polished = true;
    co_return tool_result("polished");
  };
  set_tool_handlers(handlers);
  // One item over the bound of 10000. The error gives the list's path inside the arguments,
  // transitions.pairs.
  const json pairs = std::vector<json>(10001, json::object());
  EXPECT_EQ(call("project_polish", {{"transitions", {{"pairs", pairs}}}}),
            tool_result("project_polish transitions.pairs must hold at most 10000 items (got 10001)", true));
  EXPECT_FALSE(polished);
  // One item over the bound of 500. It is tried under the tool's own name and as importMedia
  // through bridge_call, so that the generic tool is no way around the bound.
  const json media = std::vector<json>(501, json::object());
  EXPECT_EQ(call("media_import", {{"media", media}}), tool_result("media_import media must hold at most 500 items (got 501)", true));
  EXPECT_EQ(call("bridge_call", {{"method", "importMedia"}, {"args", {{"media", media}}}}),
            tool_result("bridge_call args.media must hold at most 500 items (got 501)", true));
  EXPECT_TRUE(page.seen().empty());
  EXPECT_EQ(bridge::bridge_status_snapshot(state.bridge).created_count, 0u);
}

// The largest arguments are walked and written out off the connection's loop: with the blocking pool
// held, the loop runs its other work (a ping of another connection) while the call waits there, and
// nothing is queued yet; let go, the call reaches the page whole and is answered.
TEST_F(ToolCalls, TheLargestArgumentsLeaveTheLoopFree) {
  const json sent = test::largest_project_apply_arguments();
  // Answers with the number of items in timeline.main instead of echoing, which keeps the answer
  // small and still shows that the whole list arrived.
  test::FakePage page(state.bridge, [](const std::string&, const json& args) { return json{{"main", args["timeline"]["main"].size()}}; });
  testing_support::PoolHold hold;
  // One held task for each pool thread leaves none free. Waiting until all of them have started
  // matters, because otherwise the call's own work could get a thread first.
  const int threads = static_cast<int>(blocking_pool_threads());
  hold.queue(threads);
  ASSERT_TRUE(hold.wait_started(threads));
  boost::asio::io_context loop;
  auto answer = boost::asio::co_spawn(loop, execute_tool(state, "project_apply", sent), boost::asio::use_future);
  // poll runs what is ready and returns without waiting, so the call gets as far as the pool and
  // stays there.
  loop.poll();
  bool pinged = false;
  boost::asio::post(loop, [&] { pinged = true; });
  loop.poll();
  EXPECT_TRUE(pinged);
  // A timeout after a wait of zero means that the call has not finished yet.
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(bridge::bridge_status_snapshot(state.bridge).created_count, 0u) << "the loop walked the arguments";
  hold.release_all();
  // run returns once the loop has no work left, which is after the call has completed, so the get
  // below does not block.
  loop.run();
  EXPECT_EQ(answer.get(), tool_result(pretty_json(json{{"main", 10000}})));
  // An ASSERT, since the next line indexes the first call.
  ASSERT_EQ(page.seen().size(), 1u);
  EXPECT_EQ(page.seen()[0].args, sent);
}

// An export of an empty timeline is refused with the page's words, also when only the engine's
// fallback runs and the desktop would export the snapshot itself.
TEST_F(ToolCalls, AnEmptyProjectIsNotExported) {
  // Atomic because the page's function may run on another thread than the test that sets it.
  std::atomic<bool> fallback = false;
  test::FakePage page(state.bridge, [&](const std::string& method, const json& args) -> json {
    // The order of the two exportProject branches matters: once fallback is set, this one no
    // longer applies and the next one answers that the full bridge is needed.
    if (method == "exportProject" && !fallback) return {{"success", false}, {"error", "Project is empty"}, {"code", "project_empty"}};
    if (method == "exportProject")
      return {{"error", true}, {"message", "exportProject requires the full frontend zentuAI bridge; fallback_indexeddb supports project reads"}};
    // With a duration of 0 and no items in main, this is the snapshot from which the desktop has
    // to find out by itself that the project is empty.
    if (method == "getProjectSnapshot") return {{"project", {{"durationSeconds", 0}}}, {"timeline", {{"main", json::array()}}}};
    return test::echo_answer(method, args);
  });
  TempDir dir;
  const auto out = dir.path / "empty.mp4";
  auto refused = call("project_export", {{"output", out.string()}});
  EXPECT_EQ(refused["isError"], true);
  EXPECT_NE(text(refused).find("Project is empty"), std::string::npos) << text(refused);
  fallback = true;
  // Here the words cannot come from the page, whose export answer is now a different one, yet the
  // client must read the same text.
  EXPECT_EQ(call("project_export", {{"output", out.string()}}), tool_result("Project is empty", true));
  EXPECT_FALSE(fs::exists(out));
}

// The cut review's frames are saved as files and named by path in the answer: each call's in a
// fresh private folder under the user's cache, kept while the answers' holder (the connection) is.
TEST_F(ToolCalls, CutReviewFramesAreNamedByPathInPrivateFoldersOfTheirHolder) {
  TempDir cache;
  const char* old_cache = std::getenv("XDG_CACHE_HOME");
  // Copied before setenv, which may invalidate the pointer that getenv returned. After that,
  // old_cache only tells whether the variable was set.
  const std::string saved_cache = old_cache ? old_cache : "";
  // Moves the user's cache into the temporary folder, so the test leaves the real one alone.
  setenv("XDG_CACHE_HOME", cache.path.c_str(), 1);
  // The base64 part stands for "abc", which the saved file is compared with below. Both frames
  // carry this same picture.
  const std::string image = "data:image/jpeg;base64,YWJj";
  test::FakePage page(state.bridge, [&](const std::string& method, const json& args) -> json {
    if (method == "reviewAiEditingCut")
      return {{"success", true},
              {"frames", json::array({{{"timeSeconds", 1.5}, {"thumbnailDataUrl", image}},
                                      {{"timeSeconds", 1.5}, {"thumbnailDataUrl", image}}})},
              {"review", {{"score", 80}}}};
    return test::echo_answer(method, args);
  });
  // Both calls in the loop share this one holder and must still get a folder each.
  state.answer_folders = std::make_shared<exporting::AnswerFolders>();
  std::vector<fs::path> folders;
  for (int i = 0; i < 2; ++i) {
    auto result = call("ai_cut_review", {{"goal", "节奏"}});
    ASSERT_FALSE(result.contains("isError")) << text(result);
    // The picture's data has to be replaced by the path, not sent along with it.
    EXPECT_EQ(text(result).find("data:image"), std::string::npos);
    auto body = json::parse(text(result));
    const fs::path path = body["frames"][0]["thumbnailPath"].get<std::string>();
    EXPECT_EQ(body["frames"][1]["thumbnailPath"], path.string());  // one file for the one picture
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "abc");
    EXPECT_EQ(body["review"]["score"], 80);
    folders.push_back(path.parent_path());
  }
  const fs::path root = cache.path / "ai.zentu.desktop" / "review-frames";
  EXPECT_NE(folders[0], folders[1]);
  for (const auto& folder : folders) {
    EXPECT_EQ(folder.parent_path(), root);
    // The mask leaves out the set-id and sticky bits; what remains must be exactly read, write and
    // search for the owner and nothing for group or others.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
    EXPECT_TRUE(folder.filename().string().starts_with("cut-review-")) << folder;
  }
  EXPECT_EQ(fs::status(root).permissions() & fs::perms::all, fs::perms::owner_all);
  // The holder goes: so do its folders.
  state.answer_folders.reset();
  // reset drops only the reference held here, so the folders being gone also shows that neither
  // call left another one behind.
  for (const auto& folder : folders) EXPECT_FALSE(fs::exists(folder)) << folder;
  // A variable that was not set before is removed again, since an empty value is not the same as
  // none.
  if (old_cache) setenv("XDG_CACHE_HOME", saved_cache.c_str(), 1);
  else unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace zentu::mcp
