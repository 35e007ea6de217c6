// The workflows as the servers reach them: the MCP tools through the tool dispatch with the MCP
// server's bridge calls, and the HTTP route's handler with the HTTP API's own bridge calls and
// time-out answers.
#include <gtest/gtest.h>

#include "bridge/bridge_call.h"
#include "bridge/bridge_protocol.h"
#include "http/external_routes.h"
#include "mcp/tools.h"
#include "test_support.h"

namespace zentu::workflows {
namespace {

using nlohmann::json;
using test::run_sync;
using test::TempDir;

// One video name and one audio name, so a media type filter has something to drop: two files are
// selected without a filter, one with video. The content is a single letter, so the tests rest on
// the file names.
struct Folder {
  TempDir dir;
  Folder() {
    for (const char* name : {"a.mp4", "b.mp3"}) test::write_file(dir / name, "x");
  }
};

http::AppState app_state() {
  http::AppState state{std::make_shared<test::NullAppHandle>(), bridge::make_bridge_queue(),
                       std::make_shared<media::MediaRoots>()};
  // At this rate a 20-second wait ends after 200 ms, which keeps the unanswered call in the HTTP
  // test short.
  state.time_unit = std::chrono::milliseconds(10);  // a bridge second lasts 10 ms here
  return state;
}

// Runs the route's handler directly, without a socket, and pairs status with parsed body so both
// can be compared at once. The state is copied for each post, but the copies share one bridge
// queue, which is how a page attached to the caller's state can answer. A body that is not JSON
// makes the parse throw.
std::pair<unsigned, json> post(http::AppState state, json body) {
  auto response = run_sync(http::api_ai_editing_from_folder(std::move(state), std::move(body)));
  return {response.status, json::parse(response.body)};
}

TEST(FolderWorkflowOverHttp, RouteAnswersWithItsStatusCodes) {
  Folder folder;
  json good = {{"folder", folder.dir.path().string()}, {"goal", "剪一条短片"}};

  auto state = app_state();
  // No page is attached yet, so a 400 shows that bad input is refused before any bridge call; a
  // call would end as a 408.
  EXPECT_EQ(post(state, json::object()), (std::pair<unsigned, json>{400, {{"error", "folder is required."}}}));
  EXPECT_EQ(post(state, {{"folder", "/nonexistent/zentu"}, {"goal", "g"}}),
            (std::pair<unsigned, json>{400, {{"error", "Path does not exist."}}}));

  {
    // Each page lives only for its block, so the next script takes over the same queue, and after
    // the last block nobody is left to answer.
    testing_support::FakePage page(state.bridge_queue, [](const bridge::BridgeCallPayload& p) -> json {
      if (p.method == "runAiEditingWorkflow") return {{"status", "needs_media"}, {"agentStatus", "s"}};
      return {{"ok", p.method}};
    });
    auto [status, body] = post(state, good);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(body["status"], "needs_media");
    EXPECT_EQ(body["importResult"], (json{{"ok", "importMedia"}}));
    EXPECT_EQ(body["selectedMedia"].size(), 2u);
  }
  {
    testing_support::FakePage page(state.bridge_queue, [](const bridge::BridgeCallPayload& p) -> json {
      // A failed createProject gives 500 and names the method, while a failed importMedia in the
      // next block gives 502 and names the phase. The scripts also mark failure differently: error
      // here, isError there.
      if (p.method == "createProject") return {{"error", true}, {"message", "磁盘已满"}};
      return json::object();
    });
    auto [status, body] = post(state, good);
    EXPECT_EQ(status, 500u);
    EXPECT_EQ(body["error"], "磁盘已满");
    EXPECT_EQ(body["method"], "createProject");
  }
  {
    testing_support::FakePage page(state.bridge_queue, [](const bridge::BridgeCallPayload& p) -> json {
      if (p.method == "importMedia") return {{"isError", true}, {"message", "读不到文件"}};
      return json::object();
    });
    EXPECT_EQ(post(state, good),
              (std::pair<unsigned, json>{502, {{"error", "读不到文件"}, {"phase", "importMedia"}}}));
  }
  // Nobody answers: the HTTP API's time-out answer, after createProject's own route wait.
  auto [status, body] = post(state, good);
  EXPECT_EQ(status, 408u);
  EXPECT_EQ(body["error"], bridge::bridge_timeout_text(bridge::bridge_route_wait_seconds("createProject")));
  EXPECT_EQ(body["method"], "createProject");
  EXPECT_TRUE(body.contains("diagnosis"));
  // The timed-out request must not stay queued, or a page attached later could pick it up.
  EXPECT_EQ(bridge::bridge_status_snapshot(state.bridge_queue).queued_count, 0u);
}

class WorkflowToolsOverMcp : public ::testing::Test {
protected:
  // A stand-in page answers within the wait however busy the machine is; a test of a time-out
  // shortens it for itself.
  void SetUp() override { wait_for_bridge(std::chrono::seconds(60)); }
  // Replaces the wait for every method but keeps the seconds that the time-out text names, so 200
  // ms spent on createProject still reads as 20 seconds. The wait is captured by value because the
  // policy outlives this call.
  static void wait_for_bridge(std::chrono::milliseconds wait) {
    mcp::set_bridge_wait_policy([wait](std::string_view method) {
      return bridge::BridgeWaitLimit{wait, bridge::bridge_call_timeout_seconds(method)};
    });
  }
  // The policy belongs to mcp and not to the fixture, so without this reset it would carry over to
  // later tests in the same program.
  void TearDown() override { mcp::set_bridge_wait_policy(nullptr); }

