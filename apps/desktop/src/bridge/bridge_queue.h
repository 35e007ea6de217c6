#pragma once
// The one queue of bridge calls from native callers (MCP tools, HTTP routes, workflows) to the
// page. A caller creates a call and gets a one-shot receiver for its answer, enqueues the payload
// and waits without holding the lock; the page's engine polls the queue, runs each call and posts
// the result, which completes the receiver.
//
// Every operation of BridgeCallManager is short bookkeeping. Callers go through BridgeQueue, whose
// member functions take the mutex once per step of a call (submit, take, resolve, cancel) and
// release it before returning; the mutex is never held while anybody waits for the page.
#include <chrono>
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

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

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

namespace detail {
struct OneShot;
}

// How a wait on a receiver ended.
enum class ReceiveEnd { value, closed, timed_out };

struct Received {
  ReceiveEnd end = ReceiveEnd::closed;
  nlohmann::json value;  // the answer when end == value
};

// The receiving end of one call's one-shot channel. Movable; the sending end stays in the queue.
class BridgeCallReceiver {
public:
  BridgeCallReceiver() = default;
  explicit BridgeCallReceiver(std::shared_ptr<detail::OneShot> state);

  // Waits (suspending, never blocking a thread) until the answer arrives, the channel closes,
  // or the time-out elapses, whichever is first. Usable on any executor, single- or multi-threaded.
  boost::asio::awaitable<Received> wait_for(std::chrono::milliseconds timeout);

  // The answer if one has been delivered and not yet taken; does not wait.
  std::optional<nlohmann::json> try_take();
  bool closed() const;

private:
  std::shared_ptr<detail::OneShot> state_;
};

// The sending end; dropping it without sending closes the channel.
class BridgeCallSender {
public:
  BridgeCallSender() = default;
  explicit BridgeCallSender(std::shared_ptr<detail::OneShot> state);
  BridgeCallSender(BridgeCallSender&&) noexcept;
  BridgeCallSender& operator=(BridgeCallSender&&) noexcept;
  BridgeCallSender(const BridgeCallSender&) = delete;
  BridgeCallSender& operator=(const BridgeCallSender&) = delete;
  ~BridgeCallSender();

  // Delivers the value and wakes the waiter on its own executor; never runs it inline.
  void send(nlohmann::json value);

private:
  void close();
  std::shared_ptr<detail::OneShot> state_;
};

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

private:
  void record_terminal_event(const std::string& call_id, const char* status);

  Clock clock_;
  std::deque<BridgeCallPayload> queue_;
  std::unordered_map<std::string, BridgeCallSender> waiters_;
  struct CallRecord {
    BridgeCallInfo info;
    std::uint64_t sequence = 0;  // creation order, to break ties between equal times
  };
  std::unordered_map<std::string, CallRecord> calls_;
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

  std::mutex mutex;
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
