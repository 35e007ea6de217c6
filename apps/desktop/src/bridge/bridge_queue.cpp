#include "bridge/bridge_queue.h"

#include <algorithm>
#include <unordered_set>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace zentu::bridge {

namespace asio = boost::asio;
using nlohmann::json;
using nlohmann::ordered_json;

TimeMs system_now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<TimeMs>(ms);
}

namespace {

template <typename T>
ordered_json optional_json(const std::optional<T>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

TimeMs age(TimeMs now, TimeMs then) { return now > then ? now - then : 0; }

std::string new_call_id() {
  thread_local boost::uuids::random_generator generator;
  return "call_" + boost::uuids::to_string(generator());
}

}  // namespace

ordered_json to_ordered_json(const BridgeCallPayload& payload) {
  ordered_json out = ordered_json::object();
  out["call_id"] = payload.call_id;
  out["method"] = payload.method;
  out["args"] = ordered_json(payload.args);
  return out;
}

ordered_json to_ordered_json(const BridgeCallInfo& info) {
  ordered_json out = ordered_json::object();
  out["call_id"] = info.call_id;
  out["method"] = info.method;
  out["created_at_ms"] = info.created_at_ms;
  out["queued_at_ms"] = optional_json(info.queued_at_ms);
  out["taken_at_ms"] = optional_json(info.taken_at_ms);
  return out;
}

ordered_json to_ordered_json(const BridgeCallEvent& event) {
  ordered_json out = ordered_json::object();
  out["call_id"] = event.call_id;
  out["method"] = event.method;
  out["status"] = event.status;
  out["at_ms"] = event.at_ms;
  out["age_ms"] = optional_json(event.age_ms);
  return out;
}

ordered_json to_ordered_json(const BridgeCallStatusSnapshot& s) {
  auto list = [](const std::vector<BridgeCallInfo>& infos) {
    ordered_json out = ordered_json::array();
    for (const auto& info : infos) out.push_back(to_ordered_json(info));
    return out;
  };
  ordered_json out = ordered_json::object();
  out["pending_count"] = s.pending_count;
  out["queued_count"] = s.queued_count;
  out["poll_count"] = s.poll_count;
  out["last_poll_at_ms"] = optional_json(s.last_poll_at_ms);
  out["last_poll_age_ms"] = optional_json(s.last_poll_age_ms);
  out["last_poll_limit"] = optional_json(s.last_poll_limit);
  out["last_poll_returned_count"] = optional_json(s.last_poll_returned_count);
  out["created_count"] = s.created_count;
  out["enqueued_count"] = s.enqueued_count;
  out["taken_count"] = s.taken_count;
  out["resolved_count"] = s.resolved_count;
  out["cancelled_count"] = s.cancelled_count;
  out["late_result_count"] = s.late_result_count;
  out["pending"] = list(s.pending);
  out["queued"] = list(s.queued);
  out["last_event"] = s.last_event ? to_ordered_json(*s.last_event) : ordered_json(nullptr);
  out["frontend_status"] = s.frontend_status ? ordered_json(*s.frontend_status) : ordered_json(nullptr);
  out["frontend_status_age_ms"] = optional_json(s.frontend_status_age_ms);
  return out;
}

json to_json_value(const BridgeCallStatusSnapshot& snapshot) { return json(to_ordered_json(snapshot)); }

// ---- one-shot channel ----

namespace detail {

using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, json)>;

struct OneShot {
  // One buffered value; the channel is thread-safe and posts completions to the waiter's executor.
  Channel channel{asio::any_io_executor(asio::system_executor()), 1};
};

}  // namespace detail

BridgeCallReceiver::BridgeCallReceiver(std::shared_ptr<detail::OneShot> state) : state_(std::move(state)) {}