  json call(const std::string& name, json args) { return run_sync(mcp::execute_tool(state, name, std::move(args))); }
  static json text_of(const json& result) { return json::parse(result["content"][0]["text"].get<std::string>()); }

  mcp::McpState state{std::make_shared<test::NullAppHandle>(), bridge::make_bridge_queue(),
                      std::make_shared<media::MediaRoots>()};
};

TEST_F(WorkflowToolsOverMcp, FolderWorkflowTool) {
  Folder folder;
  json args = {{"folder", folder.dir.path().string()}, {"goal", "剪一条短片"}, {"mediaTypes", {"video"}}};
  EXPECT_EQ(call("ai_editing_from_folder", {{"folder", " "}}), mcp::tool_result("folder is required.", true));
  // No page: createProject waits its 20 seconds (shortened here) and the tool fails.
  wait_for_bridge(std::chrono::milliseconds(200));
  EXPECT_EQ(call("ai_editing_from_folder", args),
            mcp::tool_result("createProject 失败：Bridge 调用超时（20秒）", true));
  // Must be long again before the page starts answering, or a slow machine could turn the next
  // call into a time-out.
  wait_for_bridge(std::chrono::seconds(60));

  testing_support::FakePage page(state.bridge, [](const bridge::BridgeCallPayload& p) -> json {
    // The gate's status sits two levels deep under review and comes out as the flat qualityStatus.
    // No top-level status is sent here, and the result then reads completed.
    if (p.method == "runAiEditingWorkflow")
      return {{"agentNextAction", "export_review"}, {"review", {{"qualityGate", {{"status", "pass"}}}}}};
    return {{"method", p.method}};
  });
  auto result = call("ai_editing_from_folder", args);
  // An error answer carries plain text that text_of could not parse, so the test stops here and
  // prints it.
  ASSERT_FALSE(result.contains("isError")) << result;
  auto r = text_of(result);
  EXPECT_EQ(r["status"], "completed");
  EXPECT_EQ(r["agentNextAction"], "export_review");
  EXPECT_EQ(r["qualityStatus"], "pass");
  EXPECT_EQ(r["importResult"], (json{{"method", "importMedia"}}));
  ASSERT_EQ(r["selectedMedia"].size(), 1u);
  EXPECT_EQ(r["selectedMedia"][0]["mimeType"], "video/mp4");
  // The folder joined the allow-list that the local media tools share.
  EXPECT_EQ(media::get_authorized_media_roots_inner(*state.media_roots)->size(), 1u);
}

TEST_F(WorkflowToolsOverMcp, PolishAndReviewLoopTools) {
  testing_support::FakePage page(state.bridge, [](const bridge::BridgeCallPayload& p) -> json {
    if (p.method == "exportProject") return {{"success", false}, {"cancelled", true}};
    return {{"ok", true}};
  });
  auto polish = text_of(call("project_polish", {{"bgm", false}}));
  EXPECT_EQ(polish["ok"], true);
  EXPECT_EQ(polish["transitions"], (json{{"ok", true}}));

  EXPECT_EQ(call("ai_export_review_loop", {{"goal", "g"}}), mcp::tool_result("output is required.", true));
  TempDir dir;
  auto loop = call("ai_export_review_loop", {{"goal", "g"}, {"output", (dir / "final.mp4").string()}});
  ASSERT_FALSE(loop.contains("isError")) << loop;
  EXPECT_EQ(text_of(loop)["agentStatus"], "export_cancelled");
  // Reads the raw text because parsing would lose the layout: two-space indentation, with
  // agentNextAction first since it sorts before agentStatus.
  EXPECT_TRUE(loop["content"][0]["text"].get<std::string>().starts_with("{\n  \"agentNextAction\": \"fix_export\","));
}

}  // namespace
}  // namespace zentu::workflows
