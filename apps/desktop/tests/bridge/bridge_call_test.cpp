#include <atomic>
#include <future>
#include <sstream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "bridge/bridge_call.h"
#include "common/json_weight.h"
#include "common/blocking_pool.h"
#include "fake_bridge_page.h"
#include "pool_hold.h"
#include "test_helpers.h"

namespace zentu::bridge {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::FakePage;
using testing_support::run_sync;

class FakeApp : public AppHandle {
public:
  bool emit(const std::string& event, const json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(event, payload);
    if (throw_on_emit) throw std::runtime_error("no listener window");
    return true;
  }
  // Keeps the text as written, then records the event as `emit` does.
  bool emit_text(const std::string& event, std::string payload_json) override {
    {
      std::lock_guard lock(mutex);
      texts.push_back(payload_json);
    }
    return AppHandle::emit_text(event, std::move(payload_json));
  }
  std::filesystem::path resource_dir() const override { return {}; }
  std::string version() const override { return "0.2.0"; }

  std::mutex mutex;
  std::vector<std::pair<std::string, json>> events;
  std::vector<std::string> texts;
  bool throw_on_emit = false;
};

// Waits (in real time) until the queue holds a queued call and returns its id.
std::string wait_for_queued(const SharedBridgeQueue& queue) {
  for (int i = 0; i < 60000; ++i) {  // a minute at most, so that a failing test ends
    {
      std::lock_guard lock(queue->mutex);
      auto s = queue->manager.status_snapshot();
      if (!s.queued.empty()) return s.queued.front().call_id;
    }
    std::this_thread::sleep_for(1ms);
  }
  return {};
}

struct StderrCapture {
  StderrCapture() : old(std::cerr.rdbuf(buffer.rdbuf())) {}
  ~StderrCapture() { std::cerr.rdbuf(old); }
  std::string text() const { return buffer.str(); }
  std::ostringstream buffer;
  std::streambuf* old;
};

TEST(BridgeErrorRule, Table) {
  struct Case {
    const char* answer;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {R"({"error":true,"message":"Error: boom"})", "Error: boom"},
      {R"({"error":"not found"})", "not found"},
      {R"({"error":{"message":"inner","code":1}})", "inner"},
      {R"({"error":{"code":1}})", R"({"code":1})"},
      {R"({"isError":true})", R"({"isError":true})"},
      {R"({"isError":true,"error":false,"message":"m"})", "m"},
      {R"({"error":true})", R"({"error":true})"},
      {R"({"error":"0"})", "0"},
      {R"({"error":0})", "0"},
      {R"({"error":[1,2]})", "[1,2]"},
      {R"({"error":false,"message":"fine"})", std::nullopt},
      {R"({"error":null})", std::nullopt},
      {R"({"isError":false})", std::nullopt},
      {R"({"isError":"yes"})", std::nullopt},
      {R"({"success":false,"cancelled":true})", std::nullopt},
      {R"("a bare string")", std::nullopt},
      {R"([{"error":true}])", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bridge_error_message(json::parse(c.answer)), c.failure) << c.answer;
}

TEST(BridgeErrorRule, DescriptionFallsBackWhenJsonCannotBeWritten) {
  EXPECT_EQ(describe_bridge_value(json{{"b", 1}, {"a", nullptr}}), R"({"a":null,"b":1})");
  EXPECT_EQ(describe_bridge_value(false), "false");
  EXPECT_EQ(describe_bridge_value(json(std::string("\xff\xfe"))), "\xff\xfe");  // a string is its own text
  EXPECT_EQ(describe_bridge_value(json::array({std::string("\xff")})), "Bridge 调用失败");
}

TEST(BridgeTimeouts, PerMethodTable) {
  const std::pair<const char*, std::uint64_t> table[] = {
      {"runAiEditingWorkflow", 900}, {"exportProject", 300},   {"reviewAiEditingCut", 300},
      {"auditNarrationAssets", 300}, {"replaceCaptionsFromNativeAudio", 300},
      {"applyBgm", 180},             {"importMedia", 120},     {"applyProject", 120},
      {"applyTimeline", 120},        {"applyAudioMix", 120},   {"openProject", 20},
      {"createProject", 20},         {"listProjects", 10},     {"getCurrentProject", 10},
      {"getProjectSnapshot", 10},    {"validateProject", 10},  {"applyTransitions", 30},
      {"player.play", 30},           {"getCapabilities", 30},  {"importmedia", 30},
  };
  for (const auto& [method, seconds] : table) {
    EXPECT_EQ(bridge_call_timeout_seconds(method), seconds) << method;
    EXPECT_EQ(bridge_call_wait_limit(method).wait, std::chrono::seconds(seconds));
  }
  EXPECT_EQ(bridge_timeout_text(10), "Bridge 调用超时（10秒）");
}

TEST(BridgeCall, AnswerComesBackAndEventCarriesTheCall) {
  auto queue = make_bridge_queue();
  auto app = std::make_shared<FakeApp>();
  FakePage page(queue, [](const BridgeCallPayload& p) { return json{{"echo", p.args}, {"method", p.method}}; });

  auto outcome = run_sync(execute_bridge_call_raw(queue, app, "importMedia", json{{"media", {1, 2}}}));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, (json{{"echo", {{"media", {1, 2}}}}, {"method", "importMedia"}}));

  ASSERT_EQ(app->events.size(), 1u);
  EXPECT_EQ(app->events[0].first, "zentu-mcp-call");
  const std::string event = app->events[0].second.dump();
  EXPECT_TRUE(event.starts_with(R"({"args":{"media":[1,2]},"callId":"call_)")) << event;
  EXPECT_TRUE(event.ends_with(R"(","caller":"","method":"importMedia"})")) << event;

  auto s = bridge_status_snapshot(queue);
  EXPECT_EQ(s.resolved_count, 1u);
  EXPECT_EQ(s.pending_count, 0u);
  EXPECT_EQ(s.last_event->method, "importMedia");
}

// Arguments of many values are checked and written out off the caller's loop: the page still gets
// them whole, the event's text is what writing {args, callId, caller, method} gives, and a list beyond its
// bound deep inside them is refused with its path, nothing queued.
TEST(BridgeCall, ArgumentsOfManyValuesReachThePageAndTheEventWhole) {
  json clips = json::array();
  for (int i = 0; i < 3000; ++i) clips.push_back({{"mediaId", "素材" + std::to_string(i)}, {"start", i * 1.5}});
  const json args = {{"timeline", {{"main", clips}}}, {"muted", false}};
  ASSERT_TRUE(is_heavy_json(args));
  auto queue = make_bridge_queue();
  auto app = std::make_shared<FakeApp>();
  FakePage page(queue, [](const BridgeCallPayload& p) { return json{{"echo", p.args}}; });
  auto outcome = run_sync(execute_bridge_call_raw(queue, app, "applyTimeline", args));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, (json{{"echo", args}}));
  ASSERT_EQ(app->texts.size(), 1u);
  const json expected = {{"args", args}, {"callId", page.last().call_id}, {"caller", ""}, {"method", "applyTimeline"}};
  EXPECT_EQ(app->texts[0], expected.dump(-1, ' ', false, json::error_handler_t::replace));

  json deep = args;
  deep["timeline"]["main"][2999]["keyframes"] = {{"x", std::vector<json>(10001, 0)}};
  const auto created = bridge_status_snapshot(queue).created_count;
  auto refused = run_sync(execute_bridge_call_raw(queue, app, "applyTimeline", deep));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "applyTimeline timeline.main[2999].keyframes.x must hold at most 10000 items (got 10001)");
  EXPECT_EQ(bridge_status_snapshot(queue).created_count, created);
  EXPECT_EQ(app->texts.size(), 1u);
}

