#pragma once
// The one loopback listener both servers use: binds 127.0.0.1, accepts with a cap on live
// connections that fits the descriptor limit, and hands each connection to one of its own event
// loops (one thread each), where the connection stays until it ends. At the cap (and when
// descriptors run out) it closes a connection that is truly idle, or stops accepting until one
// ends: new clients wait in the kernel's queue, and no connection is closed with a request unread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

namespace zentu::net {

// Raises the soft limit of open descriptors to the hard limit (once per process).
void raise_descriptor_limit();

// The connection cap for a server that may use `share_percent` of the descriptors left after a
// reserve for files, pipes and child processes (a quarter of the limit, at least 256): `wanted`,
// or less under a low limit; never below 16.
std::size_t fit_connection_cap(std::size_t wanted, unsigned share_percent, std::uint64_t descriptor_limit);
// The same with the process's current soft limit.
std::size_t fit_connection_cap(std::size_t wanted, unsigned share_percent);

// Bytes buffered across all connections of a server. A connection takes bytes before it keeps
// them and gives them back when it drops them; a refused take means the server is full.
class ByteBudget {
public:
  explicit ByteBudget(std::size_t total) : total_(total) {}
  bool take(std::size_t n);
  void give(std::size_t n) { used_.fetch_sub(n, std::memory_order_relaxed); }
  std::size_t used() const { return used_.load(std::memory_order_relaxed); }

private:
  std::size_t total_;
  std::atomic<std::size_t> used_{0};
};

// What one connection holds while it lives. A connection is accepted fresh, busy from the first
// byte of a request until its answer is sent, and idle between requests. The listener may close an
// idle connection, or a fresh one that has sent nothing for a while, to make room: through
// `on_evict`, run on the connection's own loop, which looks once more and closes the connection
// only if nothing is unread or being answered.
class ConnectionTicket : public std::enable_shared_from_this<ConnectionTicket> {
public:
  ~ConnectionTicket();
  // Cheap (no lock unless the listener waits for room): called around every request.
  void set_idle(bool idle);
  // `evict` closes the connection and answers true when it is truly idle; false keeps it (it is
  // then counted busy until its next set_idle(true)).
  void on_evict(std::function<bool()> evict) { evict_ = std::move(evict); }

private:
  friend class LoopbackListener;
  struct Registry;
  enum State : int { fresh, busy, idle, evicting };
  std::shared_ptr<Registry> registry_;
  boost::asio::any_io_executor executor_;
  std::function<bool()> evict_;
  std::list<ConnectionTicket*>::iterator pos_;
  std::atomic<int> state_{fresh};
  // Steady-clock ticks since the connection was accepted (fresh) or became idle.
  std::atomic<std::int64_t> since_{0};
};

struct ListenerOptions {
  std::size_t max_connections = 512;  // lowered to fit the descriptor limit (fit_connection_cap)
  unsigned loops = 0;  // event-loop threads; 0 for one per processor core
  unsigned descriptor_share_percent = 100;
  // How long a fresh connection that has sent nothing is kept from eviction: a client of a burst
  // may connect well before it writes its request.
  std::chrono::milliseconds fresh_grace{5000};
};

class LoopbackListener {
public:
  using Serve = std::function<void(boost::asio::ip::tcp::socket, std::shared_ptr<ConnectionTicket>)>;

  // Binds 127.0.0.1:port (0: the system picks one).
  static std::expected<std::unique_ptr<LoopbackListener>, boost::system::error_code> bind(
      boost::asio::any_io_executor executor, std::uint16_t port, ListenerOptions options = {});
  ~LoopbackListener();

  std::uint16_t port() const;
  std::size_t live_connections() const;
  std::size_t max_connections() const { return options_.max_connections; }

  // Accepts until the listener is closed or fails for good (that error is returned). `serve` is
  // called on the loop the connection was given to and must start the connection there.
  boost::asio::awaitable<boost::system::error_code> run(Serve serve);

private:
  using Clock = std::chrono::steady_clock;
  LoopbackListener(boost::asio::any_io_executor executor, ListenerOptions options);
  boost::asio::awaitable<boost::system::error_code> accept_loop(Serve serve);
  std::shared_ptr<ConnectionTicket> admit(boost::asio::any_io_executor executor);
  // Asks the connection quiet the longest (idle, or fresh past its grace) to close, on its own
  // loop; false when there is none. `next_due` is lowered to when the next fresh one's grace ends.
  // Called with the registry's mutex held.
  bool evict_quietest_locked(Clock::time_point now, Clock::time_point& next_due);
  // Until a connection ends, changes state (see set_idle) or an eviction gives way, or `until`.
  boost::asio::awaitable<void> wait_for_change(Clock::time_point until);
  // Returns once a connection can be admitted under the cap, closing idle ones if need be.
  boost::asio::awaitable<void> make_room();

  boost::asio::strand<boost::asio::any_io_executor> strand_;  // the accept loop and its waits
  boost::asio::ip::tcp::acceptor acceptor_;
  ListenerOptions options_;
  std::shared_ptr<ConnectionTicket::Registry> registry_;
  std::shared_ptr<boost::asio::steady_timer> change_;  // cancelled (on the strand) at each change
  std::vector<std::unique_ptr<boost::asio::io_context>> loops_;
  std::vector<std::thread> threads_;
  std::size_t next_loop_ = 0;
};

}  // namespace zentu::net
