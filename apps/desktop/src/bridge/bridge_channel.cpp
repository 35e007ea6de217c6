#include "bridge/bridge_channel.h"

#include <mutex>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zentu::bridge {

namespace asio = boost::asio;
using nlohmann::json;

// A value slot guarded by its own mutex. A waiting receiver parks a weak reference to its wait
// here; the sender stores the value and takes the wait out, and running that wake-up posts one
// function to the waiter's executor, which cancels the wait's timer. The timer's completion is
// the only place that resumes the waiter, so it resumes exactly once, on its own executor, whether
// the time-out elapsed or the answer came. The reference is weak so that an executor that is
// shut down while a caller waits takes the wait with it, and a late sender then finds nothing.

namespace detail {

struct Waiter {
  virtual ~Waiter() = default;
  // Posts the resumption to the waiter's executor; `self` is this waiter.
  virtual void wake(std::shared_ptr<Waiter> self) = 0;
};

struct OneShot {
  std::mutex mutex;
  std::optional<json> value;
  bool closed = false;
  std::weak_ptr<Waiter> waiter;  // the suspended wait, while there is one
};

void WakeUp::operator()() {
  if (std::shared_ptr<Waiter> waiter = std::move(waiter_)) {
    Waiter& w = *waiter;
    w.wake(std::move(waiter));
  }
}

namespace {

template <typename Handler>
struct Wait final : Waiter {
  using Executor = asio::associated_executor_t<Handler, asio::any_io_executor>;

  Wait(Handler h, const Executor& ex) : handler(std::move(h)), timer(ex) {}

  void wake(std::shared_ptr<Waiter> self) override {
    auto wait = std::static_pointer_cast<Wait>(std::move(self));
    asio::post(wait->timer.get_executor(), [wait] { wait->timer.cancel(); });
  }

  Handler handler;
  asio::steady_timer timer;
};

}  // namespace
}  // namespace detail

namespace {

// The outcome if the slot is settled (value or closed); consumes the value. Called with the
// slot's mutex held.
std::optional<Received> take_settled_locked(detail::OneShot& state) {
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
// the initiation that way. The waiting coroutine keeps the slot alive. Runs on the handler's
// executor, so it may touch the new timer directly until the wait is parked in the slot.
struct StartWait {
  detail::OneShot* state;
  std::chrono::milliseconds timeout;

  template <typename Handler>
  void operator()(Handler handler) const {
    auto executor = asio::get_associated_executor(handler, asio::any_io_executor(asio::system_executor()));
    auto wait = std::make_shared<detail::Wait<Handler>>(std::move(handler), executor);
    wait->timer.expires_after(timeout);
    wait->timer.async_wait([wait](const boost::system::error_code&) { std::move(wait->handler)(); });
    // Parked only after the timer's wait has started, so a wake-up always finds it started.
    bool ready;
    {
      std::lock_guard lock(state->mutex);
      ready = state->value.has_value() || state->closed;
      if (!ready) state->waiter = wait;
    }
    if (ready) wait->timer.cancel();
  }
};

}  // namespace

BridgeCallReceiver::BridgeCallReceiver(std::shared_ptr<detail::OneShot> state) : state_(std::move(state)) {}

// (Written with one co_return: g++ 12 mishandles some early returns in coroutines.)
asio::awaitable<Received> BridgeCallReceiver::wait_for(std::chrono::milliseconds timeout) {
  std::shared_ptr<detail::OneShot> state = state_;
  Received result{ReceiveEnd::closed, nullptr};
  if (state) {
    std::optional<Received> settled;
    {
      std::lock_guard lock(state->mutex);
      settled = take_settled_locked(*state);
    }
    if (!settled) {
      co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(StartWait{state.get(), timeout},
                                                                           asio::use_awaitable);
      // A value that arrived in the same instant as the time-out is still taken here.
      std::lock_guard lock(state->mutex);
      state->waiter.reset();
      settled = take_settled_locked(*state);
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

detail::WakeUp BridgeCallSender::deliver(json value) {
  if (!state_) return {};
  std::shared_ptr<detail::Waiter> waiter;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->closed) {
      state_->value = std::move(value);
      state_->closed = true;  // one shot: nothing more can arrive
    }
    waiter = state_->waiter.lock();
    state_->waiter.reset();
  }
  state_.reset();
  return detail::WakeUp(std::move(waiter));
}

void BridgeCallSender::send(json value) { deliver(std::move(value))(); }

void BridgeCallSender::close() {
  if (!state_) return;
  std::shared_ptr<detail::Waiter> waiter;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    waiter = state_->waiter.lock();
    state_->waiter.reset();
  }
  state_.reset();
  detail::WakeUp(std::move(waiter))();
}

std::pair<BridgeCallReceiver, BridgeCallSender> make_bridge_channel() {
  auto state = std::make_shared<detail::OneShot>();
  return {BridgeCallReceiver(state), BridgeCallSender(std::move(state))};
}

}  // namespace zentu::bridge