// A body of lists in lists refused at its deepest list, as the HTTP API hands it on: with the blocking
// pool held, the caller's loop runs its other work (a health request of another connection) while the
// arguments wait to be walked; let go, the refusal comes and nothing was queued.
TEST(BridgeCall, ArgumentsRefusedAtTheirDeepestListLeaveTheLoopFree) {
  json main = std::vector<json>(7000, json(std::vector<json>(40, json::array())));
  main.push_back(json::array({std::vector<json>(10001, 0)}));
  const json args = {{"timeline", {{"main", std::move(main)}}}};
  auto queue = make_bridge_queue();
  testing_support::PoolHold hold;
  const int threads = static_cast<int>(blocking_pool_threads());
  hold.queue(threads);
  ASSERT_TRUE(hold.wait_started(threads));
  boost::asio::io_context loop;
  auto exchange = boost::asio::co_spawn(
      loop, exchange_bridge_call(queue, std::make_shared<FakeApp>(), "applyTimeline", args, 5s, {}), boost::asio::use_future);
  loop.poll();
  bool answered_beside = false;
  boost::asio::post(loop, [&] { answered_beside = true; });
  loop.poll();
  EXPECT_TRUE(answered_beside);
  EXPECT_EQ(exchange.wait_for(0s), std::future_status::timeout) << "the loop walked the arguments";
  hold.release_all();
  loop.run();
  const BridgeExchange refused = exchange.get();
  EXPECT_EQ(refused.end, ExchangeEnd::answered);
  EXPECT_EQ(refused.answer["message"], "applyTimeline timeline.main[7000][0] must hold at most 10000 items (got 10001)");
  EXPECT_EQ(refused.call_id, "");
  EXPECT_EQ(bridge_status_snapshot(queue).created_count, 0u);
}

