// The folder workflow as the servers reach it: the HTTP route's handler with the HTTP API's
// own bridge calls and time-out answers.
#include <gtest/gtest.h>

#include "http/external_routes.h"
#include "test_support.h"

namespace zentu::workflows {
namespace {

using nlohmann::json;
using test::run_sync;
using test::TempDir;

struct Folder {
  TempDir dir;
  Folder() {
    for (const char* name : {"a.mp4", "b.mp3"}) test::write_file(dir / name, "x");
  }
};

http::AppState app_state() {
  http::AppState state{std::make_shared<test::NullApp>(), bridge::make_bridge_queue(),
                       std::make_shared<media::MediaRoots>()};
  state.time_unit = std::chrono::milliseconds(1);  // a bridge second lasts a millisecond here
  return state;
}

std::pair<unsigned, json> post(http::AppState state, json body) {
  auto response = run_sync(http::api_ai_editing_from_folder(std::move(state), std::move(body)));
  return {response.status, json::parse(response.body)};
}

TEST(FolderWorkflowOverHttp, RouteAnswersWithItsStatusCodes) {
  Folder folder;
  json good = {{"folder", folder.dir.path().string()}, {"goal", "剪一条短片"}};

  auto state = app_state();
  EXPECT_EQ(post(state, json::object()), (std::pair<unsigned, json>{400, {{"error", "folder is required."}}}));
  EXPECT_EQ(post(state, {{"folder", "/nonexistent/zentu"}, {"goal", "g"}}),
            (std::pair<unsigned, json>{400, {{"error", "Path does not exist."}}}));

  {
    bridge::testing::FakePage page(state.bridge_queue, [](const bridge::BridgeCallPayload& p) -> json {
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
    bridge::testing::FakePage page(state.bridge_queue, [](const bridge::BridgeCallPayload& p) -> json {
      if (p.method == "createProject") return {{"error", true}, {"message", "磁盘已满"}};
      return json::object();
    });
    auto [status, body] = post(state, good);
    EXPECT_EQ(status, 500u);
    EXPECT_EQ(body["error"], "磁盘已满");
    EXPECT_EQ(body["method"], "createProject");
  }
  {
    bridge::testing::FakePage page(state.bridge_queue, [](const bridge::BridgeCallPayload& p) -> json {
      if (p.method == "importMedia") return {{"isError", true}, {"message", "读不到文件"}};
      return json::object();
    });
    EXPECT_EQ(post(state, good),
              (std::pair<unsigned, json>{502, {{"error", "读不到文件"}, {"phase", "importMedia"}}}));
  }
  // Nobody answers: the HTTP API's time-out answer, after createProject's 120 "seconds".
  auto [status, body] = post(state, good);
  EXPECT_EQ(status, 408u);
  EXPECT_EQ(body["error"], "Bridge 调用超时（120秒）");
  EXPECT_EQ(body["method"], "createProject");
  EXPECT_TRUE(body.contains("diagnosis"));
  EXPECT_EQ(bridge::bridge_status_snapshot(state.bridge_queue).queued_count, 0u);
}

}  // namespace
}  // namespace zentu::workflows
