/*
 * Drives BridgeCallManager through the life of a call and checks each stage in the status snapshot
 * it returns. A call gets its record and receiver from create_call, its payload from enqueue_call,
 * is handed out by take_pending_calls, and ends by resolve_call or cancel_call. Time comes from a
 * hand-moved clock that starts at 1000, so stamps and ages are exact numbers. The last test goes
 * through BridgeQueue, which wraps a manager and a mutex, and reads the snapshot under that mutex.
 */
#include <memory>
#include <regex>

#include <gtest/gtest.h>

#include "bridge/bridge_queue.h"

namespace zentu::bridge {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The time sits behind a shared pointer and clock() captures that pointer, so a manager built
// earlier sees each later advance. Capturing the number instead would freeze it at 1000.
struct FakeClock {
  std::shared_ptr<TimeMs> now = std::make_shared<TimeMs>(1000);
  Clock clock() const {
    return [now = now] { return *now; };
  }
  void advance(TimeMs ms) { *now += ms; }
};

// Members initialise in declaration order, so time has to stay above manager, whose initialiser
// calls time.clock().
class BridgeQueueTest : public ::testing::Test {
protected:
  FakeClock time;
  BridgeCallManager manager{time.clock()};

  // Creates and enqueues in two steps and returns the id. The receiver is moved into receivers, so
  // it lives as long as the fixture and receivers.back() belongs to the latest call.
  std::string queue_call(const std::string& method, json args = json::object()) {
    auto created = manager.create_call();
    receivers.push_back(std::move(created.receiver));
    manager.enqueue_call({created.call_id, method, std::move(args)});
    return created.call_id;
  }
  std::vector<BridgeCallReceiver> receivers;
};

TEST_F(BridgeQueueTest, FreshSnapshotHasEveryMemberInOrderWithNulls) {
  // Compared as text, so the order of the members counts as well as their values. Counters start
  // at 0, while anything that has not happened yet is null.
  const std::string text = to_ordered_json(manager.status_snapshot()).dump();
  EXPECT_EQ(text,
            R"({"pending_count":0,"queued_count":0,"poll_count":0,"last_poll_at_ms":null,"last_poll_age_ms":null,)"
            R"("last_poll_limit":null,"last_poll_returned_count":null,"created_count":0,"enqueued_count":0,)"
            R"("taken_count":0,"resolved_count":0,"cancelled_count":0,"late_result_count":0,"pending":[],)"
            R"("queued":[],"last_event":null,"frontend_status":null,"frontend_status_age_ms":null,)"
            R"("page_gone_count":0,"last_page_crash":null})");
}

TEST_F(BridgeQueueTest, CallIdIsCallPrefixAndCanonicalUuidV4) {
  // The third group must start with 4 (the version) and the fourth with 8, 9, a or b (the
  // variant). The length of 41 is 5 for "call_" plus 36 for the UUID.
  const std::regex form("^call_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  auto a = manager.create_call();
  auto b = manager.create_call();
  EXPECT_TRUE(std::regex_match(a.call_id, form)) << a.call_id;
  EXPECT_EQ(a.call_id.size(), 41u);
  EXPECT_NE(a.call_id, b.call_id);
}

TEST_F(BridgeQueueTest, CallMovesThroughCreatedQueuedTakenResolved) {
  auto created = manager.create_call();
  const std::string id = created.call_id;

  auto s = manager.status_snapshot();
  ASSERT_EQ(s.pending.size(), 1u);
  // The method name arrives with the payload, so a call that is created but not enqueued is listed
  // as "unknown", and only under pending.
  EXPECT_EQ(to_ordered_json(s.pending[0]).dump(),
            R"({"call_id":")" + id + R"(","method":"unknown","created_at_ms":1000,"queued_at_ms":null,"taken_at_ms":null})");
  EXPECT_TRUE(s.queued.empty());

  time.advance(5);
  manager.enqueue_call({id, "importMedia", json{{"media", json::array()}}, "mcp:1"});
  s = manager.status_snapshot();
  ASSERT_EQ(s.queued.size(), 1u);
  EXPECT_EQ(s.queued[0].method, "importMedia");
  EXPECT_EQ(s.queued[0].queued_at_ms, 1005u);
  EXPECT_EQ(s.queued_count, 1u);

  time.advance(5);
  auto taken = manager.take_pending_calls(8);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(to_ordered_json(taken[0]).dump(), R"({"call_id":")" + id + R"(","method":"importMedia","args":{"media":[]},"caller":"mcp:1"})");
  // Taking a call removes it from queued but leaves it in pending until it is answered or
  // cancelled.
  s = manager.status_snapshot();
  EXPECT_TRUE(s.queued.empty());
  ASSERT_EQ(s.pending.size(), 1u);
  EXPECT_EQ(s.pending[0].taken_at_ms, 1010u);

  // The clock reads 1000 + 5 + 5 + 90 = 1100. The age of 100 in the last event therefore counts
  // from creation, not from queueing (1005) or taking (1010).
  time.advance(90);
  EXPECT_TRUE(manager.resolve_call(id, json{{"ok", true}}));
  EXPECT_EQ(created.receiver.try_take(), (json{{"ok", true}}));
  s = manager.status_snapshot();
  EXPECT_EQ(s.pending_count, 0u);
  EXPECT_TRUE(s.pending.empty());
  EXPECT_EQ(s.resolved_count, 1u);
  ASSERT_TRUE(s.last_event);
  EXPECT_EQ(to_ordered_json(*s.last_event).dump(),
            R"({"call_id":")" + id + R"(","method":"importMedia","status":"resolved","at_ms":1100,"age_ms":100})");
}

// Ended calls leave room for later ones; a later call's record starts fresh all the same.
TEST_F(BridgeQueueTest, CallsAfterEndedOnesStartWithFreshRecords) {
  // Ends one call each way, by answer and by cancel, so that both kinds of ended record come
  // before the new ones.
  const std::string resolved = queue_call("importMedia");
  const std::string cancelled = queue_call("exportProject");
  manager.take_pending_calls(8);
  EXPECT_TRUE(manager.resolve_call(resolved, json("done")));
  EXPECT_TRUE(manager.cancel_call(cancelled));

  time.advance(7);
  auto a = manager.create_call();
  auto b = manager.create_call();
  const std::string fresh = R"(","method":"unknown","created_at_ms":1007,"queued_at_ms":null,"taken_at_ms":null})";
  auto s = manager.status_snapshot();
  ASSERT_EQ(s.pending.size(), 2u);
  EXPECT_EQ(to_ordered_json(s.pending[0]).dump(), R"({"call_id":")" + a.call_id + fresh);
  EXPECT_EQ(to_ordered_json(s.pending[1]).dump(), R"({"call_id":")" + b.call_id + fresh);
  // The new receivers must be open and empty of the earlier calls' outcomes, and answering a must
  // leave b open.
  EXPECT_FALSE(a.receiver.closed());
  EXPECT_TRUE(manager.resolve_call(a.call_id, json(1)));
  EXPECT_EQ(a.receiver.try_take(), json(1));
  EXPECT_FALSE(b.receiver.closed());
}

