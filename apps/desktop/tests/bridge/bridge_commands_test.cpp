/*
 * Runs the page's bridge commands against a real queue and checks both the replies and the queue's
 * counters. The fixture registers the handlers over one shared queue; a test puts calls in,
 * invokes a command by name as the page would, then reads a snapshot or the caller's receiver.
 * Later tests swap the web view for a recording fake, whose load and page events are fired by hand
 * to see which taken calls fail and when the engine script is evaluated. Replies and evaluations
 * may come from other threads, so the helpers lock what they share.
 */
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/bridge_commands.h"
#include "common/json_weight.h"

namespace zentu::bridge {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// GoogleTest builds a new fixture for each test, so counters such as poll_count start from a fresh
// queue and can be compared with exact numbers.
class BridgeCommandsTest : public ::testing::Test {
protected:
  void SetUp() override { register_bridge_commands(registry, queue); }

  // The command's one reply, which may come from another thread (a minute at most).
  CommandResult invoke(const std::string& name, json args = json::object()) {
    const CommandHandler* handler = registry.find(name);
    EXPECT_NE(handler, nullptr) << name;
    // The callback holds its own share of this state, so a reply that comes after the wait has
    // given up still writes to live memory.
    auto replies = std::make_shared<Replies>();
    (*handler)(CommandCall{name, std::move(args), "main", "zentu://localhost"}, [replies](CommandResult r) {
      std::lock_guard lock(replies->mutex);
      replies->results.push_back(std::move(r));
      replies->thread = std::this_thread::get_id();
      replies->came.notify_all();
    });
    // Locked only after the handler has returned: a handler may reply on this same thread, and the
    // callback takes this non-recursive mutex itself.
    std::unique_lock lock(replies->mutex);
    // The predicate is checked before sleeping, so a reply that came during the handler call is
    // not missed.
    replies->came.wait_for(lock, std::chrono::minutes(1), [&] { return !replies->results.empty(); });
    EXPECT_EQ(replies->results.size(), 1u) << name;
    last_reply_thread = replies->thread;
    // A missing reply becomes an error result, so a caller's ASSERT_TRUE(r) fails with a message
    // instead of reading an empty vector.
    return replies->results.empty() ? std::unexpected(std::string("no reply")) : replies->results.front();
  }
  struct Replies {
    std::mutex mutex;
    std::condition_variable came;
    std::vector<CommandResult> results;
    std::thread::id thread;
  };
  // Written on each invoke from the thread that ran the reply callback; it stays a default id if
  // no reply came.
  std::thread::id last_reply_thread;

  // Creates and enqueues under one hold of the queue's mutex, because the manager is used directly
  // here. The arguments repeat the method name, so a taken call can be recognised by its content,
  // and no caller is named, which the page sees as an empty string.
  std::string queue_call(const std::string& method) {
    std::lock_guard lock(queue->mutex);
    auto created = queue->manager.create_call();
    receivers.push_back(std::move(created.receiver));
    queue->manager.enqueue_call({created.call_id, method, json{{"k", method}}});
    return created.call_id;
  }

  BridgeCallStatusSnapshot snapshot() { return bridge_status_snapshot(queue); }

  SharedBridgeQueue queue = make_bridge_queue();
  PageCommandRegistry registry;
  // Kept in the order of the queue_call calls, so front() is the oldest call's receiver and back()
  // the newest's. Tests read from them how a call ended.
  std::vector<BridgeCallReceiver> receivers;
};

// The client name must match exactly, case included. A call without it, or with another name, gets
// a successful empty list rather than an error, is not counted as a poll, and has its status
// dropped.
TEST_F(BridgeCommandsTest, OnlyTheInjectedClientReceivesCalls) {
  for (int i = 0; i < 3; ++i) queue_call("m" + std::to_string(i));
  for (json args : {json{{"limit", 8}}, json{{"limit", 8}, {"client", "Desktop_Injected"}},
                    json{{"limit", 8}, {"client", "page"}, {"frontendStatus", {{"x", 1}}}}}) {
    auto r = invoke("bridge_take_pending_calls", args);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, json::array()) << args;
  }
  auto s = snapshot();
  EXPECT_EQ(s.poll_count, 0u);
  EXPECT_EQ(s.queued_count, 3u);
  EXPECT_FALSE(s.frontend_status);
}

