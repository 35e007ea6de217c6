#pragma once
// The one queue of bridge calls from native callers (MCP tools, HTTP routes, workflows) to the
// page. A caller creates a call and gets a one-shot receiver for its answer, enqueues the payload
// and waits without holding the lock; the page's engine polls the queue, runs each call and posts
// the result, which completes the receiver.
//
// Every operation of BridgeCallManager is short bookkeeping. Callers go through BridgeQueue, whose
// member functions take the mutex once per step of a call (submit, take, resolve, cancel) and
// release it before returning; the mutex is never held while anybody waits for the page.
#include <pthread.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge_channel.h"

namespace zentu::bridge {

// Milliseconds since the Unix epoch (0 for a clock before the epoch).
using TimeMs = std::uint64_t;
using Clock = std::function<TimeMs()>;
TimeMs system_now_ms();

// One queued call as the page receives it.
struct BridgeCallPayload {
  std::string call_id;
  std::string method;
  nlohmann::json args;
};

// The record of one live call.
struct BridgeCallInfo {
  std::string call_id;
  std::string method = "unknown";
  TimeMs created_at_ms = 0;
  std::optional<TimeMs> queued_at_ms;
  std::optional<TimeMs> taken_at_ms;
};

// The most recent terminal event: status "resolved", "late_result" or "cancelled".
struct BridgeCallEvent {
  std::string call_id;
  std::string method;
  std::string status;
  TimeMs at_ms = 0;
  std::optional<TimeMs> age_ms;
};

struct BridgeCallStatusSnapshot {
  std::uint64_t pending_count = 0;
  std::uint64_t queued_count = 0;
  std::uint64_t poll_count = 0;
  std::optional<TimeMs> last_poll_at_ms;
  std::optional<TimeMs> last_poll_age_ms;
  std::optional<std::uint64_t> last_poll_limit;
  std::optional<std::uint64_t> last_poll_returned_count;
  std::uint64_t created_count = 0;
  std::uint64_t enqueued_count = 0;
  std::uint64_t taken_count = 0;
  std::uint64_t resolved_count = 0;
  std::uint64_t cancelled_count = 0;
  std::uint64_t late_result_count = 0;
  std::vector<BridgeCallInfo> pending;
  std::vector<BridgeCallInfo> queued;
  std::optional<BridgeCallEvent> last_event;
  std::optional<nlohmann::json> frontend_status;
  std::optional<TimeMs> frontend_status_age_ms;
};

// JSON in the records' fixed member order; absent values are written as null, never omitted.
nlohmann::ordered_json to_ordered_json(const BridgeCallPayload& payload);
nlohmann::ordered_json to_ordered_json(const BridgeCallInfo& info);
nlohmann::ordered_json to_ordered_json(const BridgeCallEvent& event);
nlohmann::ordered_json to_ordered_json(const BridgeCallStatusSnapshot& snapshot);
// The same as a plain (key-sorted) json value, for callers that embed it in their own replies.
nlohmann::json to_json_value(const BridgeCallStatusSnapshot& snapshot);

struct CreatedCall {
  std::string call_id;
  BridgeCallReceiver receiver;
};

class BridgeCallManager {
public:
  explicit BridgeCallManager(Clock clock = system_now_ms);

  // A new call "call_<uuid v4>" with its receiver; the call is live until resolved or cancelled.
  CreatedCall create_call();
  void enqueue_call(BridgeCallPayload payload);
  // create_call and enqueue_call as one step: the payload carries the new id.
  CreatedCall submit_call(std::string method, nlohmann::json args);
  // Oldest first; at most max(limit, 1) payloads. Counts as a poll even when the queue is empty.
  std::vector<BridgeCallPayload> take_pending_calls(std::uint64_t limit);
  // True when a caller was waiting for call_id; otherwise counts a late result.
  bool resolve_call(const std::string& call_id, nlohmann::json result);
  // True when a caller was waiting; always removes the call's payloads and record.
  bool cancel_call(const std::string& call_id);
  BridgeCallStatusSnapshot status_snapshot() const;
  // Stores the page's status report (any value, null included) with the current time.
  void set_frontend_status(nlohmann::json status);
  // The page's last status report and its age, without a whole snapshot.
  std::pair<std::optional<nlohmann::json>, std::optional<TimeMs>> frontend_status_report() const;

private:
  friend struct BridgeQueue;

