// Bridge calls from routes: forwarding, arguments, replies, the 408 diagnosis, and the
// POST /api/bridge decoder.
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/bridge_reply.h"
#include "test_support.h"

namespace zentu::http::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using nlohmann::json;

// Answers a call with an object naming the call's own method, so a test can see from the reply
// which bridge method was asked for. The names zeta and alpha are there to check the member order
// of the reply text.
json echo(const bridge::BridgeCallPayload& call) { return json{{"method", call.method}, {"zeta", 1}, {"alpha", 2}}; }

// Only an object whose error member is the boolean true fails. Text, false or null in error, an
// isError flag, and answers that are no object pass with 200. For a failure the code member picks
// the status; a code that is missing, not a string or not in the list gives 500, so the number 400
// as a code still answers 500.
TEST(HttpBridgeReply, NormalizeOnlyFailsErrorTrue) {
  struct Case {
    json answer;
    unsigned status;
    // Read for each row whose status is not 200, so for the 4xx, 503 and 507 rows too. Rows that
    // expect 200 leave it null.
    json error;  // expected `error` text of a 500
  } cases[] = {
      {json{{"error", true}}, 500, "Bridge 调用失败"},
      {json{{"error", true}, {"message", "Error: boom"}}, 500, "Error: boom"},
      {json{{"error", true}, {"message", 5}}, 500, "Bridge 调用失败"},
      {json{{"error", "text"}}, 200, nullptr},
      {json{{"isError", true}, {"message", "m"}}, 200, nullptr},
      {json{{"error", false}}, 200, nullptr},
      {json{{"error", nullptr}}, 200, nullptr},
      {json(nullptr), 200, nullptr},
      {json::array({1, 2}), 200, nullptr},
      {json(3), 200, nullptr},
      {json("s"), 200, nullptr},
      // The page's codes for a call refused before any change: a projectId, or the arguments.
      {json{{"error", true}, {"code", "project_mismatch"}, {"message", "m"}}, 409, "m"},
      {json{{"error", true}, {"code", "media_missing"}, {"message", "m"}}, 409, "m"},
      {json{{"error", true}, {"code", "project_empty"}, {"message", "m"}}, 409, "m"},
      {json{{"error", true}, {"code", "invalid_project_id"}, {"message", "m"}}, 400, "m"},
      {json{{"error", true}, {"code", "invalid_argument"}, {"message", "m"}}, 400, "m"},
      // An id that names no stored project, a method the bridge does not have: the caller's mistake.
      {json{{"error", true}, {"code", "project_not_found"}, {"message", "m"}}, 404, "m"},
      {json{{"error", true}, {"code", "unknown_method"}, {"message", "m"}}, 400, "m"},
      // The page's project storage could not serve the call: nothing was read or written; try later,
      // or (a newer build's profile) with that build.
      {json{{"error", true}, {"code", "storage_unavailable"}, {"message", "m"}}, 503, "m"},
      {json{{"error", true}, {"code", "profile_from_newer_version"}, {"message", "m"}}, 503, "m"},
      {json{{"error", true}, {"code", "storage_read_only"}, {"message", "m"}}, 503, "m"},
      // A switch that could not store the open project in time: nothing switched, send it again.
      {json{{"error", true}, {"code", "project_busy"}, {"message", "m"}}, 503, "m"},
      // What the call would store does not fit (checked before anything was added), or the disk or
      // the page's quota filled while storing.
      {json{{"error", true}, {"code", "insufficient_storage"}, {"message", "m"}}, 507, "m"},
      {json{{"error", true}, {"code", "storage_full"}, {"message", "m"}}, 507, "m"},
      // No project open; the room a clip would take was taken by the person's edit; a file named by
      // path is not there.
      {json{{"error", true}, {"code", "no_current_project"}, {"message", "m"}}, 409, "m"},
      {json{{"error", true}, {"code", "room_taken"}, {"message", "m"}}, 409, "m"},
      {json{{"error", true}, {"code", "file_not_found"}, {"message", "m"}}, 404, "m"},
      {json{{"error", true}, {"code", "page_reloaded"}, {"message", "m"}}, 503, "m"},
      {json{{"error", true}, {"code", 400}, {"message", "m"}}, 500, "m"},
      {json{{"error", true}, {"code", "import_failed"}, {"message", "m"}}, 500, "m"},
      {json{{"error", true}, {"code", "other"}, {"message", "m"}}, 500, "m"},
      {json{{"error", false}, {"code", "project_mismatch"}}, 200, nullptr},
  };
  for (const auto& c : cases) {
    auto reply = normalize_bridge_success_result("m", "call_1", c.answer);
    EXPECT_EQ(reply.status, c.status) << c.answer.dump();
    if (c.status != 200) {
      // The page's answer stays whole under bridgeResult, so a caller can still read its code. The
      // full body is compared, so one more or one missing member fails the row.
      EXPECT_EQ(reply.body, (json{{"bridgeResult", c.answer}, {"callId", "call_1"}, {"error", c.error}, {"method", "m"}}));
    } else {
      // A passing answer is the body itself with nothing wrapped around it: the answer 3 gives the
      // body 3.
      EXPECT_EQ(reply.body, c.answer);
    }
  }
  // A call that was never queued (refused before, or told the page's reload is held back) names no
  // call: the member is left out rather than given empty.
  const json refused = {{"code", "invalid_argument"}, {"error", true}, {"message", "m"}};
  EXPECT_EQ(normalize_bridge_success_result("m", "", refused).body,
            (json{{"bridgeResult", refused}, {"error", "m"}, {"method", "m"}}));
}

