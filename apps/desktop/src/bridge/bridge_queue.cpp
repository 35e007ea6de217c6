#include "bridge/bridge_queue.h"

#include <algorithm>
#include <unordered_set>

#include <atomic>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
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
//
// A value slot guarded by its own mutex. A waiting receiver parks a wake-up function here; the
// sender stores the value and calls it, which posts the waiter's continuation to its own
// executor (never inline, so resolve_call may run it while holding the queue's mutex).

namespace detail {

struct OneShot {
  std::mutex mutex;
  std::optional<json> value;
  bool closed = false;
  std::function<void()> wake;
};

namespace {

// One suspended wait: completes exactly once, by the timer or by a wake-up.
template <typename Handler>
struct Wait : std::enable_shared_from_this<Wait<Handler>> {
  using Executor = asio::associated_executor_t<Handler, asio::any_io_executor>;

  Wait(Handler h, Executor ex) : handler(std::move(h)), executor(ex), timer(ex) {}

  void finish() {
    if (finished.exchange(true)) return;
    asio::post(executor, [h = std::move(handler)]() mutable { std::move(h)(); });
  }

  Handler handler;
  Executor executor;
  asio::steady_timer timer;
  std::atomic<bool> finished{false};
};

}  // namespace
}  // namespace detail

BridgeCallReceiver::BridgeCallReceiver(std::shared_ptr<detail::OneShot> state) : state_(std::move(state)) {}

namespace {

// The outcome if the slot is settled (value or closed); consumes the value.
std::optional<Received> take_settled(detail::OneShot& state) {
  std::lock_guard lock(state.mutex);
  if (state.value) {
    Received out{ReceiveEnd::value, std::move(*state.value)};
    state.value.reset();
    return out;
  }
  if (state.closed) return Received{ReceiveEnd::closed, nullptr};
  return std::nullopt;
}

// Completes the handler once the slot settles or the time-out elapses. Holds only trivially
// destructible members: g++ 12 can destroy by-value coroutine parameters twice, and Asio passes
// the initiation that way. The waiting coroutine keeps the slot alive.
struct StartWait {
  detail::OneShot* state;
  std::chrono::milliseconds timeout;

  template <typename Handler>
  void operator()(Handler handler) const {
    auto executor = asio::get_associated_executor(handler, asio::any_io_executor(asio::system_executor()));
    auto wait = std::make_shared<detail::Wait<Handler>>(std::move(handler), executor);
    wait->timer.expires_after(timeout);
    wait->timer.async_wait([wait](const boost::system::error_code&) { wait->finish(); });
    // Registered only after the timer's wait has started, so the cancel below never races it.
    std::weak_ptr<detail::Wait<Handler>> weak = wait;
    std::function<void()> wake = [weak] {
      if (auto w = weak.lock()) {
        w->finish();
        asio::post(w->executor, [w] { w->timer.cancel(); });
      }
    };
    bool ready;
    {
      std::lock_guard lock(state->mutex);
      ready = state->value.has_value() || state->closed;
      if (!ready) state->wake = wake;
    }
    if (ready) wake();
  }
};

}  // namespace

// (Written with one co_return: g++ 12 mishandles some early returns in coroutines.)
asio::awaitable<Received> BridgeCallReceiver::wait_for(std::chrono::milliseconds timeout) {
  std::shared_ptr<detail::OneShot> state = state_;
  Received result{ReceiveEnd::closed, nullptr};
  if (state) {
    std::optional<Received> settled = take_settled(*state);
    if (!settled) {
      co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(StartWait{state.get(), timeout},
                                                                           asio::use_awaitable);
      {
        std::lock_guard lock(state->mutex);
        state->wake = nullptr;
      }
      // A value that arrived in the same instant as the time-out is still taken here.
      settled = take_settled(*state);
    }
    result = settled ? std::move(*settled) : Received{ReceiveEnd::timed_out, nullptr};
  }
  co_return result;
}

std::optional<json> BridgeCallReceiver::try_take() {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  std::optional<json> out = std::move(state_->value);
  state_->value.reset();
  return out;
}

bool BridgeCallReceiver::closed() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->closed && !state_->value;
}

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
  std::function<void()> wake;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->closed) {
      state_->value = std::move(value);
      state_->closed = true;  // one shot: nothing more can arrive
    }
    wake = std::move(state_->wake);
    state_->wake = nullptr;
  }
  state_.reset();
  if (wake) wake();
}

void BridgeCallSender::close() {
  if (!state_) return;
  std::function<void()> wake;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    wake = std::move(state_->wake);
    state_->wake = nullptr;
  }
  state_.reset();
  if (wake) wake();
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

CreatedCall BridgeCallManager::submit_call(std::string method, json args) {
  CreatedCall created = create_call();
  enqueue_call(BridgeCallPayload{created.call_id, std::move(method), std::move(args)});
  return created;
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

// ---- one lock per step ----

CreatedCall BridgeQueue::submit(std::string method, json args) {
  std::lock_guard lock(mutex);
  return manager.submit_call(std::move(method), std::move(args));
}

std::vector<BridgeCallPayload> BridgeQueue::take(std::uint64_t limit, std::optional<json> frontend_status) {
  std::lock_guard lock(mutex);
  if (frontend_status && !frontend_status->is_null()) manager.set_frontend_status(std::move(*frontend_status));
  return manager.take_pending_calls(limit);
}

bool BridgeQueue::resolve(const std::string& call_id, json result) {
  std::lock_guard lock(mutex);
  return manager.resolve_call(call_id, std::move(result));
}

bool BridgeQueue::cancel(const std::string& call_id) {
  std::lock_guard lock(mutex);
  return manager.cancel_call(call_id);
}

std::pair<bool, BridgeCallStatusSnapshot> BridgeQueue::cancel_with_snapshot(const std::string& call_id) {
  std::lock_guard lock(mutex);
  bool cancelled = manager.cancel_call(call_id);
  return {cancelled, manager.status_snapshot()};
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
