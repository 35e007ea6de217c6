#pragma once
// The one loopback listener both servers use: binds 127.0.0.1, accepts with a cap on live
// connections that fits the descriptor limit, and hands each connection to one of its own event
// loops (one thread each), where the connection stays until it ends. At the cap, once a client
// waits in the kernel's queue, it closes a connection that has no request to lose (idle between
// requests, or silent since it connected a grace period ago) or, failing that, the oldest one still
// sending its request's header past the grace; otherwise the client waits until a connection ends.
// Out of descriptors, it refuses the one waiting connection rather than leave it queued. No
// connection is closed with a request unread.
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

#include "common/descriptor_budget.h"

namespace zentu::net {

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

// Why the listener asks a connection to close.
enum class Eviction {
  quiet,      // idle or new: close only if nothing is unread or being answered
  slow_head,  // its request's header has taken longer than the grace: close if it is still reading it
};

// What one connection holds while it lives. A connection is accepted fresh, reads a request's
// header (head), is busy from the end of the header until its answer is sent, and idle between
// requests. The listener may close an idle connection, or a fresh one or one in its head past the
// grace, to make room: through `on_evict`, run on the connection's own loop, which looks once more
// and closes the connection only if the reason still holds.
class ConnectionTicket : public std::enable_shared_from_this<ConnectionTicket> {
public:
  ~ConnectionTicket();
  // Cheap (no lock unless the listener waits for room): called around every request.
  void set_idle(bool now_idle);
  // The first bytes of a request arrived; its header is being read (set_idle(false) once it is).
  void reading_head();
  // `evict` closes the connection and answers true when the reason still holds; false keeps it
  // (it is then counted busy until its next set_idle(true)).
  void on_evict(std::function<bool(Eviction)> evict) { evict_ = std::move(evict); }

private:
  friend class LoopbackListener;
  struct Registry;
  enum State : int { fresh, busy, idle, head, evicting };
  std::shared_ptr<Registry> registry_;
  boost::asio::any_io_executor executor_;
  std::function<bool(Eviction)> evict_;
  std::list<ConnectionTicket*>::iterator pos_;
  std::atomic<int> state_{fresh};
  // Steady-clock ticks since the client connected (fresh: read from the socket at accept, as a
  // client may wait in the kernel's queue long after it connected), became idle or began its head.
  std::atomic<std::int64_t> since_{0};
  std::int64_t accepted_ = 0;  // steady-clock ticks at accept; set before the ticket is listed
};

struct ListenerOptions {
  std::size_t max_connections = 512;  // lowered to fit the descriptor limit (fit_connection_cap)
  unsigned loops = 0;  // event-loop threads; 0 for one per processor core
  unsigned descriptor_share_percent = 100;
  // How long a connection may hold a place without a whole request header, from when its client
  // connected or from its request's first byte, before, at the cap, it may be closed for a waiting
  // client: a client writes its header in one piece soon after it connects; one that does not in
  // this time is holding a place it does not use.
  std::chrono::milliseconds header_grace{1000};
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
  std::shared_ptr<ConnectionTicket> admit(boost::asio::ip::tcp::socket& socket);
  bool at_cap() const;
  // Asks one connection to close for a waiting client, on its own loop: the oldest idle one, else
  // the oldest fresh one past the grace, else the oldest one in its head past the grace. True when
  // one was asked or an earlier request is still under way; `next_due` is lowered to when the next
  // grace ends. Called with the registry's mutex held.
  bool evict_for_room_locked(Clock::time_point now, Clock::time_point& next_due);
  // Until a connection ends or changes state (see set_idle), or `until`.
  boost::asio::awaitable<void> wait_for_change(Clock::time_point until);
  // Returns once a connection can be admitted under the cap, closing others if need be.
  boost::asio::awaitable<void> make_room();
  // Out of descriptors with nothing to close: the spare descriptor is given up for one accept and
  // that connection is closed at once. False when there was no spare or no connection.
  bool refuse_one();

  boost::asio::strand<boost::asio::any_io_executor> strand_;  // the accept loop and its waits
  boost::asio::ip::tcp::acceptor acceptor_;
  ListenerOptions options_;
  std::shared_ptr<ConnectionTicket::Registry> registry_;
  std::shared_ptr<boost::asio::steady_timer> change_;  // cancelled (on the strand) at each change
  std::vector<std::unique_ptr<boost::asio::io_context>> loops_;
  std::vector<std::thread> threads_;
  std::size_t next_loop_ = 0;
  int spare_ = -1;  // an open /dev/null, closed to make room for a refusal
  std::uint64_t refused_ = 0;
  Clock::time_point refusal_said_{};
};

}  // namespace zentu::net