  // The live part of a call: its sending end and its record (the id is the map's key).
  struct LiveCall {
    BridgeCallSender sender;
    std::string method = "unknown";
    TimeMs created_at_ms = 0;
    std::optional<TimeMs> queued_at_ms;
    std::optional<TimeMs> taken_at_ms;
    std::uint64_t sequence = 0;  // creation order, to break ties between equal times
  };
  // A call id and its channel, made before the mutex is taken.
  struct NewCall {
    std::string call_id;
    BridgeCallReceiver receiver;
    BridgeCallSender sender;
  };
  static NewCall new_call();
  // create_call's bookkeeping for a call made by new_call, created at `now`; returns its record.
  LiveCall& add_call(const std::string& call_id, BridgeCallSender sender, TimeMs now);
  // add_call and enqueue_call as one step, with one clock reading for both times.
  void add_queued_call(const std::string& call_id, BridgeCallSender sender, BridgeCallPayload payload);
  // resolve_call, leaving the waiter's wake-up in `wake` for the caller to run after unlocking.
  bool resolve_call(const std::string& call_id, nlohmann::json result, detail::WakeUp& wake);
  void record_terminal_event(const std::string& call_id, const LiveCall* call, const char* status);

  Clock clock_;
  std::deque<BridgeCallPayload> queue_;
  // The waiters and the records of the live calls in one map: a call has both from its creation
  // until it is resolved or cancelled, so one entry holds both.
  using Calls = std::unordered_map<std::string, LiveCall>;
  Calls calls_;
  // Nodes of ended calls, kept for reuse (their strings keep their room).
  static constexpr std::size_t kSpareNodes = 64;
  std::vector<Calls::node_type> spare_nodes_;
  void release_node(Calls::node_type node);
  std::uint64_t next_sequence_ = 0;
  std::uint64_t created_count_ = 0;
  std::uint64_t enqueued_count_ = 0;
  std::uint64_t taken_count_ = 0;
  std::uint64_t resolved_count_ = 0;
  std::uint64_t cancelled_count_ = 0;
  std::uint64_t late_result_count_ = 0;
  std::uint64_t poll_count_ = 0;
  std::optional<TimeMs> last_poll_at_ms_;
  std::optional<std::uint64_t> last_poll_limit_;
  std::optional<std::uint64_t> last_poll_returned_count_;
  std::optional<BridgeCallEvent> last_event_;
  std::optional<nlohmann::json> frontend_status_;
  std::optional<TimeMs> frontend_status_at_ms_;
};

// The queue's mutex. It is held only for short bookkeeping, by callers on several threads at once,
// so a contender first spins briefly (glibc's adaptive mutex) before it sleeps: most waits end
// within the spin and cost neither side a system call.
class BridgeQueueMutex {
public:
  BridgeQueueMutex();
  ~BridgeQueueMutex();
  BridgeQueueMutex(const BridgeQueueMutex&) = delete;
  BridgeQueueMutex& operator=(const BridgeQueueMutex&) = delete;
  void lock();
  bool try_lock();
  void unlock();

private:
  pthread_mutex_t mutex_;
};

// The manager behind its mutex: each member function is one locked step. `mutex` and `manager`
// stay reachable for callers that need several operations under one lock (and for tests).
struct BridgeQueue {
  explicit BridgeQueue(Clock clock = system_now_ms) : manager(std::move(clock)) {}

  // Creates and enqueues a call under one lock.
  CreatedCall submit(std::string method, nlohmann::json args);
  // Stores the page's status report when given (not null) and takes up to max(limit, 1) calls,
  // under one lock.
  std::vector<BridgeCallPayload> take(std::uint64_t limit, std::optional<nlohmann::json> frontend_status = {});
  bool resolve(const std::string& call_id, nlohmann::json result);
  bool cancel(const std::string& call_id);
  // A cancel and a snapshot under one lock (the HTTP time-out path).
  std::pair<bool, BridgeCallStatusSnapshot> cancel_with_snapshot(const std::string& call_id);

  BridgeQueueMutex mutex;
  BridgeCallManager manager;
};

using SharedBridgeQueue = std::shared_ptr<BridgeQueue>;

inline SharedBridgeQueue make_bridge_queue(Clock clock = system_now_ms) {
  return std::make_shared<BridgeQueue>(std::move(clock));
}

// The shell's shared-state record for the queue.
struct SharedBridgeState {
  SharedBridgeQueue queue;
};

// Locks the queue, takes a snapshot, unlocks.
BridgeCallStatusSnapshot bridge_status_snapshot(const SharedBridgeQueue& queue);
// Locks the queue, stores the page's status report and its time, unlocks.
void update_bridge_frontend_status(const SharedBridgeQueue& queue, nlohmann::json status);

}  // namespace zentu::bridge
