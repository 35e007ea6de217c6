#pragma once
// The one loopback listener both servers use: binds 127.0.0.1, accepts with a cap on live
// connections that fits the descriptor limit (at the cap the longest-idle connection is closed to
// admit the new one; so it is when descriptors run out), and hands each connection to one of its
// own event loops (one thread each), where the connection stays until it ends.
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

// What one connection holds while it lives. Mark it idle while it waits for a client's next
// request: an idle connection may be closed (through `on_evict`, run on the connection's own
// loop) to admit a new one at the cap.
class ConnectionTicket : public std::enable_shared_from_this<ConnectionTicket> {
public:
  ~ConnectionTicket();
  // Cheap (no lock): called around every request.
  void set_idle(bool idle);
  void on_evict(std::function<void()> fn) { evict_ = std::move(fn); }

private:
  friend class LoopbackListener;
  struct Registry;
  std::shared_ptr<Registry> registry_;
  boost::asio::any_io_executor executor_;
  std::function<void()> evict_;
  std::list<ConnectionTicket*>::iterator pos_;
  // Steady-clock ticks since the connection became idle; 0 while busy, -1 while being evicted.
  std::atomic<std::int64_t> idle_since_{0};
};

struct ListenerOptions {
  std::size_t max_connections = 512;  // lowered to fit the descriptor limit (fit_connection_cap)
  unsigned loops = 0;  // event-loop threads; 0 for one per processor core
  unsigned descriptor_share_percent = 100;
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
  LoopbackListener(boost::asio::any_io_executor executor, ListenerOptions options);
  std::shared_ptr<ConnectionTicket> admit(boost::asio::any_io_executor executor);
  // Closes the connection idle the longest (on its own loop); false when none is idle. Called
  // with the registry's mutex held.
  bool evict_longest_idle_locked();
  bool evict_longest_idle();

  boost::asio::ip::tcp::acceptor acceptor_;
  ListenerOptions options_;
  std::shared_ptr<ConnectionTicket::Registry> registry_;
  std::vector<std::unique_ptr<boost::asio::io_context>> loops_;
  std::vector<std::thread> threads_;
  std::size_t next_loop_ = 0;
};

}  // namespace zentu::net
