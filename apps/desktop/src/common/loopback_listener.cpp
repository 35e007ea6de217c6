// The shared loopback listener: accept loop, connection cap with eviction for waiting clients,
// refusal when descriptors run out, and its event loops.
#include "common/loopback_listener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zentu::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

bool ByteBudget::take(std::size_t n) {
  std::size_t used = used_.load(std::memory_order_relaxed);
  do {
    if (n > total_ || used > total_ - n) return false;
  } while (!used_.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
  return true;
}

// Every live connection. Guarded by `mutex`; taken once when a connection starts and once when
// it ends, and by the listener when it looks for room. A ticket leaves the list in its destructor,
// under the mutex, so the pointers are valid while it is held; no owning pointer is made or
// dropped under it (dropping the last one would run that destructor, which takes the mutex).
struct ConnectionTicket::Registry {
  std::mutex mutex;
  std::list<ConnectionTicket*> live;
  // Set while the listener waits for room; then every change calls `wake` (under the mutex; the
  // listener clears it before it goes away).
  std::atomic<bool> waiting{false};
  std::function<void()> wake;

  void notify() {
    if (!waiting.load()) return;
    std::lock_guard lock(mutex);
    if (wake) wake();
  }
};

namespace {
std::int64_t now_ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
int open_spare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }
}  // namespace

ConnectionTicket::~ConnectionTicket() {
  if (!registry_) return;
  std::lock_guard lock(registry_->mutex);
  registry_->live.erase(pos_);
  if (registry_->waiting.load() && registry_->wake) registry_->wake();
}

void ConnectionTicket::set_idle(bool now_idle) {
  if (!now_idle) {
    state_.store(busy);  // a request is complete: an eviction on its way gives way
    return;
  }
  since_.store(now_ticks());
  // Chosen for eviction meanwhile: keep the mark, the connection's loop decides.
  int current = state_.load();
  while (current != evicting && !state_.compare_exchange_weak(current, State::idle)) {
  }
  if (registry_) registry_->notify();
}

void ConnectionTicket::reading_head() {
  since_.store(now_ticks());
  state_.store(head);  // a quiet eviction on its way finds bytes and gives way
  // The listener, if it waits, learns when this head's grace ends.
  if (registry_) registry_->notify();
}

LoopbackListener::LoopbackListener(asio::any_io_executor executor, ListenerOptions options)
    : strand_(asio::make_strand(executor)),
      acceptor_(strand_),
      options_(options),
      registry_(std::make_shared<ConnectionTicket::Registry>()),
      change_(std::make_shared<asio::steady_timer>(strand_)) {
  const unsigned n = options.loops != 0 ? options.loops : std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i) {
    loops_.push_back(std::make_unique<asio::io_context>(1));
    // The loop's reactor (its epoll, wake-up and timer descriptors) is made now, while descriptors
    // are there, rather than by its first connection, which may come when they have run out.
    asio::steady_timer made_now(*loops_.back());
  }
  for (auto& loop : loops_) {
    threads_.emplace_back([ctx = loop.get()] {
      auto guard = asio::make_work_guard(*ctx);
      for (;;) {
        try {
          ctx->run();
          return;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "[server] connection loop: %s\n", e.what());
        }
      }
    });
  }
  registry_->wake = [strand = strand_, weak = std::weak_ptr<asio::steady_timer>(change_)] {
    asio::post(strand, [weak] {
      if (auto timer = weak.lock()) timer->cancel();
    });
  };
  spare_ = open_spare();
}

LoopbackListener::~LoopbackListener() {
  {
    std::lock_guard lock(registry_->mutex);
    registry_->wake = nullptr;
  }
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  for (auto& loop : loops_) loop->stop();
  for (auto& t : threads_) t.join();
  if (spare_ >= 0) ::close(spare_);
}