TEST(BridgeCall, PageFailureAnswerBecomesTheFailureText) {
  auto queue = make_bridge_queue();
  FakePage page(queue, [](const BridgeCallPayload&) { return json{{"error", true}, {"message", "Error: 未知 Bridge 方法: x"}}; });
  auto outcome = run_sync(execute_bridge_call_raw(queue, std::make_shared<FakeApp>(), "x", json::object()));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Error: 未知 Bridge 方法: x");
}

TEST(BridgeCall, EmitFailureIsLoggedAndPollingStillDelivers) {
  auto queue = make_bridge_queue();
  auto app = std::make_shared<FakeApp>();
  app->throw_on_emit = true;
  FakePage page(queue, [](const BridgeCallPayload&) { return json("ok"); });
  StderrCapture err;
  auto outcome = run_sync(execute_bridge_call_raw(queue, app, "listProjects", nullptr));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, "ok");
  EXPECT_NE(err.text().find("[mcp] emit 失败（将依赖轮询继续处理）: no listener window"), std::string::npos);

  // The HTTP API's exchanges ignore a failed emit without a line.
  StderrCapture quiet;
  auto exchange = run_sync(exchange_bridge_call(queue, app, "listProjects", json::object(), 5s,
                                           ExchangeOptions{.log_emit_failure = false}));
  EXPECT_EQ(exchange.end, ExchangeEnd::answered);
  EXPECT_EQ(quiet.text(), "");
}

TEST(BridgeCall, TimeOutCancelsWithTheTableSecondsAndLaterResultIsLate) {
  auto queue = make_bridge_queue();
  auto outcome = run_sync(execute_bridge_call_raw(queue, std::make_shared<FakeApp>(), "getProjectSnapshot", nullptr,
                                             BridgeWaitLimit{20ms, 10}));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Bridge 调用超时（10秒）");

  auto s = bridge_status_snapshot(queue);
  EXPECT_EQ(s.cancelled_count, 1u);
  EXPECT_EQ(s.queued_count, 0u);
  EXPECT_EQ(s.pending_count, 0u);
  ASSERT_TRUE(s.last_event);
  EXPECT_EQ(s.last_event->status, "cancelled");
  EXPECT_EQ(s.last_event->method, "getProjectSnapshot");
  EXPECT_GE(*s.last_event->age_ms, 20u);

  std::lock_guard lock(queue->mutex);
  EXPECT_FALSE(queue->manager.resolve_call(s.last_event->call_id, json("late")));
  EXPECT_EQ(queue->manager.status_snapshot().late_result_count, 1u);
}

TEST(BridgeCall, WhileTheReloadIsHeldBackPastItsWaitTheCallerIsToldAtOnceAndNothingIsQueued) {
  auto queue = make_bridge_queue();
  auto app = std::make_shared<FakeApp>();
  queue->web_process_ended(PageEnd::terminated);
  queue->page_reload_delayed(60s);
  auto outcome = run_sync(execute_bridge_call_raw(queue, app, "applyTimeline", json::object(), BridgeWaitLimit{5s, 120}));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), reload_pending_answer("applyTimeline", PageEnd::terminated, 60)["message"]);
  EXPECT_EQ(outcome.error(),
            "编辑器页面已停止（网页进程被终止），60 秒后重新加载：调用 applyTimeline 没有送到页面，没有改动项目；请在 60 秒后原样重试。");
  EXPECT_TRUE(is_page_gone_text(outcome.error()));
  EXPECT_EQ(bridge_status_snapshot(queue).created_count, 0u);
  EXPECT_TRUE(app->events.empty());
}