asio::awaitable<Received> BridgeCallReceiver::wait_for(std::chrono::milliseconds timeout) {
  if (!state_) co_return Received{ReceiveEnd::closed, nullptr};
  auto state = state_;  // keep the channel alive while suspended
  asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
  // Both results come back, so an answer that lands in the same instant as the time-out is
  // still seen here and never dropped with the losing branch.
  auto [order, receive_error, value, timer_error] =
      co_await asio::experimental::make_parallel_group(state->channel.async_receive(asio::deferred),
                                                       timer.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)timer_error;
  if (!receive_error) co_return Received{ReceiveEnd::value, std::move(value)};
  if (order[0] == 0) co_return Received{ReceiveEnd::closed, nullptr};
  co_return Received{ReceiveEnd::timed_out, nullptr};
}

std::optional<json> BridgeCallReceiver::try_take() {
  if (!state_) return std::nullopt;
  std::optional<json> out;
  state_->channel.try_receive([&](boost::system::error_code error, json value) {
    if (!error) out = std::move(value);
  });
  return out;
}

bool BridgeCallReceiver::closed() const { return !state_ || !state_->channel.is_open(); }

BridgeCallSender::BridgeCallSender(std::shared_ptr<detail::OneShot> state) : state_(std::move(state)) {}
BridgeCallSender::BridgeCallSender(BridgeCallSender&& other) noexcept : state_(std::move(other.state_)) {}
BridgeCallSender& BridgeCallSender::operator=(BridgeCallSender&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}
BridgeCallSender::~BridgeCallSender() { close(); }

void BridgeCallSender::send(json value) {
  if (!state_) return;
  // A receiver that is gone leaves a full buffer nobody reads; the value is simply dropped.
  state_->channel.try_send(boost::system::error_code{}, std::move(value));
  state_.reset();
}

void BridgeCallSender::close() {
  if (state_) {
    state_->channel.close();
    state_.reset();
  }
}

// ---- the manager ----

BridgeCallManager::BridgeCallManager(Clock clock) : clock_(std::move(clock)) {}

CreatedCall BridgeCallManager::create_call() {
  std::string id = new_call_id();
  auto state = std::make_shared<detail::OneShot>();
  waiters_.insert_or_assign(id, BridgeCallSender(state));
  ++created_count_;
  BridgeCallInfo info;
  info.call_id = id;
  info.created_at_ms = clock_();
  calls_.insert_or_assign(id, CallRecord{std::move(info), next_sequence_++});
  return CreatedCall{std::move(id), BridgeCallReceiver(std::move(state))};
}

void BridgeCallManager::enqueue_call(BridgeCallPayload payload) {
  ++enqueued_count_;
  if (auto it = calls_.find(payload.call_id); it != calls_.end()) {
    it->second.info.method = payload.method;
    it->second.info.queued_at_ms = clock_();
  }
  queue_.push_back(std::move(payload));
}

std::vector<BridgeCallPayload> BridgeCallManager::take_pending_calls(std::uint64_t limit) {
  const TimeMs now = clock_();
  ++poll_count_;
  last_poll_at_ms_ = now;
  last_poll_limit_ = limit;
  const std::uint64_t max = limit > 1 ? limit : 1;
  std::vector<BridgeCallPayload> taken;
  while (!queue_.empty() && taken.size() < max) {
    BridgeCallPayload payload = std::move(queue_.front());
    queue_.pop_front();
    ++taken_count_;
    if (auto it = calls_.find(payload.call_id); it != calls_.end()) it->second.info.taken_at_ms = now;
    taken.push_back(std::move(payload));
  }
  last_poll_returned_count_ = taken.size();
  return taken;
}

bool BridgeCallManager::resolve_call(const std::string& call_id, json result) {
  auto waiter = waiters_.find(call_id);
  if (waiter == waiters_.end()) {
    ++late_result_count_;
    record_terminal_event(call_id, "late_result");
    return false;
  }
  BridgeCallSender sender = std::move(waiter->second);
  waiters_.erase(waiter);
  ++resolved_count_;
  record_terminal_event(call_id, "resolved");
  calls_.erase(call_id);
  sender.send(std::move(result));
  return true;
}