TEST_F(BridgeQueueTest, PollLimitsAndStatistics) {
  struct Case {
    std::uint64_t queued;
    std::uint64_t limit;
    std::size_t returned;
  };
  // A limit of 0 still hands out one call. With 10 queued and a limit of 8, the first 8 go out in
  // queue order and 2 stay queued.
  for (const Case& c : {Case{3, 0, 1}, Case{3, 1, 1}, Case{3, 8, 3}, Case{10, 8, 8}, Case{0, 8, 0}}) {
    // A manager per case keeps the counters from adding up across cases, so poll_count is 1 each
    // time.
    BridgeCallManager m{time.clock()};
    std::vector<std::string> ids;
    std::vector<BridgeCallReceiver> keep;
    for (std::uint64_t i = 0; i < c.queued; ++i) {
      auto created = m.create_call();
      ids.push_back(created.call_id);
      keep.push_back(std::move(created.receiver));
      m.enqueue_call({created.call_id, "m" + std::to_string(i), nullptr});
    }
    auto taken = m.take_pending_calls(c.limit);
    ASSERT_EQ(taken.size(), c.returned) << "limit " << c.limit;
    for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i].call_id, ids[i]);
    auto s = m.status_snapshot();
    EXPECT_EQ(s.poll_count, 1u);
    EXPECT_EQ(s.last_poll_limit, c.limit);  // as asked, before the minimum of 1
    EXPECT_EQ(s.last_poll_returned_count, c.returned);
    EXPECT_EQ(s.taken_count, c.returned);
    EXPECT_EQ(s.queued_count, c.queued - c.returned);
    EXPECT_EQ(s.last_poll_at_ms, 1000u);
  }
}