TEST(BridgeCall, ClosedChannelMeansCancelled) {
  auto queue = make_bridge_queue();
  std::thread canceller([&] {
    const std::string id = wait_for_queued(queue);
    std::lock_guard lock(queue->mutex);
    queue->manager.cancel_call(id);
  });
  auto outcome = run_sync(execute_bridge_call_raw(queue, std::make_shared<FakeApp>(), "player.play", nullptr, BridgeWaitLimit{5s, 30}));
  canceller.join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Bridge 调用被取消");
}

// The page's answer lands after the timer fired but before the caller's cancel got the lock:
// the caller must get the answer, and the queue must count it resolved, not cancelled.
TEST(BridgeCall, AnswerBetweenTimeOutAndCancelIsNotLost) {
  auto queue = make_bridge_queue();
  std::thread page([&] {
    // Takes the queue's lock as soon as the call is queued and keeps it: the caller's cancel now
    // has to wait.
    std::unique_lock lock(queue->mutex, std::defer_lock);
    std::string id;
    while (id.empty()) {
      lock.lock();
      auto s = queue->manager.status_snapshot();
      if (!s.queued.empty()) id = s.queued.front().call_id;
      else lock.unlock();
    }
    std::this_thread::sleep_for(800ms);                // well past the caller's 200 ms time-out
    queue->manager.resolve_call(id, json{{"ok", 1}});  // the answer lands first
  });
  auto exchange = run_sync(exchange_bridge_call(queue, nullptr, "listProjects", nullptr, 200ms,
                                           ExchangeOptions{.log_emit_failure = false, .snapshot_on_timeout = true}));
  page.join();
  EXPECT_EQ(exchange.end, ExchangeEnd::answered);
  EXPECT_EQ(exchange.answer, (json{{"ok", 1}}));
  auto s = bridge_status_snapshot(queue);
  EXPECT_EQ(s.resolved_count, 1u);
  EXPECT_EQ(s.cancelled_count, 0u);
  EXPECT_EQ(s.late_result_count, 0u);
}

TEST(BridgeCall, TimeOutSnapshotIsTakenWithTheCancel) {
  auto queue = make_bridge_queue();
  auto exchange = run_sync(exchange_bridge_call(queue, nullptr, "createProject", json::object(), 5ms,
                                           ExchangeOptions{.log_emit_failure = false, .snapshot_on_timeout = true}));
  EXPECT_EQ(exchange.end, ExchangeEnd::timed_out);
  ASSERT_TRUE(exchange.timeout_snapshot);
  EXPECT_EQ(exchange.timeout_snapshot->cancelled_count, 1u);
  EXPECT_EQ(exchange.timeout_snapshot->queued_count, 0u);
  EXPECT_EQ(exchange.timeout_snapshot->last_event->call_id, exchange.call_id);
}

// One caller: counts an answer carrying its own number (or any answer when expected is -1),
// and a failure.
boost::asio::awaitable<void> call_and_check(SharedBridgeQueue queue, std::string method, int expected,
                                            BridgeWaitLimit limit, std::atomic<int>* answered,
                                            std::atomic<int>* failed) {
  json args = json{{"n", expected}};
  auto outcome = co_await execute_bridge_call_raw(queue, std::make_shared<FakeApp>(), std::move(method), std::move(args), limit);
  if (outcome && (expected < 0 || (*outcome)["n"] == expected))
    answered->fetch_add(1);
  else if (failed)
    failed->fetch_add(1);
}

// Many callers on a multi-threaded runtime and a polling page: every caller gets its own answer.
TEST(BridgeCall, ConcurrentCallersFromSeveralThreadsNeverMix) {
  auto queue = make_bridge_queue();
  FakePage page(queue, [](const BridgeCallPayload& p) { return json{{"n", p.args.at("n")}}; });
  boost::asio::thread_pool pool(4);
  constexpr int kCalls = 400;
  std::atomic<int> ok{0};
  std::vector<std::future<void>> done;
  for (int i = 0; i < kCalls; ++i) {
    done.push_back(boost::asio::co_spawn(
        pool, call_and_check(queue, "m" + std::to_string(i % 7), i, BridgeWaitLimit{10s, 30}, &ok, nullptr),
        boost::asio::use_future));
  }
  for (auto& f : done) f.get();
  pool.join();
  EXPECT_EQ(ok.load(), kCalls);
  auto s = bridge_status_snapshot(queue);
  EXPECT_EQ(s.created_count, static_cast<std::uint64_t>(kCalls));
  EXPECT_EQ(s.resolved_count, static_cast<std::uint64_t>(kCalls));
  EXPECT_EQ(s.pending_count, 0u);
  EXPECT_EQ(s.late_result_count, 0u);
}

