#pragma once
// The one-shot channel that carries a bridge call's answer from the page's thread to the waiting
// caller: the queue keeps the sending end, the caller waits on the receiving end.
#include <chrono>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace zentu::bridge {

namespace detail {
struct OneShot;
struct Waiter;

// The resumption of a suspended receiver, taken out of its channel. Running it posts the
// resumption to the receiver's own executor (never inline), so it may be taken while a lock is
// held and run after the lock is released. Running an empty one does nothing.
class WakeUp {
public:
  WakeUp() = default;
  explicit WakeUp(std::shared_ptr<Waiter> waiter) : waiter_(std::move(waiter)) {}
  void operator()();

private:
  std::shared_ptr<Waiter> waiter_;
};
}  // namespace detail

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
  // Delivers the value (a try_take or a later wait sees it at once) and hands back the waiter's
  // wake-up for the caller to run, typically after releasing a lock.
  [[nodiscard]] detail::WakeUp deliver(nlohmann::json value);

private:
  void close();
  std::shared_ptr<detail::OneShot> state_;
};

// A new channel: its receiving and its sending end.
std::pair<BridgeCallReceiver, BridgeCallSender> make_bridge_channel();

}  // namespace zentu::bridge
