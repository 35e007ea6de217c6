// The shared loopback listener: accept loop, connection cap with idle eviction, its event loops.
#include "common/loopback_listener.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zentu::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

void raise_descriptor_limit() {
  static std::once_flag once;
  std::call_once(once, [] {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
      lim.rlim_cur = lim.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &lim);
    }
  });
}

std::size_t fit_connection_cap(std::size_t wanted, unsigned share_percent, std::uint64_t limit) {
  constexpr std::size_t kFloor = 16;
  const std::uint64_t reserve = std::max<std::uint64_t>(256, limit / 4);
  const std::uint64_t usable = limit > reserve ? limit - reserve : 0;
  const std::uint64_t share = usable * std::min(share_percent, 100u) / 100;
  return std::max<std::size_t>(kFloor, std::min<std::uint64_t>(wanted, share));
}

std::size_t fit_connection_cap(std::size_t wanted, unsigned share_percent) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return wanted;
  return fit_connection_cap(wanted, share_percent, lim.rlim_cur);
}

bool ByteBudget::take(std::size_t n) {
  std::size_t used = used_.load(std::memory_order_relaxed);
  do {
    if (n > total_ || used > total_ - n) return false;
  } while (!used_.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
  return true;
}

// Every live connection. Guarded by `mutex`; taken once when a connection starts and once when
// it ends, and by the listener when it must evict. A ticket leaves the list in its destructor,
// under the mutex, so the pointers are valid while it is held; no owning pointer is made or
// dropped under it (dropping the last one would run that destructor, which takes the mutex).
struct ConnectionTicket::Registry {
  std::mutex mutex;
  std::list<ConnectionTicket*> live;
};

namespace {
std::int64_t now_ticks() {
  // Never 0: 0 means busy.
  return std::max<std::int64_t>(1, std::chrono::steady_clock::now().time_since_epoch().count());
}
}  // namespace

ConnectionTicket::~ConnectionTicket() {
  if (!registry_) return;
  std::lock_guard lock(registry_->mutex);
  registry_->live.erase(pos_);
}

void ConnectionTicket::set_idle(bool idle) {
  if (!idle) {
    idle_since_.store(0, std::memory_order_relaxed);  // a request started: an eviction gives way
    return;
  }
  // Still idle and chosen for eviction (-1): keep the mark.
  std::int64_t current = idle_since_.load(std::memory_order_relaxed);
  while (current != -1 && !idle_since_.compare_exchange_weak(current, now_ticks(), std::memory_order_relaxed)) {
  }
}

LoopbackListener::LoopbackListener(asio::any_io_executor executor, ListenerOptions options)
    : acceptor_(executor), options_(options), registry_(std::make_shared<ConnectionTicket::Registry>()) {
  const unsigned n = options.loops != 0 ? options.loops : std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i) loops_.push_back(std::make_unique<asio::io_context>(1));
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
}

LoopbackListener::~LoopbackListener() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  for (auto& loop : loops_) loop->stop();
  for (auto& t : threads_) t.join();
}

std::expected<std::unique_ptr<LoopbackListener>, boost::system::error_code> LoopbackListener::bind(
    asio::any_io_executor executor, std::uint16_t port, ListenerOptions options) {
  raise_descriptor_limit();
  options.max_connections = fit_connection_cap(options.max_connections, options.descriptor_share_percent);
  std::unique_ptr<LoopbackListener> listener(new LoopbackListener(executor, options));
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  boost::system::error_code ec;
  auto& a = listener->acceptor_;
  a.open(endpoint.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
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

bool LoopbackListener::evict_longest_idle_locked() {
  ConnectionTicket* victim = nullptr;
  std::int64_t oldest = 0;
  for (ConnectionTicket* t : registry_->live) {
    const auto since = t->idle_since_.load(std::memory_order_relaxed);
    if (since > 0 && (oldest == 0 || since < oldest)) {
      oldest = since;
      victim = t;
    }
  }
  if (!victim) return false;
  // Marked as being evicted (-1) so that it is not chosen twice; on its own loop it is closed
  // only if it has not started a request meanwhile (which would have reset the mark).
  victim->idle_since_.store(-1, std::memory_order_relaxed);
  asio::post(victim->executor_, [weak = victim->weak_from_this()] {
    auto t = weak.lock();
    if (!t) return;
    std::int64_t expected = -1;
    if (!t->evict_) {
      // Not started yet: it stays open and may be chosen again later.
      t->idle_since_.compare_exchange_strong(expected, now_ticks());
      return;
    }
    if (t->idle_since_.compare_exchange_strong(expected, 0)) t->evict_();
  });
  return true;
}

bool LoopbackListener::evict_longest_idle() {
  std::lock_guard lock(registry_->mutex);
  return evict_longest_idle_locked();
}

std::shared_ptr<ConnectionTicket> LoopbackListener::admit(asio::any_io_executor executor) {
  auto ticket = std::make_shared<ConnectionTicket>();
  std::lock_guard lock(registry_->mutex);
  // Full: close the connection idle the longest; with none idle the new one is refused.
  if (registry_->live.size() >= options_.max_connections && !evict_longest_idle_locked()) return nullptr;
  ticket->registry_ = registry_;
  ticket->executor_ = std::move(executor);
  // A new connection is idle until its first request arrives.
  ticket->idle_since_.store(now_ticks(), std::memory_order_relaxed);
  registry_->live.push_back(ticket.get());
  ticket->pos_ = std::prev(registry_->live.end());
  return ticket;
}

asio::awaitable<boost::system::error_code> LoopbackListener::run(Serve serve) {
  constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
  for (;;) {
    asio::io_context& loop = *loops_[next_loop_];
    next_loop_ = (next_loop_ + 1) % loops_.size();
    auto [ec, socket] = co_await acceptor_.async_accept(loop, kTuple);
    if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) co_return ec;
    if (ec) {
      if (ec == asio::error::connection_aborted) continue;  // died in the queue
      // Out of descriptors: idle connections make room (their close runs on their loops, hence
      // the short pause). Out of buffers, or nobody idle: a longer pause instead of a busy retry; the
      // queue keeps the waiting clients.
      // A few at a time, as a burst of clients usually waits in the queue.
      const bool out_of_descriptors = ec == asio::error::no_descriptors || ec.value() == ENFILE;
      bool evicted = false;
      for (int i = 0; out_of_descriptors && i < 4 && evict_longest_idle(); ++i) evicted = true;
      asio::steady_timer pause(acceptor_.get_executor(), std::chrono::milliseconds(evicted ? 1 : 50));
      co_await pause.async_wait(kTuple);
      continue;
    }
    auto ticket = admit(loop.get_executor());
    if (!ticket) continue;  // every connection is busy: the new one is closed at once
    socket.set_option(tcp::no_delay(true), ec);
    asio::post(loop, [serve, socket = std::move(socket), ticket = std::move(ticket)]() mutable {
      serve(std::move(socket), std::move(ticket));
    });
  }
}

}  // namespace zentu::net