bool BridgeCallManager::cancel_call(const std::string& call_id) {
  bool found = false;
  if (auto waiter = waiters_.find(call_id); waiter != waiters_.end()) {
    waiters_.erase(waiter);  // closes the channel
    found = true;
    ++cancelled_count_;
    record_terminal_event(call_id, "cancelled");
  }
  std::erase_if(queue_, [&](const BridgeCallPayload& p) { return p.call_id == call_id; });
  calls_.erase(call_id);
  return found;
}

void BridgeCallManager::record_terminal_event(const std::string& call_id, const char* status) {
  const TimeMs now = clock_();
  BridgeCallEvent event;
  event.call_id = call_id;
  event.status = status;
  event.at_ms = now;
  if (auto it = calls_.find(call_id); it != calls_.end()) {
    event.method = it->second.info.method;
    event.age_ms = age(now, it->second.info.created_at_ms);
  } else {
    event.method = "unknown";
  }
  last_event_ = std::move(event);
}

void BridgeCallManager::set_frontend_status(json status) {
  frontend_status_ = std::move(status);
  frontend_status_at_ms_ = clock_();
}

BridgeCallStatusSnapshot BridgeCallManager::status_snapshot() const {
  BridgeCallStatusSnapshot s;
  // Queue position breaks ties between records with equal times, so output is deterministic.
  std::unordered_map<std::string_view, std::size_t> queue_position;
  for (std::size_t i = 0; i < queue_.size(); ++i) queue_position.try_emplace(queue_[i].call_id, i);

  std::vector<const CallRecord*> records;
  records.reserve(calls_.size());
  for (const auto& [id, record] : calls_) records.push_back(&record);
  std::sort(records.begin(), records.end(), [](const CallRecord* a, const CallRecord* b) {
    if (a->info.created_at_ms != b->info.created_at_ms) return a->info.created_at_ms < b->info.created_at_ms;
    return a->sequence < b->sequence;
  });
  s.pending.reserve(records.size());
  for (const CallRecord* record : records) s.pending.push_back(record->info);

  for (const auto& info : s.pending)
    if (queue_position.contains(info.call_id)) s.queued.push_back(info);
  std::sort(s.queued.begin(), s.queued.end(), [&](const BridgeCallInfo& a, const BridgeCallInfo& b) {
    const TimeMs ta = a.queued_at_ms.value_or(a.created_at_ms);
    const TimeMs tb = b.queued_at_ms.value_or(b.created_at_ms);
    if (ta != tb) return ta < tb;
    return queue_position.at(a.call_id) < queue_position.at(b.call_id);
  });

  const TimeMs now = clock_();
  s.pending_count = waiters_.size();
  s.queued_count = queue_.size();
  s.poll_count = poll_count_;
  s.last_poll_at_ms = last_poll_at_ms_;
  if (last_poll_at_ms_) s.last_poll_age_ms = age(now, *last_poll_at_ms_);
  s.last_poll_limit = last_poll_limit_;
  s.last_poll_returned_count = last_poll_returned_count_;
  s.created_count = created_count_;
  s.enqueued_count = enqueued_count_;
  s.taken_count = taken_count_;
  s.resolved_count = resolved_count_;
  s.cancelled_count = cancelled_count_;
  s.late_result_count = late_result_count_;
  s.last_event = last_event_;
  s.frontend_status = frontend_status_;
  if (frontend_status_at_ms_) s.frontend_status_age_ms = age(now, *frontend_status_at_ms_);
  return s;
}

BridgeCallStatusSnapshot bridge_status_snapshot(const SharedBridgeQueue& queue) {
  std::lock_guard lock(queue->mutex);
  return queue->manager.status_snapshot();
}

void update_bridge_frontend_status(const SharedBridgeQueue& queue, json status) {
  std::lock_guard lock(queue->mutex);
  queue->manager.set_frontend_status(std::move(status));
}

}  // namespace zentu::bridge
