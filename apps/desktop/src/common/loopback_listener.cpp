// The shared loopback listener: binding, its event loops, and the accept loop with its cap, the
// closing at once of clients that waited past the grace, and the refusal when descriptors run out
// (whom to close for room, and the headers' grace, is listener_room.cpp).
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
#include <optional>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/closing_answer.h"
#include "common/listener_registry.h"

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

namespace {

int open_spare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// The most of a request the listener looks at to tell whether its header is whole: the servers'
// header limit, past which they refuse it anyway.
constexpr std::size_t kHeadPeekBytes = 8192;

// The clients waiting in a listening socket's accept queue (the kernel reports that queue's
// length as its `tcpi_unacked`); none when it cannot be told.
std::optional<std::size_t> accept_queue_length(int listening) {
  tcp_info info{};
  socklen_t size = sizeof info;
  constexpr socklen_t kNeeded = offsetof(tcp_info, tcpi_unacked) + sizeof info.tcpi_unacked;
  if (::getsockopt(listening, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || size < kNeeded) return std::nullopt;
  return info.tcpi_unacked;
}

}  // namespace

LoopbackListener::LoopbackListener(asio::any_io_executor executor, ListenerOptions options)
    : strand_(asio::make_strand(executor)),
      acceptor_(strand_),
      options_(options),
      registry_(std::make_shared<ConnectionTicket::Registry>()),
      change_(std::make_shared<asio::steady_timer>(strand_)),
      heads_due_(std::make_shared<asio::steady_timer>(strand_)) {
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
  auto canceller = [strand = strand_](const std::shared_ptr<asio::steady_timer>& timer) {
    return [strand, weak = std::weak_ptr<asio::steady_timer>(timer)] {
      asio::post(strand, [weak] {
        if (auto t = weak.lock()) t->cancel();
      });
    };
  };
  registry_->wake = canceller(change_);
  registry_->wake_head_watch = canceller(heads_due_);
  spare_ = open_spare();
}

LoopbackListener::~LoopbackListener() {
  {
    std::lock_guard lock(registry_->mutex);
    registry_->wake = nullptr;
    registry_->wake_head_watch = nullptr;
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
  // Made close-on-exec with the socket, not after: a web process the shell starts meanwhile from
  // another thread would keep it, and could accept agents' connections and hold the port bound.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(boost::system::error_code(errno, boost::system::system_category()));
  a.assign(endpoint.protocol(), fd, ec);
  if (ec) ::close(fd);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  // Accepts are tried without waiting, and must never block on a client that left the queue.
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

std::size_t LoopbackListener::queued() {
  return std::max<std::size_t>(1, accept_queue_length(acceptor_.native_handle()).value_or(1));
}

LoopbackListener::Arrival LoopbackListener::look_at(int fd) {
  // The kernel knows how long ago the client connected: nothing has been sent on the socket yet,
  // so its last "data sent" is the handshake. A client that waited in the queue has had that long
  // to write.
  Arrival arrival{now_ticks()};
  tcp_info info{};
  socklen_t size = sizeof info;
  constexpr socklen_t kNeeded = offsetof(tcp_info, tcpi_last_data_sent) + sizeof info.tcpi_last_data_sent;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && size >= kNeeded)
    arrival.connected -=
        std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(info.tcpi_last_data_sent)).count();
  if (!has_unread(fd)) return arrival;
  arrival.unread = true;
  char head[kHeadPeekBytes];
  const ssize_t n = ::recv(fd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
  arrival.whole_head = n > 0 && std::string_view(head, static_cast<std::size_t>(n)).find("\r\n\r\n") != std::string_view::npos;
  return arrival;
}

bool LoopbackListener::closed_at_once(int fd, const Arrival& arrival) {
  const auto grace = std::chrono::duration_cast<Clock::duration>(options_.header_grace).count();
  if (arrival.whole_head || now_ticks() - arrival.connected < grace) return false;
  // A header begun and unfinished past its grace goes whoever waits; a silent client only when
  // another wants its place.
  const bool wanted = arrival.unread || live_connections() + 1 >= options_.max_connections ||
                      accept_queue_length(acceptor_.native_handle()).value_or(0) > 0;
  if (!wanted) return false;
  answer_before_close(fd, kRequestTimeoutAnswer);
  ::close(fd);
  return true;
}

bool LoopbackListener::refuse_one() {
  if (spare_ < 0) spare_ = open_spare();
  if (spare_ < 0) return false;
  ::close(spare_);
  const int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) {
    answer_before_close(fd, kUnavailableAnswer);
    ::close(fd);
  }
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

std::shared_ptr<ConnectionTicket> LoopbackListener::admit(tcp::socket& socket, const Arrival& arrival) {
  auto ticket = std::make_shared<ConnectionTicket>();
  ticket->executor_ = socket.get_executor();
  // With its request there already it is in its head, and not asked to close as quiet: an
  // unfinished header's grace counts from the connection; a whole one is read at once.
  ticket->since_.store(arrival.whole_head ? now_ticks() : arrival.connected);
  ticket->state_.store(arrival.unread ? ConnectionTicket::head : ConnectionTicket::fresh);
  ticket->head_at_accept_ = arrival.unread;
  {
    std::lock_guard lock(registry_->mutex);
    ticket->registry_ = registry_;
    registry_->live.push_back(ticket.get());
    ticket->pos_ = std::prev(registry_->live.end());
  }
  if (arrival.unread) registry_->head_began();
  return ticket;
}

asio::awaitable<boost::system::error_code> LoopbackListener::run(Serve serve) {
  // On the strand: the waits' timers are cancelled there by the connections' changes.
  co_return co_await asio::co_spawn(strand_, accept_and_watch(std::move(serve)), asio::use_awaitable);
}

asio::awaitable<boost::system::error_code> LoopbackListener::accept_and_watch(Serve serve) {
  using namespace asio::experimental::awaitable_operators;
  // The head watch ends with the accept loop.
  co_return co_await (accept_loop(std::move(serve)) && watch_heads());
}

asio::awaitable<boost::system::error_code> LoopbackListener::accept_loop(Serve serve) {
  constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
  auto stopped = [](const boost::system::error_code& ec) {
    return ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor;
  };
  // However the loop ends, the head watch ends with it.
  struct EndWatch {
    LoopbackListener* self;
    ~EndWatch() {
      self->accepting_ = false;
      self->heads_due_->cancel();
    }
  } end_watch{this};
  for (;;) {
    if (at_cap()) {
      // Nobody loses a place while nobody waits for one: at the cap, first a client in the queue.
      auto [wec] = co_await acceptor_.async_wait(tcp::acceptor::wait_read, kTuple);
      if (stopped(wec)) co_return wec;
      co_await make_room();
    }
    // Accepted close-on-exec in the one call (the acceptor is non-blocking); the wait only when
    // nobody is there.
    const int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
        auto [wec] = co_await acceptor_.async_wait(tcp::acceptor::wait_read, kTuple);
        if (stopped(wec)) co_return wec;
        continue;
      }
      const boost::system::error_code ec(error, boost::system::system_category());
      if (stopped(ec)) co_return ec;
      if (error == ECONNABORTED || error == EPROTO) continue;  // died in the queue
      // Out of descriptors: a connection makes room as at the cap, now or when its grace ends;
      // with none to close, the waiting client is refused, so that it hears at once instead of
      // waiting in the queue. Out of buffers, or no spare: a pause instead of a busy retry.
      const bool out_of_descriptors = error == EMFILE || error == ENFILE;
      const auto now = Clock::now();
      auto until = now + std::chrono::milliseconds(50);
      auto due = Clock::time_point::max();
      bool asked = false;
      if (out_of_descriptors) {
        const std::size_t wanted = queued();  // a system call, made before the connections' lock
        std::lock_guard lock(registry_->mutex);
        registry_->waiting.store(true);
        asked = evict_for_room_locked(now, due, wanted);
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
    const Arrival arrival = look_at(fd);
    if (closed_at_once(fd, arrival)) continue;
    asio::io_context& loop = *loops_[next_loop_];
    next_loop_ = (next_loop_ + 1) % loops_.size();
    // The loop's reactor exists already, so taking the descriptor in makes none.
    tcp::socket socket(loop);
    boost::system::error_code ec;
    socket.assign(tcp::v4(), fd, ec);
    if (ec) {
      ::close(fd);
      continue;
    }
    auto ticket = admit(socket, arrival);
    socket.set_option(tcp::no_delay(true), ec);
    asio::post(loop, [serve, socket = std::move(socket), ticket = std::move(ticket)]() mutable {
      serve(std::move(socket), std::move(ticket));
    });
  }
}

}  // namespace zentu::net