// bridge_error_message finds errors in more shapes than normalize_bridge_success_result fails.
// {"error":"text"} gives the message "text" here but passes with status 200 there, and isError
// likewise. Swapping one for the other would change what callers get.
TEST(HttpBridgeReply, ResultRuleIsTheSharedOne) {
  EXPECT_EQ(bridge_error_message(json{{"error", "text"}}), "text");
  EXPECT_EQ(bridge_error_message(json{{"isError", true}, {"message", "m"}}), "m");
  EXPECT_EQ(bridge_error_message(json{{"error", {{"message", "inner"}}}}), "inner");
  // No error is nullopt, so it can be told apart from an error with an empty message.
  EXPECT_EQ(bridge_error_message(json{{"error", false}}), std::nullopt);
  EXPECT_EQ(bridge_error_message(json("s")), std::nullopt);
  EXPECT_EQ(describe_bridge_value(json{{"a", 1}, {"b", "x"}}), R"({"a":1,"b":"x"})");
}

// A value that is unset, empty, only white space (the ideographic space counts) or not valid UTF-8
// becomes null. Other values are passed on untrimmed: " tok " keeps both its spaces.
TEST(HttpBridgeReply, AgentToken) {
  struct Case {
    const char* value;  // nullptr: unset
    json expected;
  } cases[] = {{nullptr, nullptr},     {"", nullptr},          {"   ", nullptr},   {"\t\n", nullptr},
               {"\u3000", nullptr},    {" tok ", " tok "},     {"tok", "tok"},    {"\xff", nullptr}};
  for (const auto& c : cases) {
    // The last argument makes setenv overwrite, since the row before may have left a value of its
    // own.
    if (c.value) setenv("ZENTU_AI_AGENT_TOKEN", c.value, 1);
    else unsetenv("ZENTU_AI_AGENT_TOKEN");
    EXPECT_EQ(zentu_ai_agent_token_json(), c.expected) << (c.value ? c.value : "(unset)");
  }
  // The environment belongs to the whole process, so a value left here would reach later tests
  // that build workflow arguments.
  unsetenv("ZENTU_AI_AGENT_TOKEN");
}

// Each row changes a snapshot by just what its diagnosis needs, so a wrong code points at one
// condition. bridge_timeout_unknown is the answer when none of the conditions holds.
TEST(HttpBridgeReply, TimeoutDiagnosis) {
  auto polled = [] {
    bridge::BridgeCallStatusSnapshot s;
    // Any count above zero would do: it gets past frontend_not_polling, which is what a default
    // snapshot with no polls gives.
    s.poll_count = 3;
    return s;
  };
  auto with_status = [&](json status, std::uint64_t age) {
    auto s = polled();
    s.frontend_status = std::move(status);
    s.frontend_status_age_ms = age;
    return s;
  };
  struct Case {
    bridge::BridgeCallStatusSnapshot snapshot;
    const char* code;
  };
  std::vector<Case> cases;
  // This row and the next fix the limit on the status age: 10001 ms is stale, while exactly 10000
  // ms is still taken as current.
  cases.push_back({with_status(json{{"bridgeStatus", "ready"}}, 10001), "frontend_polling_engine_stale"});
  cases.push_back({with_status(json{{"bridgeStatus", "ready"}}, 10000), "bridge_timeout_unknown"});
  // At 5000 ms the status is still current, so the page's own report of a failed bridge decides.
  cases.push_back({with_status(json{{"bridgeStatus", "failed"}}, 5000), "frontend_bridge_runtime_failed"});
  cases.push_back({with_status(json{{"bridgeStatus", "waiting_tauri"}}, 0), "frontend_waiting_for_tauri_core"});
  cases.push_back({with_status(json{{"bridgeStatus", "ensuring_project"}}, 0), "frontend_ensuring_agent_project"});
  cases.push_back({with_status(json{{"hasZentuAI", false}, {"hasZentuAIReady", true}}, 0),
                   "frontend_bridge_ready_promise_pending"});
  // Only the boolean false counts as not having it. The text "false" does not match, and the
  // diagnosis falls through to unknown.
  cases.push_back({with_status(json{{"hasZentuAI", "false"}, {"hasZentuAIReady", true}}, 0), "bridge_timeout_unknown"});
  // A status that is a plain string has no bridgeStatus member to read, even when its text is one
  // of the known states.
  cases.push_back({with_status(json("failed"), 0), "bridge_timeout_unknown"});
  cases.push_back({bridge::BridgeCallStatusSnapshot{}, "frontend_not_polling"});
  auto queued = polled();
  queued.queued_count = 1;
  cases.push_back({queued, "calls_queued_waiting_for_frontend_poll"});
  // Four calls taken and three resolved leave one that the page holds without an answer, which is
  // the one still pending. queued_count stays 0, so the call is not waiting for a poll.
  auto took = polled();
  took.pending_count = 1;
  took.taken_count = 4;
  took.resolved_count = 3;
  cases.push_back({took, "frontend_took_call_but_did_not_resolve"});
  auto late = polled();
  late.late_result_count = 1;
  cases.push_back({late, "late_results_after_caller_timeout"});
  for (const auto& c : cases) EXPECT_EQ(bridge_timeout_diagnosis(c.snapshot), c.code);
}