std::expected<std::unique_ptr<LoopbackListener>, boost::system::error_code> LoopbackListener::bind(
    asio::any_io_executor executor, std::uint16_t port, ListenerOptions options) {
  raise_descriptor_limit();
  options.max_connections = fit_connection_cap(options.max_connections, options.descriptor_share_percent);
  std::unique_ptr<LoopbackListener> listener;
  try {
    listener.reset(new LoopbackListener(executor, options));
  } catch (const boost::system::system_error& e) {
    return std::unexpected(e.code());
  } catch (const std::system_error& e) {
    return std::unexpected(boost::system::error_code(e.code().value(), boost::system::system_category()));
  }
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  boost::system::error_code ec;
  auto& a = listener->acceptor_;
  a.open(endpoint.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  // The refusal accepts without waiting: it must never block on a client that left the queue.
  if (!ec) a.native_non_blocking(true, ec);
  if (ec) return std::unexpected(ec);
  return listener;
}

std::uint16_t LoopbackListener::port() const {
  boost::system::error_code ec;
  return acceptor_.local_endpoint(ec).port();
}

std::size_t LoopbackListener::live_connections() const {
  std::lock_guard lock(registry_->mutex);
  return registry_->live.size();
}

bool LoopbackListener::at_cap() const { return live_connections() >= options_.max_connections; }

bool LoopbackListener::evict_for_room_locked(Clock::time_point now, Clock::time_point& next_due) {
  const std::int64_t grace = std::chrono::duration_cast<Clock::duration>(options_.header_grace).count();
  const std::int64_t now_count = now.time_since_epoch().count();
  // One at a time: a client waiting needs one place, and an eviction refused (bytes came meanwhile)
  // wakes the listener to choose again.
  for (ConnectionTicket* t : registry_->live)
    if (t->state_.load() == ConnectionTicket::evicting) return true;
  ConnectionTicket* victim = nullptr;
  int victim_state = ConnectionTicket::busy;
  // Idle ones have had their answers, fresh ones past the grace have asked nothing; a head past it
  // is holding a place it does not use. Among equals the oldest goes. One that changed state while
  // looked at is passed over.
  auto rank = [](int state) { return state == ConnectionTicket::idle ? 0 : state == ConnectionTicket::fresh ? 1 : 2; };
  do {
    victim = nullptr;
    std::int64_t oldest = 0;
    for (ConnectionTicket* t : registry_->live) {
      const int state = t->state_.load();
      const std::int64_t since = t->since_.load();
      // A fresh one also has a quarter of the grace from its accept: one that waited in the queue
      // past the grace still gets a moment to write, and the queue drains in steps, not at once.
      const std::int64_t due = state == ConnectionTicket::fresh ? std::max(since + grace, t->accepted_ + grace / 4)
                                                                : since + grace;
      if ((state == ConnectionTicket::head || state == ConnectionTicket::fresh) && now_count < due) {
        next_due = std::min(next_due, Clock::time_point(Clock::duration(due)));
        continue;
      }
      if (state != ConnectionTicket::idle && state != ConnectionTicket::fresh && state != ConnectionTicket::head) continue;
      if (!victim || rank(state) < rank(victim_state) || (rank(state) == rank(victim_state) && since < oldest)) {
        victim = t;
        victim_state = state;
        oldest = since;
      }
    }
  } while (victim && !victim->state_.compare_exchange_strong(victim_state, ConnectionTicket::evicting));
  if (!victim) return false;
  const Eviction why = victim_state == ConnectionTicket::head ? Eviction::slow_head : Eviction::quiet;
  asio::post(victim->executor_, [weak = victim->weak_from_this(), why] {
    auto t = weak.lock();
    if (!t) return;
    int expected = ConnectionTicket::evicting;
    if (t->state_.load() == expected && t->evict_ && t->evict_(why)) return;  // closed: it ends soon
    // Kept: a quiet one had bytes after all and reads its request now; a slow head had bytes not yet
    // read, and is looked at again once they are.
    t->state_.compare_exchange_strong(expected, why == Eviction::slow_head ? ConnectionTicket::head : ConnectionTicket::busy);
    t->registry_->notify();
  });
  return true;
}

asio::awaitable<void> LoopbackListener::wait_for_change(Clock::time_point until) {
  change_->expires_at(until);
  co_await change_->async_wait(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> LoopbackListener::make_room() {
  // Looked at again after this long even when nothing changed.
  constexpr auto kRecheck = std::chrono::seconds(1);
  for (;;) {
    const auto now = Clock::now();
    auto until = now + kRecheck;
    {
      std::lock_guard lock(registry_->mutex);
      if (registry_->live.size() < options_.max_connections) {
        registry_->waiting.store(false);
        co_return;
      }
      // Set before looking, so that a change after the look wakes the wait below.
      registry_->waiting.store(true);
      evict_for_room_locked(now, until);
    }
    co_await wait_for_change(until);
  }
}

bool LoopbackListener::refuse_one() {
  if (spare_ < 0) spare_ = open_spare();
  if (spare_ < 0) return false;
  ::close(spare_);
  const int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) ::close(fd);
  spare_ = open_spare();
  if (fd < 0) return false;
  ++refused_;
  const auto now = Clock::now();
  if (refused_ == 1 || now - refusal_said_ >= std::chrono::seconds(10)) {
    refusal_said_ = now;
    std::fprintf(stderr, "[server] out of descriptors: refused a connection (%llu so far)\n",
                 static_cast<unsigned long long>(refused_));
  }
  return true;
}

std::shared_ptr<ConnectionTicket> LoopbackListener::admit(tcp::socket& socket) {
  auto ticket = std::make_shared<ConnectionTicket>();
  ticket->executor_ = socket.get_executor();
  // The kernel knows how long ago the client connected (nothing received since: its last "data"
  // is the handshake); a client that waited in the queue has had that long to write.
  const std::int64_t accepted = now_ticks();
  std::int64_t since = accepted;
  tcp_info info{};
  socklen_t size = sizeof info;
  constexpr socklen_t kNeeded = offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv;
  if (::getsockopt(socket.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && size >= kNeeded)
    since -= std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(info.tcpi_last_data_recv)).count();
  ticket->since_.store(since);
  ticket->accepted_ = accepted;
  std::lock_guard lock(registry_->mutex);
  ticket->registry_ = registry_;
  registry_->live.push_back(ticket.get());
  ticket->pos_ = std::prev(registry_->live.end());
  return ticket;
}

asio::awaitable<boost::system::error_code> LoopbackListener::run(Serve serve) {
  // On the strand: the waits' timer is cancelled there by the connections' changes.
  co_return co_await asio::co_spawn(strand_, accept_loop(std::move(serve)), asio::use_awaitable);
}

asio::awaitable<boost::system::error_code> LoopbackListener::accept_loop(Serve serve) {
  constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
  auto stopped = [](const boost::system::error_code& ec) {
    return ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor;
  };
  for (;;) {
    if (at_cap()) {
      // Nobody loses a place while nobody waits for one: at the cap, first a client in the queue.
      auto [wec] = co_await acceptor_.async_wait(tcp::acceptor::wait_read, kTuple);
      if (stopped(wec)) co_return wec;
      co_await make_room();
    }
    asio::io_context& loop = *loops_[next_loop_];
    next_loop_ = (next_loop_ + 1) % loops_.size();
    // Made here rather than by the accept: the loop's reactor exists, so this takes no descriptor.
    tcp::socket socket(loop);
    auto [ec] = co_await acceptor_.async_accept(socket, kTuple);
    if (stopped(ec)) co_return ec;
    if (ec) {
      if (ec == asio::error::connection_aborted) continue;  // died in the queue
      // Out of descriptors: a connection makes room as at the cap, now or when its grace ends;
      // with none to close, the waiting client is refused, so that it hears at once instead of
      // waiting in the queue. Out of buffers, or no spare: a pause instead of a busy retry.
      const bool out_of_descriptors = ec == asio::error::no_descriptors || ec.value() == ENFILE;
      const auto now = Clock::now();
      auto until = now + std::chrono::milliseconds(50);
      auto due = Clock::time_point::max();
      bool asked = false;
      if (out_of_descriptors) {
        std::lock_guard lock(registry_->mutex);
        registry_->waiting.store(true);
        asked = evict_for_room_locked(now, due);
      }
      if (due != Clock::time_point::max()) until = due;
      if (out_of_descriptors && !asked && due == Clock::time_point::max() && refuse_one()) {
        registry_->waiting.store(false);
        continue;
      }
      co_await wait_for_change(until);
      registry_->waiting.store(false);
      continue;
    }
    auto ticket = admit(socket);
    socket.set_option(tcp::no_delay(true), ec);
    asio::post(loop, [serve, socket = std::move(socket), ticket = std::move(ticket)]() mutable {
      serve(std::move(socket), std::move(ticket));
    });
  }
}

}  // namespace zentu::net