// Callers that time out while the page answers concurrently: each caller's view agrees with the
// queue's counters (an answer seen is a resolve, a time-out is a cancel).
TEST(BridgeCall, CountersAgreeWithWhatCallersSawUnderRacingTimeOuts) {
  auto queue = make_bridge_queue();
  FakePage page(queue, [](const BridgeCallPayload&) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    return json("ok");
  }, 1);
  boost::asio::thread_pool pool(4);
  constexpr int kCalls = 200;
  std::atomic<int> answered{0};
  std::atomic<int> timed_out{0};
  std::vector<std::future<void>> done;
  for (int i = 0; i < kCalls; ++i) {
    done.push_back(boost::asio::co_spawn(
        pool,
        call_and_check(queue, "m", -1, BridgeWaitLimit{std::chrono::milliseconds(1 + i % 5), 30}, &answered, &timed_out),
        boost::asio::use_future));
  }
  for (auto& f : done) f.get();
  pool.join();
  auto s = bridge_status_snapshot(queue);
  EXPECT_EQ(s.resolved_count, static_cast<std::uint64_t>(answered.load()));
  EXPECT_EQ(s.cancelled_count, static_cast<std::uint64_t>(timed_out.load()));
  EXPECT_EQ(answered.load() + timed_out.load(), kCalls);
  EXPECT_EQ(s.pending_count, 0u);
}

}  // namespace
}  // namespace zentu::bridge

namespace zentu::bridge {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::run_sync;

std::vector<json> cancel_events(const std::shared_ptr<FakeApp>& app) {
  std::lock_guard lock(app->mutex);
  std::vector<json> out;
  for (const auto& [name, payload] : app->events)
    if (name == "zentu-mcp-cancel") out.push_back(payload);
  return out;
}

TEST(BridgeCallGroup, CancellingTheGroupEndsItsCallsHereAndInThePage) {
  auto queue = make_bridge_queue();
  auto app = std::make_shared<FakeApp>();
  auto group = std::make_shared<CallGroup>();
  std::thread caller_gone([&] {
    wait_for_queued(queue);
    group->cancel(queue, app);
  });
  auto outcome = run_sync(execute_bridge_call_raw(queue, app, "exportProject", json::object(), BridgeWaitLimit{5s, 300}, group));
  caller_gone.join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Bridge 调用被取消");
  auto s = bridge_status_snapshot(queue);
  EXPECT_EQ(s.cancelled_count, 1u);
  EXPECT_EQ(s.pending_count, 0u);
  auto events = cancel_events(app);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["callId"], s.last_event->call_id);
  EXPECT_EQ(events[0]["method"], "exportProject");

  // Later calls of a cancelled group end at once and queue nothing.
  auto later = run_sync(execute_bridge_call_raw(queue, app, "getProjectSnapshot", json::object(), BridgeWaitLimit{5s, 10}, group));
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), "Bridge 调用被取消");
  EXPECT_EQ(bridge_status_snapshot(queue).created_count, 1u);
}

// The page tells callers apart by the name each call carries: its group's (an MCP connection's),
// or the one its caller gives (the HTTP API's), in the queued payload and in the event alike.
TEST(BridgeCallGroup, ItsCallsNameTheirCallerToThePage) {
  auto queue = make_bridge_queue();
  auto app = std::make_shared<FakeApp>();
  FakePage page(queue, [](const BridgeCallPayload&) { return json{{"ok", true}}; });
  auto group = std::make_shared<CallGroup>("mcp:7");
  ASSERT_TRUE(run_sync(execute_bridge_call_raw(queue, app, "importMedia", json::object(), BridgeWaitLimit{5s, 120}, group)));
  ExchangeOptions http;
  http.caller = kHttpCaller;
  ASSERT_EQ(run_sync(exchange_bridge_call(queue, app, "applyTimeline", json::object(), 5s, http)).end, ExchangeEnd::answered);
  const auto taken = page.taken();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].caller, "mcp:7");
  EXPECT_EQ(taken[1].caller, "http");
  std::lock_guard lock(app->mutex);
  ASSERT_EQ(app->texts.size(), 2u);
  EXPECT_EQ(json::parse(app->texts[0])["caller"], "mcp:7");
  EXPECT_EQ(json::parse(app->texts[1]), (json{{"args", json::object()}, {"callId", taken[1].call_id}, {"caller", "http"}, {"method", "applyTimeline"}}));
}