TEST_F(BridgeCommandsTest, InjectedClientTakesUpToLimitAndStoresItsStatus) {
  const std::string a = queue_call("a");
  const std::string b = queue_call("b");
  auto r = invoke("bridge_take_pending_calls",
                  json{{"limit", 8}, {"client", "desktop_injected"}, {"frontendStatus", {{"bridgeStatus", "ready"}}}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 2u);
  // Compares the whole object, so an added or missing field fails as well as a wrong value.
  EXPECT_EQ((*r)[0], (json{{"call_id", a}, {"caller", ""}, {"method", "a"}, {"args", {{"k", "a"}}}}));
  EXPECT_EQ((*r)[1]["call_id"], b);
  auto s = snapshot();
  EXPECT_EQ(s.poll_count, 1u);
  EXPECT_EQ(s.last_poll_limit, 8u);
  EXPECT_EQ(s.frontend_status, (json{{"bridgeStatus", "ready"}}));
  EXPECT_TRUE(s.frontend_status_age_ms);
}

// The handler runs on the GTK main thread: a call carrying many values is written into the reply
// off it (the reply comes from the blocking pool), whole and in the form the page reads.
TEST_F(BridgeCommandsTest, ACallOfManyValuesIsAnsweredWholeOffTheCallingThread) {
  const json args = {{"timeline", {{"main", std::vector<json>(5000, json{{"mediaId", "素材"}, {"start", 1.5}})}}}};
  // Makes sure the input really counts as heavy; if it did not, the thread check below would no
  // longer test the path it is meant for.
  ASSERT_TRUE(is_heavy_json(args));
  std::string id;
  {
    std::lock_guard lock(queue->mutex);
    auto created = queue->manager.submit_call("applyTimeline", args, "mcp:3");
    id = created.call_id;
    receivers.push_back(std::move(created.receiver));
  }
  auto r = invoke("bridge_take_pending_calls", json{{"limit", 8}, {"client", "desktop_injected"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, json::array({{{"args", args}, {"call_id", id}, {"caller", "mcp:3"}, {"method", "applyTimeline"}}}));
  EXPECT_NE(last_reply_thread, std::this_thread::get_id());
}

// Two calls are queued and each of the two rounds must get exactly one: the first leaves out the
// limit, the second sends null for it.
TEST_F(BridgeCommandsTest, AbsentOrNullLimitTakesOneAndNullStatusIsNotStored) {
  queue_call("a");
  queue_call("b");
  for (json args : {json{{"client", "desktop_injected"}}, json{{"client", "desktop_injected"}, {"limit", nullptr}, {"frontendStatus", nullptr}}}) {
    auto r = invoke("bridge_take_pending_calls", args);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 1u);
    EXPECT_EQ(snapshot().last_poll_limit, 1u);
  }
  EXPECT_FALSE(snapshot().frontend_status_age_ms);
}

// Each row must fail on its arguments and leave the counters alone. The row with a valid callId
// but no result matters most: the call stays pending, whereas an explicit null result is accepted
// as an answer.
TEST_F(BridgeCommandsTest, MistypedOrMissingArgumentsAreRefusedBeforeTheQueue) {
  const std::string id = queue_call("a");
  const std::pair<const char*, json> bad[] = {
      {"bridge_take_pending_calls", json{{"client", "desktop_injected"}, {"limit", "8"}}},
      {"bridge_take_pending_calls", json{{"client", "desktop_injected"}, {"limit", -1}}},
      {"bridge_take_pending_calls", json{{"client", "desktop_injected"}, {"limit", 1.5}}},
      {"bridge_take_pending_calls", json{{"client", 7}}},
      {"bridge_result", json{{"result", 1}}},
      {"bridge_result", json{{"callId", id}}},
      {"bridge_result", json{{"callId", 5}, {"result", 1}}},
      {"bridge_frontend_status", json::object()},
  };
  for (const auto& [name, args] : bad) {
    auto r = invoke(name, args);
    ASSERT_FALSE(r) << name << " " << args;
    EXPECT_TRUE(r.error().starts_with("invalid args `")) << r.error();
  }
  auto s = snapshot();
  EXPECT_EQ(s.poll_count, 0u);
  EXPECT_EQ(s.pending_count, 1u);
  EXPECT_EQ(s.late_result_count, 0u);
  EXPECT_FALSE(s.frontend_status);
}

TEST_F(BridgeCommandsTest, ResultResolvesAndLateResultWarns) {
  const std::string id = queue_call("a");
  auto r = invoke("bridge_result", json{{"callId", id}, {"result", nullptr}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  // A null result is still an answer: the receiver must hold a JSON null, which differs from
  // holding nothing yet.
  EXPECT_EQ(receivers.back().try_take(), json(nullptr));
  EXPECT_EQ(snapshot().resolved_count, 1u);

  std::ostringstream captured;
  auto* old = std::cerr.rdbuf(captured.rdbuf());
  // The call was already resolved, so this second result finds no waiter. The command still
  // succeeds with null; only the counter and the warning show it.
  r = invoke("bridge_result", json{{"callId", id}, {"result", {{"late", true}}}});
  // Restored before the assertions, since a failing ASSERT returns at once and would leave
  // std::cerr writing to a destroyed local buffer.
  std::cerr.rdbuf(old);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(snapshot().late_result_count, 1u);
  EXPECT_EQ(captured.str(), "[bridge_result] 警告: 未找到等待中的调用 callId=" + id + "\n");
}

// A null sent through this command is stored as a report: the status reads null but has an age. A
// null frontendStatus sent while taking calls leaves the age unset.
TEST_F(BridgeCommandsTest, StatusAndFrontendStatus) {
  auto r = invoke("bridge_frontend_status", json{{"status", nullptr}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  auto status = invoke("bridge_status");
  ASSERT_TRUE(status);
  EXPECT_TRUE((*status)["frontend_status"].is_null());
  EXPECT_TRUE((*status)["frontend_status_age_ms"].is_number_unsigned());
  // Pins the number of fields in the reply, so adding or removing one has to be matched here.
  EXPECT_EQ(status->size(), 20u);

  invoke("bridge_frontend_status", json{{"status", {{"bridgeStatus", "failed"}}}});
  EXPECT_EQ((*invoke("bridge_status"))["frontend_status"]["bridgeStatus"], "failed");
}

// ---- injection ----

class FakeView : public WebViewHandle {
public:
  // Only records the script; nothing is run.
  bool evaluate_script(const std::string& script) override {
    std::lock_guard lock(mutex);
    scripts.push_back(script);
    return true;
  }
  void add_load_finished_listener(std::function<void()> listener) override {
    std::lock_guard lock(mutex);
    listeners.push_back(std::move(listener));
  }
  // Listeners run on a copy, outside the lock, because the injector's listener calls
  // evaluate_script, which takes the same mutex and would deadlock.
  void finish_load() {
    std::vector<std::function<void()>> copy;
    {
      std::lock_guard lock(mutex);
      copy = listeners;
    }
    for (auto& l : copy) l();
  }
  void add_page_event_listener(std::function<void(PageEvent)> listener) override {
    std::lock_guard lock(mutex);
    page_listeners.push_back(std::move(listener));
  }
  void tell(PageEvent event) {
    std::vector<std::function<void(PageEvent)>> copy;
    {
      std::lock_guard lock(mutex);
      copy = page_listeners;
    }
    for (auto& l : copy) l(event);
  }
  // Locked because the fallback can evaluate from another thread while a test is polling this
  // count.
  std::size_t evaluated() {
    std::lock_guard lock(mutex);
    return scripts.size();
  }
  std::mutex mutex;
  std::vector<std::string> scripts;
  std::vector<std::function<void()>> listeners;
  std::vector<std::function<void(PageEvent)>> page_listeners;
};

// The page's engine names its document when it takes calls; the view's events reach the queue.
TEST_F(BridgeCommandsTest, DocumentsTakeCallsAndTheViewsEventsFailWhatAGoneOneTook) {
  auto view = std::make_shared<FakeView>();
  watch_page_documents(view, queue);
  // Takes up to 8 calls in the name of one document and gives back how many it got.
  auto take = [&](const char* document, json status = nullptr) {
    auto r = invoke("bridge_take_pending_calls", json{{"limit", 8}, {"client", "desktop_injected"},
                                                      {"document", document}, {"frontendStatus", status}});
    EXPECT_TRUE(r) << r.error();
    return r ? r->size() : 0u;
  };
  queue_call("exportProject");
  // The projectId in this status is what bridge_restore_project returns after the crash.
  EXPECT_EQ(take("doc_a", json{{"documentId", "doc_a"}, {"projectId", "p1"}}), 1u);
  EXPECT_FALSE(invoke("bridge_take_pending_calls", json{{"client", "desktop_injected"}, {"document", 7}}));

  // The web process ends: the taken call fails at once; one queued after it waits for the next document.
  view->tell(PageEvent::process_crashed);
  const std::string queued = queue_call("getCurrentProject");
  auto failed = receivers.front().try_take();
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)["code"], "page_reloaded");
  // Every page that asks is told it follows the crash until one says it told the person.
  EXPECT_EQ((*invoke("bridge_restore_project")), (json{{"afterCrash", true}, {"projectId", "p1"}}));
  EXPECT_EQ((*invoke("bridge_restore_project")), (json{{"afterCrash", true}, {"projectId", "p1"}}));
  EXPECT_EQ((*invoke("bridge_crash_told")), json(nullptr));
  EXPECT_EQ((*invoke("bridge_restore_project")), (json{{"afterCrash", false}, {"projectId", "p1"}}));
  // One call is queued at this point, so the zero comes from the document being refused, not from
  // an empty queue.
  EXPECT_EQ(take("doc_a"), 0u);  // the dead document takes nothing
  view->tell(PageEvent::load_started);
  view->tell(PageEvent::load_committed);
  EXPECT_EQ(take("doc_b"), 1u);
  // A taken call stays pending until it is answered or its document goes away.
  EXPECT_EQ(snapshot().pending[0].call_id, queued);

  // A navigation replaces doc_b: at its commit the call doc_b took fails.
  view->tell(PageEvent::load_started);
  view->tell(PageEvent::load_committed);
  ASSERT_TRUE(receivers.back().try_take());
  auto s = snapshot();
  EXPECT_EQ(s.pending_count, 0u);
  // One call was lost to the crash and one to the navigation. The crash record below still shows a
  // single failed call, so the later navigation did not overwrite it.
  EXPECT_EQ(s.page_gone_count, 2u);
  EXPECT_EQ(s.last_page_crash->end, PageEnd::crashed);
  EXPECT_EQ(s.last_page_crash->failed_count, 1u);
}

// Polls about every millisecond, for at least two seconds before giving up, and checks once more
// at the end so a change during the last sleep still counts.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(1ms);
  return condition();
}

// The 10 s fallback is far longer than the test should take, so the counts 0, 1 and 3 come from
// the finished loads alone.
TEST(BridgeEngineInjection, EvaluatesAtEveryFinishedLoadWithoutWaitingForTheFallback) {
  auto view = std::make_shared<FakeView>();
  BridgeEngineInjector injector(view, "engine();", 10s);
  EXPECT_EQ(view->evaluated(), 0u);
  view->finish_load();  // the first document: evaluated at once, not after a fixed delay
  EXPECT_EQ(view->evaluated(), 1u);
  view->finish_load();
  view->finish_load();
  EXPECT_EQ(view->evaluated(), 3u);
  EXPECT_EQ(view->scripts.back(), "engine();");
  EXPECT_EQ(injector.evaluations(), 3);
}

TEST(BridgeEngineInjection, FallbackEvaluatesOnceOnlyWhenNoLoadFinished) {
  auto stuck = std::make_shared<FakeView>();
  BridgeEngineInjector late(stuck, "engine();", 50ms);
  ASSERT_TRUE(eventually([&] { return stuck->evaluated() == 1; }));

  auto loaded = std::make_shared<FakeView>();
  BridgeEngineInjector prompt(loaded, "engine();", 50ms);
  loaded->finish_load();
  // Three times the fallback delay, so a fallback that ignored the earlier evaluation would have
  // shown up as a second script.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(loaded->evaluated(), 1u);  // the fallback saw the load's evaluation and stayed quiet
}

// The fake view never drops its listeners, so the load finished after the injector is destroyed
// still calls the one it registered, which must then do nothing.
TEST(BridgeEngineInjection, StoppingBeforeTheFallbackEvaluatesNothingLater) {
  auto view = std::make_shared<FakeView>();
  {
    BridgeEngineInjector injector(view, "engine();", 10s);
  }
  view->finish_load();  // the listener outlives the injector harmlessly
  EXPECT_EQ(view->evaluated(), 0u);
}

// The text must be a single immediately invoked function, down to the final newline, which keeps
// its local names out of the page's global scope.
TEST(BridgeEngineInjection, EmbeddedScriptIsOneGuardedFunction) {
  const std::string_view script = bridge_engine_script();
  EXPECT_TRUE(script.starts_with("(function () {"));
  EXPECT_TRUE(script.ends_with("})();\n"));
  EXPECT_NE(script.find("__ZENTU_BRIDGE_ENGINE__"), std::string_view::npos);
}

}  // namespace
}  // namespace zentu::bridge