// Each request goes from the route into the server's bridge queue, where the FakePage answers it
// through echo. The method in the reply therefore shows the mapping from path to bridge method,
// and page.last() shows what was sent with it.
TEST(HttpBridgeRoutes, ForwardingRoutesCallTheirMethodAndPassTheAnswer) {
  TestServer server;
  FakePage page(server.state().bridge_queue, echo);
  struct Case {
    const char* method;
    const char* path;
    const char* bridge_method;
  } cases[] = {{"GET", "/api/projects", "listProjects"},
               {"GET", "/api/projects/current", "getCurrentProject"},
               {"GET", "/api/projects/snapshot", "getProjectSnapshot"},
               {"GET", "/api/projects/validate", "validateProject"},
               {"POST", "/api/mute-all", "muteAllVideoSourceAudio"},
               {"POST", "/api/player/play", "player.play"},
               {"POST", "/api/player/pause", "player.pause"},
               {"GET", "/api/player/state", "player.getState"}};
  for (const auto& c : cases) {
    auto r = server.request(c.method, c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    // Members come out in ascending byte order whatever order the page used.
    EXPECT_EQ(r.body, std::string(R"({"alpha":2,"method":")") + c.bridge_method + R"(","zeta":1})") << c.path;
    EXPECT_EQ(page.last().method, c.bridge_method);
    // A request without a body or a query sends an empty object, not null.
    EXPECT_EQ(page.last().args, json::object()) << c.path;
    EXPECT_EQ(page.last().caller, "http") << c.path;
  }
}

// Routes that act on the current project pass projectId on, from the query (percent-decoded, so
// p%201 becomes "p 1") or from the body. Listing projects, reading the player state, creating and
// opening drop it. The routes do not judge the value: an empty text and the number 7 both reach
// the page as they are.
TEST(HttpBridgeRoutes, ProjectIdTravelsOnlyWithCallsOnTheCurrentProject) {
  TestServer server;
  FakePage page(server.state().bridge_queue, echo);
  struct Case {
    const char* method;
    const char* target;
    const char* body;  // nullptr: none
    json args;
  } cases[] = {
      {"GET", "/api/projects/snapshot?projectId=p%201", nullptr, {{"projectId", "p 1"}}},
      {"GET", "/api/projects/current?x=1&projectId=p2", nullptr, {{"projectId", "p2"}}},
      {"GET", "/api/projects/validate?projectId=", nullptr, {{"projectId", ""}}},
      {"POST", "/api/mute-all?projectId=p3", nullptr, {{"projectId", "p3"}}},
      {"GET", "/api/projects?projectId=p4", nullptr, json::object()},
      {"GET", "/api/player/state?projectId=p4", nullptr, json::object()},
      {"POST", "/api/media/import", R"({"media":[],"projectId":"p5"})", {{"media", json::array()}, {"projectId", "p5"}}},
      {"POST", "/api/source-audio", R"({"enabled":false,"projectId":"p6"})", {{"enabled", false}, {"projectId", "p6"}}},
      {"POST", "/api/timeline/apply", R"({"projectId":7})", {{"projectId", 7}}},
      {"POST", "/api/projects/create", R"({"name":"n","projectId":"p8"})", {{"name", "n"}}},
      {"POST", "/api/projects/open", R"({"id":"a","projectId":"p9"})", {{"id", "a"}}},
  };
  for (const auto& c : cases) {
    // A row with a body is sent as JSON with its content type. A row without one sends neither.
    auto r = c.body ? server.request(c.method, c.target, c.body, {{"Content-Type", "application/json"}})
                    : server.request(c.method, c.target);
    EXPECT_EQ(r.status, 200) << c.target;
    // The arguments must match exactly, so a projectId that slipped through fails the row:
    // creating with name n and projectId p8 must send the name alone.
    EXPECT_EQ(page.last().args, c.args) << c.target;
  }
}

TEST(HttpBridgeRoutes, ARefusedProjectIdAnswers409AndTheRefusalAsItCame) {
  TestServer server;
  const json refusal = {{"error", true}, {"code", "project_mismatch"}, {"message", "Error: applyTimeline target project mismatch: expected a, got b"}};
  // The lambda holds refusal by reference, so refusal has to be declared before the page and
  // outlive it.
  FakePage page(server.state().bridge_queue, [&](const bridge::BridgeCallPayload&) { return refusal; });
  auto r = server.post_json("/api/project/apply", R"({"projectId":"other","media":[]})");
  // The status comes from the code project_mismatch. The same answer without a code would give
  // 500.
  EXPECT_EQ(r.status, 409);
  auto body = json::parse(r.body);
  EXPECT_EQ(body["error"], "Error: applyTimeline target project mismatch: expected a, got b");
  EXPECT_EQ(body["bridgeResult"], refusal);
  EXPECT_EQ(body["method"], "applyProject");
}

TEST(HttpBridgeRoutes, EventIsEmittedAfterEnqueueWithTheCall) {
  TestServer server;
  std::promise<std::uint64_t> queued_at_emit;
  server.app().on_emit = [&](const std::string& event, const json&) {
    if (event == "zentu-mcp-call") queued_at_emit.set_value(bridge::bridge_status_snapshot(server.state().bridge_queue).queued_count);
  };
  FakePage page(server.state().bridge_queue, [](const auto&) { return json("done"); });
  auto r = server.post_json("/api/bridge", R"({"method":"anything.at.all"})");
  EXPECT_EQ(r.status, 200);
  // The page answered with a JSON string, so the body keeps its quotes.
  EXPECT_EQ(r.body, R"("done")");
  // The callback refers to locals of this test that are destroyed before the server is, so it is
  // taken off before they go.
  server.app().on_emit = nullptr;
  auto events = server.app().events();
  // The call's event is the second one the app emitted, hence index 1 below.
  ASSERT_EQ(events.size(), 2u);
  // The event must carry the same callId as the payload the page took, so that both name one call.
  EXPECT_EQ(events[1].first, "zentu-mcp-call");
  // Every HTTP request is the one caller "http".
  EXPECT_EQ(events[1].second, (json{{"args", json::object()}, {"callId", page.last().call_id}, {"caller", "http"}, {"method", "anything.at.all"}}));
  EXPECT_THAT(page.last().call_id, StartsWith("call_"));
}

// This failure has no code member, which is why it ends as 500 and not as one of the more exact
// statuses.
TEST(HttpBridgeRoutes, PageErrorBecomes500) {
  TestServer server;
  FakePage page(server.state().bridge_queue,
                [](const auto&) { return json{{"error", true}, {"message", "Error: Project with id  not found"}}; });
  // An empty object makes the route send the id "", which is why the page's message has two spaces
  // in a row where the id would stand.
  auto r = server.post_json("/api/projects/open", "{}");
  EXPECT_EQ(r.status, 500);
  auto body = r.json();
  EXPECT_EQ(body["error"], "Error: Project with id  not found");
  EXPECT_EQ(body["method"], "openProject");
  EXPECT_EQ(body["callId"], page.last().call_id);
  EXPECT_EQ(body["bridgeResult"], (json{{"error", true}, {"message", "Error: Project with id  not found"}}));
}

TEST(HttpBridgeRoutes, ACallWhosePageWentAwayAnswers503AtOnceAndHealthNamesTheCrash) {
  TestServer server;  // the apply route waits 120 units of 100 ms
  auto queue = server.state().bridge_queue;
  // Before a crash the member is absent from the health answer, not null.
  EXPECT_FALSE(server.get("/api/health").json().contains("lastPageCrash"));
  // The request blocks until its call is answered, so it runs on a thread of its own while this
  // one plays the page.
  auto reply = std::async(std::launch::async, [&] { return server.post_json("/api/timeline/apply", "{}"); });
  // The page's engine takes the call; its web process dies before it answers.
  json status = {{"documentId", "doc_a"}, {"projectId", "p1"}};
  std::vector<bridge::BridgeCallPayload> taken;
  // The request may not have reached the queue yet, so taking is tried up to 5000 times with a
  // pause of 1 ms. The loop stops at the first take that returns a call.
  for (int i = 0; i < 5000 && (taken = queue->take(8, status, "doc_a")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(taken.size(), 1u);
  // It reports the call running, and dies in it.
  status["runningCall"] = {{"callId", taken[0].call_id}, {"method", "applyTimeline"}};
  // This has to come before web_process_ended: the crash record checked below carries the
  // runningCall and the projectId of this status.
  bridge::update_bridge_frontend_status(queue, status);
  // Read before the crash is reported, so the time measured covers all the work of failing the
  // call.
  const auto ended = std::chrono::steady_clock::now();
  queue->web_process_ended(bridge::PageEnd::crashed);
  auto r = reply.get();
  // The route would wait 120 × 100 ms = 12 s, so an answer within 2 s can only come from the crash
  // and not from the time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::seconds(2));
  EXPECT_EQ(r.status, 503);
  auto body = r.json();
  EXPECT_EQ(body["bridgeResult"]["code"], "page_reloaded");
  EXPECT_EQ(body["error"], bridge::page_gone_answer("applyTimeline", bridge::PageEnd::crashed, true)["message"]);
  EXPECT_EQ(body["method"], "applyTimeline");

  auto health = server.get("/api/health").json();
  // The test cannot know the moment of the crash, so it reads the stored one and checks that
  // health shows the same moment both as text and in milliseconds.
  const auto crash = bridge::bridge_status_snapshot(queue).last_page_crash;
  ASSERT_TRUE(crash);
  // failedCount is 1 because just the one taken call was waiting when the process ended.
  EXPECT_EQ(health["lastPageCrash"],
            (json{{"at", bridge::utc_time_text(crash->at_ms)}, {"atMs", crash->at_ms}, {"failedCount", 1},
                  {"projectId", "p1"}, {"reason", "crashed"},
                  {"runningCall", {{"callId", taken[0].call_id}, {"method", "applyTimeline"}}}}));
  // A page crash does not make the service itself unhealthy.
  EXPECT_EQ(health["ok"], true);
}

// While the shell holds the page's reload back after repeated crashes no page is there: a call is
// told so with 503 page_reloaded and Retry-After (the seconds until the reload), at once when its
// wait ends before the reload, at the end of its wait when it was queued before; nothing stays queued.
// A call whose wait outlasts the hold is queued for the reloaded page.
TEST(HttpBridgeRoutes, WhileTheReloadIsHeldBackCallsAnswer503WithRetryAfter) {
  TestServer server;  // the projects list waits 10 units of 100 ms, an apply 120
  auto queue = server.state().bridge_queue;
  // Checks what each refusal during the hold has in common and returns its seconds, so that the
  // callers can compare them with the time left.
  auto told = [](const HttpResponse& r, const std::string& method) {
    EXPECT_EQ(r.status, 503) << r.body;
    auto body = r.json();
    EXPECT_EQ(body["bridgeResult"]["code"], "page_reloaded");
    EXPECT_EQ(body["method"], method);
    // The seconds shrink as the test runs, so they are read from the answer once. The header and
    // the message must then agree with that same number.
    const auto seconds = body["bridgeResult"]["retryAfterSeconds"].get<std::uint64_t>();
    EXPECT_EQ(r.header("retry-after"), std::to_string(seconds));
    EXPECT_EQ(body["error"], bridge::reload_pending_answer(method, bridge::PageEnd::crashed, seconds)["message"]);
    EXPECT_THAT(body["error"].get<std::string>(),
                StartsWith("编辑器页面已停止（网页进程崩溃），" + std::to_string(seconds) + " 秒后重新加载"));
    return seconds;
  };

  // Queued before the crash; its second-long wait ends while the reload is held back for three.
  auto before = std::async(std::launch::async, [&] { return server.get("/api/projects"); });
  // The call must be in the queue before the crash. If it came later it would be refused on the
  // spot and have no callId, and the test would lose its case of a call queued earlier.
  for (int i = 0; i < 5000 && bridge::bridge_status_snapshot(queue).queued_count == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  queue->web_process_ended(bridge::PageEnd::crashed);
  // Three seconds lie between the two waits used here: longer than the 10 × 100 ms of the projects
  // list, shorter than the 12 s of an apply.
  queue->page_reload_delayed(std::chrono::seconds(3));
  const auto held_at = std::chrono::steady_clock::now();
  // Asked during the hold with a wait that ends before the reload: told at once. It was never
  // queued, so it names no call; the one queued before names its own.
  auto at_once = server.get("/api/projects");
  // The route's own wait is 1000 ms, so an answer in under 900 ms shows that the wait was not sat
  // out.
  EXPECT_LT(std::chrono::steady_clock::now() - held_at, std::chrono::milliseconds(900));
  // Slightly less than three seconds are left by now and the answer still says 3, so the count is
  // not cut down to 2.
  EXPECT_EQ(told(at_once, "listProjects"), 3u);
  EXPECT_FALSE(at_once.json().contains("callId")) << at_once.body;
  const auto waited = before.get();
  // This call was answered at the end of its wait, when part of the hold had passed. The exact
  // number depends on timing, so only the upper limit is checked.
  EXPECT_LE(told(waited, "listProjects"), 3u);
  std::vector<json> queued;
  // Other events are passed over. Just one call event may remain, which shows that the call
  // refused at once was never announced to the page.
  for (const auto& [event, payload] : server.app().events())
    if (event == "zentu-mcp-call") queued.push_back(payload);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(waited.json()["callId"], queued[0]["callId"]);
  EXPECT_THAT(waited.json()["callId"].get<std::string>(), StartsWith("call_"));
  // The call that was told to retry has been withdrawn, so the reloaded page will not run it after
  // its caller has gone.
  EXPECT_EQ(bridge::bridge_status_snapshot(queue).queued_count, 0u);

  // An apply waits 12 s, longer than the hold: it is queued, and the reloaded page takes it.
  auto apply = std::async(std::launch::async, [&] { return server.post_json("/api/timeline/apply", "{}"); });
  // The apply must be queued before the take further down, which is tried only once.
  for (int i = 0; i < 5000 && bridge::bridge_status_snapshot(queue).queued_count == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The start of the load ends the hold. From here the queue serves the new document, doc_b.
  queue->page_load_started();
  auto taken = queue->take(8, std::nullopt, "doc_b");
  ASSERT_EQ(taken.size(), 1u);
  // Resolving by the taken callId is what releases the waiting request; its status is read on the
  // next line.
  queue->resolve(taken[0].call_id, json{{"ok", true}});
  EXPECT_EQ(apply.get().status, 200);
  // With the reload begun, a short call waits for the page again (408 at the end of its wait).
  EXPECT_EQ(server.get("/api/projects").status, 408);
}

// There is no FakePage here, so nothing polls the queue and the call runs out of time.
TEST(HttpBridgeRoutes, TimeoutAnswers408WithDiagnosisAndWithdrawsTheCall) {
  // The argument is the length of one wait unit. The ten units of this route last about 20 ms,
  // while the reply still reports them as 10 seconds.
  TestServer server(std::chrono::milliseconds(2));
  auto r = server.get("/api/projects");
  EXPECT_EQ(r.status, 408);
  auto body = r.json();
  EXPECT_EQ(body["diagnosis"], "frontend_not_polling");
  EXPECT_EQ(body["timeoutSeconds"], 10);
  EXPECT_EQ(body["error"], "Bridge 调用超时（10秒）");
  EXPECT_EQ(body["method"], "listProjects");
  EXPECT_THAT(body["callId"].get<std::string>(), StartsWith("call_"));
  // The snapshot in the reply is made after the call was withdrawn: it already counts as cancelled
  // and is no longer pending or queued.
  EXPECT_EQ(body["bridgeStatus"]["cancelled_count"], 1);
  EXPECT_EQ(body["bridgeStatus"]["pending_count"], 0);
  EXPECT_EQ(body["bridgeStatus"]["queued_count"], 0);
  // bridgeStatus is the whole snapshot, its members sorted.
  EXPECT_EQ(body["bridgeStatus"], bridge::to_json_value(bridge::bridge_status_snapshot(server.state().bridge_queue)));
  // The order is looked up in the raw text, since a parsed object no longer shows how its members
  // were written.
  auto first = r.body.find("\"bridgeStatus\"");
  EXPECT_LT(first, r.body.find("\"callId\""));
  EXPECT_LT(r.body.find("\"diagnosis\""), r.body.find("\"timeoutSeconds\""));
  // Asks the queue itself, so the withdrawal is not only a claim of the reply.
  auto after = bridge::bridge_status_snapshot(server.state().bridge_queue);
  EXPECT_EQ(after.pending_count, 0u);
  EXPECT_EQ(after.queued_count, 0u);
}

// The wait belongs to the route and not to the method: listProjects through POST /api/bridge waits
// 120 units, while GET /api/projects waits 10.
TEST(HttpBridgeRoutes, EachRouteHasItsOwnTimeout) {
  // With units of 1 ms the longest row, 900, takes about a second, and all the rows together about
  // three.
  TestServer server(std::chrono::milliseconds(1));
  struct Case {
    const char* method;
    const char* path;
    int seconds;
  } cases[] = {{"POST", "/api/projects/create", 20},  {"POST", "/api/projects/open", 20},
               {"POST", "/api/media/import", 120},    {"POST", "/api/timeline/apply", 120},
               {"POST", "/api/project/apply", 120},   {"POST", "/api/bgm/apply", 180},
               {"POST", "/api/audio/mix", 120},       {"POST", "/api/transitions/apply", 120},
               {"POST", "/api/subtitle/import", 120}, {"POST", "/api/source-audio", 120},
               {"POST", "/api/ai-editing/workflow", 900}, {"POST", "/api/ai-editing/review", 300},
               {"POST", "/api/ai-editing/narration-audit", 300}, {"POST", "/api/player/seek", 120},
               {"POST", "/api/bridge", 120},          {"GET", "/api/player/state", 120},
               {"POST", "/api/mute-all", 120},        {"GET", "/api/projects/validate", 10}};
  for (const auto& c : cases) {
    // The bridge route needs a method, or it would refuse the body with 422 before any wait. For
    // the other routes an empty object is enough.
    std::string body = std::string(c.path) == "/api/bridge" ? R"({"method":"listProjects"})" : "{}";
    auto r = std::string(c.method) == "GET" ? server.get(c.path) : server.post_json(c.path, body);
    // Stops at the first wrong status, since the fields read next belong to the 408 body.
    ASSERT_EQ(r.status, 408) << c.path;
    EXPECT_EQ(r.json()["timeoutSeconds"], c.seconds) << c.path;
    EXPECT_EQ(r.json()["error"], "Bridge 调用超时（" + std::to_string(c.seconds) + "秒）");
  }
}

// Some routes build their arguments and drop the rest: a name that is not a string gives the
// default but "" stays, seconds that are not a number become 0.0, and just the boolean false turns
// enabled off, so "false" and 0 leave it on. The others forward the body whole. The workflow route
// overwrites a caller's aiAgentToken with the value from the environment.
TEST(HttpBridgeRoutes, ArgumentsBuiltFromTheBody) {
  // The workflow row expects a null token, so a value inherited from the shell that runs the tests
  // has to go first.
  unsetenv("ZENTU_AI_AGENT_TOKEN");
  TestServer server;
  FakePage page(server.state().bridge_queue, [](const auto&) { return json::object(); });
  struct Case {
    const char* path;
    const char* body;
    const char* method;
    json args;
  } cases[] = {
      {"/api/projects/create", "{}", "createProject", {{"name", "未命名项目"}}},
      {"/api/projects/create", R"({"name":5})", "createProject", {{"name", "未命名项目"}}},
      {"/api/projects/create", R"({"name":""})", "createProject", {{"name", ""}}},
      {"/api/projects/create", R"({"name":" a ","x":1})", "createProject", {{"name", " a "}}},
      {"/api/projects/open", "{}", "openProject", {{"id", ""}}},
      {"/api/projects/open", R"({"id":"p1","name":"n"})", "openProject", {{"id", "p1"}}},
      {"/api/media/import", R"({"media":null})", "importMedia", {{"media", nullptr}}},
      {"/api/media/import", R"({"media":[{"tauriPath":"/a"}],"options":{"x":1}})", "importMedia",
       {{"media", json::array({{{"tauriPath", "/a"}}})}}},
      {"/api/source-audio", "{}", "setAllVideoSourceAudio", {{"enabled", true}}},
      {"/api/source-audio", R"({"enabled":false})", "setAllVideoSourceAudio", {{"enabled", false}}},
      {"/api/source-audio", R"({"enabled":"false"})", "setAllVideoSourceAudio", {{"enabled", true}}},
      {"/api/source-audio", R"({"enabled":0})", "setAllVideoSourceAudio", {{"enabled", true}}},
      {"/api/player/seek", R"({"seconds":-3})", "player.seek", {{"seconds", -3.0}}},
      {"/api/player/seek", R"({"seconds":1.25})", "player.seek", {{"seconds", 1.25}}},
      {"/api/player/seek", R"({"seconds":"12"})", "player.seek", {{"seconds", 0.0}}},
      {"/api/timeline/apply", "null", "applyTimeline", nullptr},
      {"/api/timeline/apply", R"({"timeline":{"main":[]},"b":1})", "applyTimeline", {{"b", 1}, {"timeline", {{"main", json::array()}}}}},
      {"/api/project/apply", R"({"projectId":"p"})", "applyProject", {{"projectId", "p"}}},
      {"/api/audio/mix", R"({"updates":[]})", "applyAudioMix", {{"updates", json::array()}}},
      {"/api/transitions/apply", R"({"type":"crossfade"})", "applyTransitions", {{"type", "crossfade"}}},
      {"/api/subtitle/import", R"({"srtText":"1"})", "importSrt", {{"srtText", "1"}}},
      {"/api/ai-editing/review", R"({"goal":"g"})", "reviewAiEditingCut", {{"goal", "g"}}},
      {"/api/ai-editing/narration-audit", "{}", "auditNarrationAssets", json::object()},
      {"/api/ai-editing/workflow", R"({"goal":"g","aiAgentToken":"mine"})", "runAiEditingWorkflow",
       {{"goal", "g"}, {"aiAgentToken", nullptr}}},
  };
  for (const auto& c : cases) {
    auto r = server.post_json(c.path, c.body);
    EXPECT_EQ(r.status, 200) << c.path << " " << c.body;
    EXPECT_EQ(page.last().method, c.method) << c.path;
    // JSON numbers compare by value here, so -3 and -3.0 are equal. The check on the dumped text
    // after the loop is what tells the two kinds apart.
    EXPECT_EQ(page.last().args, c.args) << c.path << " " << c.body;
  }
  // Seconds travel as a floating-point number: 12 is written 12.0.
  server.post_json("/api/player/seek", R"({"seconds":12})");
  EXPECT_EQ(page.last().args.dump(), R"({"seconds":12.0})");

  // Set while the server is already running: the token is read for each call, not once at the
  // start.
  setenv("ZENTU_AI_AGENT_TOKEN", " secret ", 1);
  server.post_json("/api/ai-editing/workflow", R"({"goal":"g"})");
  EXPECT_EQ(page.last().args, (json{{"goal", "g"}, {"aiAgentToken", " secret "}}));
  unsetenv("ZENTU_AI_AGENT_TOKEN");
}

// A body that is not an object would read as no arguments (defaults, or nothing done) and answer
// 200: it is refused before any call is queued, on every route that forwards arguments and on
// POST /api/bridge for a method that takes them, naming the method and the value.
TEST(HttpBridgeRoutes, BodiesThatAreNotAnObjectAreRefusedBeforeAnyCall) {
  TestServer server;
  FakePage page(server.state().bridge_queue, [](const auto&) { return json::object(); });
  // created_count goes up when a call is made, so equal values before and after the rows show that
  // nothing was queued, not even for a moment.
  const auto created = [&] { return bridge::bridge_status_snapshot(server.state().bridge_queue).created_count; };
  const auto before = created();
  struct Case {
    const char* path;
    const char* body;
    const char* method;
    // The refused value as the error quotes it, in compact JSON. For /api/bridge it is the args
    // part alone, not the whole body.
    const char* shown;
  } cases[] = {
      {"/api/timeline/apply", "[1,2,3]", "applyTimeline", "[1,2,3]"},
      {"/api/projects/create", R"(["x"])", "createProject", R"(["x"])"},
      {"/api/media/import", R"([{"path":"/a"}])", "importMedia", R"([{"path":"/a"}])"},
      {"/api/player/seek", "[]", "player.seek", "[]"},
      {"/api/bgm/apply", R"("x")", "applyBgm", R"("x")"},
      {"/api/source-audio", "false", "setAllVideoSourceAudio", "false"},
      {"/api/ai-editing/workflow", R"(["g"])", "runAiEditingWorkflow", R"(["g"])"},
      {"/api/subtitle/import", "7", "importSrt", "7"},
      {"/api/bridge", R"({"method":"applyTimeline","args":[1,2,3]})", "applyTimeline", "[1,2,3]"},
      {"/api/bridge", R"(["importSrt","srt"])", "importSrt", R"("srt")"},
  };
  for (const auto& c : cases) {
    auto r = server.post_json(c.path, c.body);
    EXPECT_EQ(r.status, 400) << c.path << " " << c.body;
    auto body = json::parse(r.body);
    EXPECT_EQ(body["error"], std::string(c.method) + " takes an object of named arguments (got " + c.shown + ")") << r.body;
    EXPECT_EQ(body["bridgeResult"]["code"], "invalid_argument") << r.body;
    EXPECT_EQ(body["method"], c.method);
  }
  EXPECT_EQ(created(), before);
  // The page's own view of the same rule: no call reached it.
  EXPECT_TRUE(page.taken().empty());
  // A long value is quoted cut short; a method without arguments, or one the table does not know,
  // takes its arguments as they come.
  auto r = server.post_json("/api/media/import", "\"" + std::string(300, 'a') + "\"");
  // The text quoted is 302 characters long with its two quotes. It is cut after 200, the opening
  // quote and 199 letters, so the closing quote is missing before the ellipsis.
  EXPECT_EQ(json::parse(r.body)["error"], "importMedia takes an object of named arguments (got \"" + std::string(199, 'a') + "…)");
  EXPECT_EQ(server.post_json("/api/bridge", R"({"method":"anything","args":[1]})").status, 200);
  EXPECT_EQ(server.post_json("/api/bridge", R"({"method":"listProjects","args":[1]})").status, 200);
  // null stands for no arguments and is let through, unlike the other values that are no object.
  EXPECT_EQ(server.post_json("/api/timeline/apply", "null").status, 200);
}

// A list beyond its bound is refused before any call is queued, naming the method, the list and the bound.
TEST(HttpBridgeRoutes, ListsBeyondTheirBoundAreRefusedBeforeAnyCall) {
  TestServer server;
  FakePage page(server.state().bridge_queue, [](const auto&) { return json::object(); });
  const auto before = bridge::bridge_status_snapshot(server.state().bridge_queue).created_count;
  std::string clips = "[";
  // The loop includes 10000, so it writes 10001 items, one more than the bound. The first item
  // gets no comma before it.
  for (int i = 0; i <= 10000; ++i) clips += std::string(i ? "," : "") + R"({"mediaId":"m","duration":1})";
  clips += "]";
  auto r = server.post_json("/api/timeline/apply", R"({"timeline":{"main":)" + clips + "}}");
  EXPECT_EQ(r.status, 400);
  // The message gives the path of the list inside the arguments, the bound and the count found, so
  // a caller can split the list.
  EXPECT_EQ(json::parse(r.body)["error"], "applyTimeline timeline.main must hold at most 10000 items (got 10001)");
  EXPECT_EQ(json::parse(r.body)["bridgeResult"]["code"], "invalid_argument");
  EXPECT_EQ(bridge::bridge_status_snapshot(server.state().bridge_queue).created_count, before);
  EXPECT_TRUE(page.taken().empty());
}

// The body may be an object with method and args or an array of just these two in that order.
// Missing or null args become an empty object. Unknown members are ignored, even when repeated,
// while a repeated method or args is refused. An empty method name is accepted and forwarded.
TEST(HttpBridgeRoutes, GenericBridgeDecoder) {
  TestServer server;
  FakePage page(server.state().bridge_queue, [](const auto&) { return json(true); });
  struct Accepted {
    const char* body;
    const char* method;
    json args;
  } accepted[] = {{R"({"method":"listProjects"})", "listProjects", json::object()},
                  {R"({"method":"listProjects","args":null})", "listProjects", json::object()},
                  {R"({"args":{"a":1},"method":"x","other":1,"other":2})", "x", {{"a", 1}}},
                  {R"({"method":"","args":[1]})", "", json::array({1})},
                  {R"(["listProjects",{}])", "listProjects", json::object()},
                  {R"(["player.seek",null])", "player.seek", json::object()}};
  for (const auto& c : accepted) {
    auto r = server.post_json("/api/bridge", c.body);
    EXPECT_EQ(r.status, 200) << c.body;
    EXPECT_EQ(page.last().method, c.method) << c.body;
    EXPECT_EQ(page.last().args, c.args) << c.body;
  }
  // Read after the accepted rows, which did create calls, so the comparison at the end covers the
  // refused rows alone.
  auto calls_before = bridge::bridge_status_snapshot(server.state().bridge_queue).created_count;
  struct Refused {
    const char* body;
    int status;
    // Compared for the 422 rows only. The 400 row leaves it empty, since there just the start of
    // the message is checked.
    const char* text;
  } refused[] = {
      {"{}", 422, "missing field `method`"},
      {R"({"method":5})", 422, "method: invalid type: integer `5`, expected a string"},
      {R"({"method":"a","method":"b"})", 422, "duplicate field `method`"},
      {R"({"method":"a","args":null,"args":1})", 422, "duplicate field `args`"},
      {R"(["listProjects"])", 422, "invalid length 1, expected struct BridgeCallRequest with 2 elements"},
      {"[]", 422, "invalid length 0, expected struct BridgeCallRequest with 2 elements"},
      {R"([5,{}])", 422, "[0]: invalid type: integer `5`, expected a string"},
      {R"("listProjects")", 422, "invalid type: string \"listProjects\", expected struct BridgeCallRequest"},
      {"null", 422, "invalid type: null, expected struct BridgeCallRequest"},
      {R"(["a",{},1])", 400, ""},
  };
  // An array that is too short is a wrong shape and gives 422, but a third element counts as a
  // body that cannot be parsed and gives 400.
  for (const auto& c : refused) {
    auto r = server.post_json("/api/bridge", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    if (c.status == 422)
      EXPECT_EQ(r.body, std::string("Failed to deserialize the JSON body into the target type: ") + c.text);
    else
      EXPECT_THAT(r.body, StartsWith("Failed to parse the request body as JSON: "));
  }
  EXPECT_EQ(bridge::bridge_status_snapshot(server.state().bridge_queue).created_count, calls_before);
  // The same wrong-typed body is fine for a route that takes any JSON value.
  EXPECT_EQ(server.post_json("/api/projects/create", R"({"method":5})").status, 200);
}

// No page is attached, and the route still answers 200 at once, since it reads the queue's
// counters and waits for nobody.
TEST(HttpBridgeRoutes, StatusRouteMakesNoCall) {
  TestServer server;
  auto r = server.get("/api/bridge/status");
  EXPECT_EQ(r.status, 200);
  auto body = r.json();
  EXPECT_EQ(body["ok"], true);
  EXPECT_EQ(body["service"], "zentu");
  EXPECT_EQ(body["bridge"]["created_count"], 0);
  EXPECT_LT(r.body.find("\"bridge\""), r.body.find("\"ok\""));
  // Asked a second time because a call made by the first request would show only now.
  EXPECT_EQ(server.get("/api/bridge/status").json()["bridge"]["created_count"], 0);
}

// The page gives each call its own arguments back, so a reply handed to the wrong request would
// show a wrong number.
TEST(HttpBridgeRoutes, ConcurrentCallsShareTheQueue) {
  TestServer server;
  FakePage page(server.state().bridge_queue, [](const bridge::BridgeCallPayload& call) { return call.args; });
  std::vector<std::future<HttpResponse>> replies;
  // All eight requests are started before any reply is read, so they can be in the queue together.
  // Each thread needs its own copy of i, since the loop goes on changing the variable.
  for (int i = 0; i < 8; ++i)
    replies.push_back(std::async(std::launch::async, [&server, i] {
      return server.post_json("/api/bridge", R"({"method":"m","args":{"i":)" + std::to_string(i) + "}}");
    }));
  // Replies are read in the order of sending, whatever order they were resolved in. Request 3 must
  // get {"i":3} even if it was answered last.
  for (int i = 0; i < 8; ++i) {
    auto r = replies[i].get();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json(), (json{{"i", i}}));
  }
  // Each call was resolved once: none was lost, timed out or counted twice.
  EXPECT_EQ(bridge::bridge_status_snapshot(server.state().bridge_queue).resolved_count, 8u);
}

}  // namespace
}  // namespace zentu::http::test