TEST_F(BridgeQueueTest, ResultAfterCancelIsLateWithUnknownMethodAndNoAge) {
  const std::string id = queue_call("getProjectSnapshot");
  time.advance(10000);
  EXPECT_TRUE(manager.cancel_call(id));
  auto s = manager.status_snapshot();
  EXPECT_EQ(s.cancelled_count, 1u);
  EXPECT_EQ(s.queued_count, 0u);
  EXPECT_EQ(to_ordered_json(*s.last_event).dump(), R"({"call_id":")" + id +
                                                       R"(","method":"getProjectSnapshot","status":"cancelled","at_ms":11000,"age_ms":10000})");
  EXPECT_TRUE(receivers.back().closed());

  time.advance(1);
  // Cancelling dropped the record, so the late answer finds neither method nor creation time: it
  // is logged as "unknown" with a null age and counts as late, not resolved.
  EXPECT_FALSE(manager.resolve_call(id, json("late")));
  s = manager.status_snapshot();
  EXPECT_EQ(s.late_result_count, 1u);
  EXPECT_EQ(s.resolved_count, 0u);
  EXPECT_EQ(to_ordered_json(*s.last_event).dump(),
            R"({"call_id":")" + id + R"(","method":"unknown","status":"late_result","at_ms":11001,"age_ms":null})");
}

TEST_F(BridgeQueueTest, CancelRemovesOnlyThatCallsPayloadAndUnknownIdsChangeNothing) {
  const std::string a = queue_call("a");
  const std::string b = queue_call("b");
  const std::string c = queue_call("c");
  EXPECT_TRUE(manager.cancel_call(b));
  auto taken = manager.take_pending_calls(8);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].call_id, a);
  EXPECT_EQ(taken[1].call_id, c);

  // The clock stands still between the two snapshots, so the ages match and any difference would
  // come from the refused cancels, including a changed counter or last event.
  const auto before = to_ordered_json(manager.status_snapshot());
  EXPECT_FALSE(manager.cancel_call("call_nobody"));
  EXPECT_FALSE(manager.cancel_call(b));
  EXPECT_EQ(to_ordered_json(manager.status_snapshot()), before);
}

// Creation runs first (1000), second (1001); queueing runs second (1002), first (1003). The two
// lists must therefore come out in opposite orders.
TEST_F(BridgeQueueTest, PendingSortsByCreationAndQueuedByQueueTime) {
  auto first = manager.create_call();
  time.advance(1);
  auto second = manager.create_call();
  time.advance(1);
  manager.enqueue_call({second.call_id, "second", nullptr});
  time.advance(1);
  manager.enqueue_call({first.call_id, "first", nullptr});
  auto s = manager.status_snapshot();
  ASSERT_EQ(s.pending.size(), 2u);
  EXPECT_EQ(s.pending[0].call_id, first.call_id);
  EXPECT_EQ(s.pending[1].call_id, second.call_id);
  ASSERT_EQ(s.queued.size(), 2u);
  EXPECT_EQ(s.queued[0].call_id, second.call_id);
  EXPECT_EQ(s.queued[1].call_id, first.call_id);
  EXPECT_EQ(s.pending_count, s.pending.size());
}