TEST(BridgeCallGroup, ATimedOutCallIsCancelledInThePage) {
  auto queue = make_bridge_queue();
  auto app = std::make_shared<FakeApp>();
  auto outcome = run_sync(execute_bridge_call_raw(queue, app, "exportProject", json::object(), BridgeWaitLimit{20ms, 300}));
  ASSERT_FALSE(outcome);
  auto events = cancel_events(app);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["method"], "exportProject");
}

// The page reports progress on the running call: the wait goes on past its limit while the
// progress moves, and ends when it stalls. A call reported running without a figure (its work not
// begun yet) gets one grace; one never given a figure times out.
TEST(BridgeCallProgress, TheWaitFollowsThePagesProgress) {
  // Times against the caller's limit, each far from the next, so that a busy machine's late
  // wake-ups (tens of milliseconds) do not change which way a case goes.
  constexpr auto limit = 500ms;
  constexpr auto answer_after = 5 * limit;
  struct Case {
    bool keeps_moving;
    std::chrono::milliseconds without_figure;  // the first reports name the call without a progress figure
    ExchangeEnd end;
  };
  for (const Case c : {Case{true, 0ms, ExchangeEnd::answered}, Case{false, 0ms, ExchangeEnd::timed_out},
                       Case{true, limit / 2, ExchangeEnd::answered}, Case{true, answer_after, ExchangeEnd::timed_out}}) {
    auto queue = make_bridge_queue();
    auto app = std::make_shared<FakeApp>();
    std::atomic<bool> done{false};
    std::thread page([&] {
      const std::string id = wait_for_queued(queue);
      queue->take(8);
      // Reports every 10 ms until five times the caller's limit has passed, then answers.
      const auto began = std::chrono::steady_clock::now();
      for (int i = 1; !done; ++i) {
        const auto elapsed = std::chrono::steady_clock::now() - began;
        if (elapsed >= answer_after) break;
        json progress = elapsed < c.without_figure ? json(nullptr) : json(c.keeps_moving ? i / 1000.0 : 0.1);
        update_bridge_frontend_status(queue, json{{"runningCall", {{"callId", id}, {"method", "exportProject"}, {"progress", progress}}}});
        std::this_thread::sleep_for(10ms);
      }
      queue->resolve(id, json{{"success", true}});
    });
    ExchangeOptions options;
    options.progress_grace = limit;
    auto exchange = run_sync(exchange_bridge_call(queue, app, "exportProject", json::object(), limit, options));
    done = true;
    page.join();
    EXPECT_EQ(exchange.end, c.end) << c.keeps_moving << " " << c.without_figure.count();
  }
}

// The page reported the call running and then went quiet past its heartbeats (an export writing its
// file): the wait gives it one grace instead of ending, and still ends when nothing comes.
TEST(BridgeCallProgress, AStaleReportOfTheRunningCallGetsOneGrace) {
  for (const bool answers : {true, false}) {
    std::atomic<TimeMs> now{1'000'000};
    auto queue = make_bridge_queue([&] { return now.load(); });
    auto app = std::make_shared<FakeApp>();
    std::atomic<bool> done{false};
    std::thread page([&] {
      const std::string id = wait_for_queued(queue);
      queue->take(8);
      update_bridge_frontend_status(queue, json{{"runningCall", {{"callId", id}, {"method", "exportProject"}, {"progress", 0.97}}}});
      now += 15'000;  // no report for 15 s
      // Answers past the caller's limit and well within its grace (the times far apart, so that a
      // busy machine's late wake-ups do not change the outcome).
      std::this_thread::sleep_for(1000ms);
      if (answers) queue->resolve(id, json{{"success", true}});
      while (!answers && !done) std::this_thread::sleep_for(5ms);
    });
    ExchangeOptions options;
    options.progress_grace = 3000ms;
    auto exchange = run_sync(exchange_bridge_call(queue, app, "exportProject", json::object(), 500ms, options));
    done = true;
    page.join();
    EXPECT_EQ(exchange.end, answers ? ExchangeEnd::answered : ExchangeEnd::timed_out) << answers;
  }
}

}  // namespace
}  // namespace zentu::bridge
