#pragma once
// The one loopback listener both servers use: binds 127.0.0.1, accepts with a cap on live
// connections that fits the descriptor limit, and hands each connection to one of its own event
// loops (one thread each), where the connection stays until it ends. Its sockets, listening and
// accepted, are made close-on-exec, so no process the app starts holds them. A request's header
// gets a grace (1 s) from its first byte, or from the connection when the bytes were already
// there at accept (time in the kernel's queue included): past it, a header still unfinished is
// closed, at the cap or not. At the cap, for as many clients as wait in the kernel's queue, it
// closes connections that have no request to lose (idle between requests, or silent for the grace
// since they connected); otherwise clients wait until a connection ends. A client that waited in
// the queue past the grace and has sent nothing is closed as soon as it is accepted while others
// want places. Out of descriptors, it refuses the one waiting connection rather than leave it
// queued. Every connection closed unserved is first answered (closing_answer.h), so a client whose
// request was on its way hears it was not run.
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

// What one connection holds while it lives. A connection is accepted fresh (or in its head when its
// request is there already), reads a request's header (head), is busy from the end of the header
// until its answer is sent, and idle between requests. The listener closes one in its head past the
// grace, and at the cap may close an idle connection or a fresh one past the grace to make room:
// through `on_evict`, run on the connection's own loop, which looks once more and, only if the
// reason still holds, answers (kRequestTimeoutAnswer, or the protocol's own word once upgraded) and
// closes the connection.
class ConnectionTicket : public std::enable_shared_from_this<ConnectionTicket> {
public:
  ~ConnectionTicket();
  // Cheap (no lock unless the listener waits for room): called around every request.
  void set_idle(bool now_idle);
  // The first bytes of a request arrived; its header is being read (set_idle(false) once it is).
  // Its grace runs from now, or, for a request that was there at accept, from the connection.
  void reading_head();
  // The connection starts anew in another protocol (a WebSocket upgrade answered): fresh again,
  // its grace counted from now, until its first message.
  void opened();
  // `evict` closes the connection and answers true when the reason still holds; false keeps it
  // (it is then counted busy until its next set_idle(true)).
  void on_evict(std::function<bool(Eviction)> evict) { evict_ = std::move(evict); }

private:
  friend class LoopbackListener;
  struct Registry;
  enum State : int { fresh, busy, idle, head, evicting };
  // Becomes `state` (idle or fresh) from now, unless chosen for eviction meanwhile, and tells a
  // listener waiting for room.
  void settle_as(State state);
  std::shared_ptr<Registry> registry_;
  boost::asio::any_io_executor executor_;
  std::function<bool(Eviction)> evict_;
  std::list<ConnectionTicket*>::iterator pos_;
  std::atomic<int> state_{fresh};
  // Steady-clock ticks since the client connected (read from the socket at accept, as a client may
  // wait in the kernel's queue long after it connected), became idle or began its head.
  std::atomic<std::int64_t> since_{0};
  // Accepted in its head: its first reading_head() keeps the grace counted from the connection.
  // Set before the connection is handed to its loop, then read and cleared there only.
  bool head_at_accept_ = false;
};

struct ListenerOptions {
  std::size_t max_connections = 512;  // lowered to fit the descriptor limit (fit_connection_cap)
  unsigned loops = 0;  // event-loop threads; 0 for one per processor core
  unsigned descriptor_share_percent = 100;
  // How long a request's header may take, from its first byte (from the connection when it was
  // there at accept): a header still unfinished then is closed, at the cap or not. A client writes
  // its header in one piece, which arrives whole on loopback; one that does not in this time is
  // holding a place it does not use. At the cap it is also how long a new connection may stay
  // silent, from when its client connected, before it is closed for a waiting client.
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
  // What an accepted socket brings: when its client connected (steady-clock ticks), whether bytes
  // of its request wait unread, and whether they hold a whole header.
  struct Arrival {
    std::int64_t connected = 0;
    bool unread = false;
    bool whole_head = false;
  };
  // A connection that may be asked to close, with its rank (idle, fresh, head) and age.
  struct Candidate {
    int rank;
    std::int64_t since;
    ConnectionTicket* ticket;
    int state;
  };
  LoopbackListener(boost::asio::any_io_executor executor, ListenerOptions options);
  boost::asio::awaitable<boost::system::error_code> accept_and_watch(Serve serve);
  boost::asio::awaitable<boost::system::error_code> accept_loop(Serve serve);
  // Closes heads whose grace has ended, at the cap or not, until the accept loop ends.
  boost::asio::awaitable<void> watch_heads();
  static Arrival look_at(int fd);
  std::shared_ptr<ConnectionTicket> admit(boost::asio::ip::tcp::socket& socket, const Arrival& arrival);
  bool at_cap() const;
  // Clients waiting in the kernel's queue for an accept (at least 1 when it cannot be told).
  std::size_t queued();
  // A client accepted past its grace since it connected, with a header begun and unfinished, or
  // with nothing sent while others want a place (the cap is reached with it, or more wait behind
  // it): answered and closed, true.
  bool closed_at_once(int fd, const Arrival& arrival);
  // Asks connections to close for `wanted` waiting clients, each on its own loop: the oldest idle
  // ones, then the oldest fresh ones past the grace, then the oldest ones in their head past the
  // grace; those already asked and not yet settled count. True when any is asked or under way;
  // `next_due` is lowered to when the next grace ends. Called with the registry's mutex held.
  bool evict_for_room_locked(Clock::time_point now, Clock::time_point& next_due, std::size_t wanted);
  // Posts the request to close to the ticket's own loop (the ticket is marked `evicting` already,
  // from `state`); one that keeps itself goes back to head or busy and tells a waiting listener.
  static void ask_to_close(ConnectionTicket* ticket, int state);
  // Asks every connection in its head past the grace to close; `next_due` is lowered to when the
  // next head's grace ends, or to a look again soon while an eviction is under way. Called with the
  // registry's mutex held.
  void close_late_heads_locked(Clock::time_point now, Clock::time_point& next_due);
  // Until a connection ends or changes state (see set_idle), or `until`.
  boost::asio::awaitable<void> wait_for_change(Clock::time_point until);
  // Returns once a connection can be admitted under the cap, closing others if need be.
  boost::asio::awaitable<void> make_room();
  // Out of descriptors with nothing to close: the spare descriptor is given up for one accept and
  // that connection is answered (kUnavailableAnswer) and closed at once. False when there was no
  // spare or no connection.
  bool refuse_one();

  boost::asio::strand<boost::asio::any_io_executor> strand_;  // the accept loop and its waits
  boost::asio::ip::tcp::acceptor acceptor_;
  ListenerOptions options_;
  std::shared_ptr<ConnectionTicket::Registry> registry_;
  std::shared_ptr<boost::asio::steady_timer> change_;  // cancelled (on the strand) at each change
  std::shared_ptr<boost::asio::steady_timer> heads_due_;  // the head watch's wait; cancelled when a head begins
  bool accepting_ = true;  // on the strand: the head watch ends once the accept loop has
  std::vector<std::unique_ptr<boost::asio::io_context>> loops_;
  std::vector<std::thread> threads_;
  std::size_t next_loop_ = 0;
  std::vector<Candidate> candidates_;  // evict_for_room_locked's scratch, under the registry's mutex
  int spare_ = -1;  // an open /dev/null, closed to make room for a refusal
  std::uint64_t refused_ = 0;
  Clock::time_point refusal_said_{};
};

}  // namespace zentu::net