TEST_F(BridgeQueueTest, PayloadWithoutRecordIsStillQueued) {
  manager.enqueue_call({"call_orphan", "x", nullptr});
  auto s = manager.status_snapshot();
  // queued_count counts payloads, whereas the queued list is built from records, so the two differ
  // here.
  EXPECT_EQ(s.queued_count, 1u);
  EXPECT_EQ(s.enqueued_count, 1u);
  EXPECT_TRUE(s.queued.empty());  // no record to list
  EXPECT_EQ(manager.take_pending_calls(1).at(0).call_id, "call_orphan");
}

TEST_F(BridgeQueueTest, FrontendStatusIsStoredAsReceivedIncludingNull) {
  manager.set_frontend_status(json{{"bridgeStatus", "ready"}});
  time.advance(250);
  auto s = manager.status_snapshot();
  EXPECT_EQ(s.frontend_status, (json{{"bridgeStatus", "ready"}}));
  EXPECT_EQ(s.frontend_status_age_ms, 250u);

  // A null report is still a report: its age is 0, where a manager that never received one gives a
  // null age.
  manager.set_frontend_status(nullptr);
  s = manager.status_snapshot();
  const auto out = to_ordered_json(s);
  EXPECT_TRUE(out["frontend_status"].is_null());
  EXPECT_EQ(out["frontend_status_age_ms"], 0);
}

TEST_F(BridgeQueueTest, ClockBeforeEpochAndAgesFloorAtZero) {
  manager.take_pending_calls(1);  // at 1000
  *time.now = 500;                // clock went backwards
  // The poll at 1000 lies 500 ms ahead of the clock, and the age is held at 0 instead of going
  // below it.
  EXPECT_EQ(manager.status_snapshot().last_poll_age_ms, 0u);
}

// The locked front: a call is created and queued in one step, and a poll stores the page's
// report and takes calls in one step.
TEST(BridgeQueueSteps, SubmitQueuesInOneStepAndTakeStoresTheReport) {
  FakeClock time;
  BridgeQueue queue(time.clock());
  auto created = queue.submit("importMedia", json{{"media", json::array()}});
  BridgeCallStatusSnapshot s;
  {
    // The manager is read directly here, so the test takes the mutex itself; the block releases it
    // before the next call on the queue.
    std::lock_guard lock(queue.mutex);
    s = queue.manager.status_snapshot();
  }
  EXPECT_EQ(s.created_count, 1u);
  EXPECT_EQ(s.enqueued_count, 1u);
  ASSERT_EQ(s.queued.size(), 1u);
  EXPECT_EQ(s.queued[0].method, "importMedia");  // never seen as "unknown"
  EXPECT_EQ(s.queued[0].queued_at_ms, 1000u);

  time.advance(5);
  auto taken = queue.take(8, json{{"phase", "polling"}});
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].call_id, created.call_id);
  EXPECT_EQ(taken[0].args, (json{{"media", json::array()}}));
  {
    std::lock_guard lock(queue.mutex);
    s = queue.manager.status_snapshot();
  }
  EXPECT_EQ(s.frontend_status, (json{{"phase", "polling"}}));
  EXPECT_EQ(s.last_poll_limit, 8u);

  EXPECT_TRUE(queue.resolve(created.call_id, json{{"ok", true}}));
  EXPECT_EQ(created.receiver.try_take(), (json{{"ok", true}}));
  // The call is already answered, so the cancel returns false, and the snapshot returned with it
  // still shows one resolved call and none pending.
  auto [cancelled, after] = queue.cancel_with_snapshot(created.call_id);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(after.resolved_count, 1u);
  EXPECT_EQ(after.pending_count, 0u);
}

}  // namespace
}  // namespace zentu::bridge
