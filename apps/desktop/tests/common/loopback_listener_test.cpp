// The listener with the servers' connections stood in for: its sockets close-on-exec, how many
// connections it asks to close at once at its cap for the clients waiting in the kernel's queue,
// and the waiting clients it closes as it accepts them because they stayed past the grace without
// a whole header.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "common/closing_answer.h"
#include "common/loopback_listener.h"

namespace zentu::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

asio::awaitable<void> listen(ListenerOptions options, LoopbackListener::Serve serve,
                             std::promise<std::pair<LoopbackListener*, std::uint16_t>>* bound) {
  auto listener = LoopbackListener::bind(co_await asio::this_coro::executor, 0, options);
  if (!listener) {
    bound->set_value({nullptr, 0});
    co_return;
  }
  bound->set_value({listener->get(), (*listener)->port()});
  co_await (*listener)->run(std::move(serve));
}

// A listener with its accept loop on a thread of its own and `serve` standing in for a server.
class Harness {
public:
  Harness(ListenerOptions options, LoopbackListener::Serve serve) {
    std::promise<std::pair<LoopbackListener*, std::uint16_t>> bound;
    auto ready = bound.get_future();
    asio::co_spawn(io_, listen(options, std::move(serve), &bound), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
    std::tie(listener_, port_) = ready.get();
    if (listener_ == nullptr) throw std::runtime_error("the listener did not bind");
  }
  ~Harness() {
    io_.stop();
    thread_.join();
  }
  LoopbackListener& listener() { return *listener_; }
  std::uint16_t port() const { return port_; }

  tcp::socket& connect(const std::string& bytes = "") {
    clients_.push_back(std::make_unique<tcp::socket>(client_io_));
    clients_.back()->connect({asio::ip::make_address("127.0.0.1"), port_});
    if (!bytes.empty()) asio::write(*clients_.back(), asio::buffer(bytes));
    return *clients_.back();
  }

private:
  asio::io_context io_;
  std::thread thread_;
  LoopbackListener* listener_ = nullptr;
  std::uint16_t port_ = 0;
  asio::io_context client_io_;
  std::vector<std::unique_ptr<tcp::socket>> clients_;
};

// Everything the peer sent before it closed; nothing when it is still open after `limit`.
std::optional<std::string> read_until_closed(tcp::socket& socket, std::chrono::seconds limit = 30s) {
  const auto deadline = Clock::now() + limit;
  std::string out;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd wait{socket.native_handle(), POLLIN, 0};
    if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) != 1) return std::nullopt;
    char chunk[1024];
    const ssize_t n = ::recv(socket.native_handle(), chunk, sizeof chunk, 0);
    if (n <= 0) return out;
    out.append(chunk, static_cast<std::size_t>(n));
  }
}

// What the stand-in server saw, guarded by `mutex`.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  int served_silent = 0;        // connections handed over with nothing to read
  int served_with_request = 0;  // connections handed over with their request there
  int inheritable = 0;          // connections handed over without close-on-exec
  int evicting = 0;             // evictions being carried out at this moment
  int most_evicting = 0;
  std::vector<std::shared_ptr<ConnectionTicket>> tickets;

  template <typename Pred>
  bool wait(Pred pred, std::chrono::seconds limit = 60s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, pred);
  }
};

// Serves by keeping the connection; an eviction runs `during_eviction`, if any, and closes it.
LoopbackListener::Serve keeping(std::shared_ptr<Seen> seen, std::function<void(Seen&)> during_eviction = nullptr) {
  return [seen, during_eviction](tcp::socket socket, std::shared_ptr<ConnectionTicket> ticket) {
    auto kept = std::make_shared<tcp::socket>(std::move(socket));
    int unread = 0;
    ::ioctl(kept->native_handle(), FIONREAD, &unread);
    const bool close_on_exec = (::fcntl(kept->native_handle(), F_GETFD) & FD_CLOEXEC) != 0;
    // The ticket lives as long as its connection: closed, it is let go (the eviction under way
    // holds it until it returns).
    ticket->on_evict([seen, kept, during_eviction, self = ticket.get()](Eviction) {
      {
        std::lock_guard lock(seen->mutex);
        seen->most_evicting = std::max(seen->most_evicting, ++seen->evicting);
      }
      seen->changed.notify_all();
      if (during_eviction) during_eviction(*seen);
      boost::system::error_code ignored;
      kept->close(ignored);
      std::lock_guard lock(seen->mutex);
      --seen->evicting;
      std::erase_if(seen->tickets, [self](const auto& t) { return t.get() == self; });
      return true;
    });
    std::lock_guard lock(seen->mutex);
    (unread > 0 ? seen->served_with_request : seen->served_silent) += 1;
    seen->inheritable += close_on_exec ? 0 : 1;
    seen->tickets.push_back(std::move(ticket));
    seen->changed.notify_all();
  };
}

// This process's descriptors that listen on 127.0.0.1:`port`.
std::vector<int> listening_on(std::uint16_t port) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    int listening = 0;
    socklen_t size = sizeof listening;
    sockaddr_in address{};
    socklen_t address_size = sizeof address;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_size) == 0 &&
        address.sin_family == AF_INET && ntohs(address.sin_port) == port)
      found.push_back(fd);
  }
  return found;
}

// The listening socket and every accepted one are close-on-exec from the start, so a process the
// app starts (the web view's, from another thread) never holds them.
TEST(LoopbackListener, ItsSocketsAreCloseOnExec) {
  auto seen = std::make_shared<Seen>();
  Harness harness({.loops = 2}, keeping(seen));
  const auto listening = listening_on(harness.port());
  ASSERT_EQ(listening.size(), 1u);
  EXPECT_NE(::fcntl(listening.front(), F_GETFD) & FD_CLOEXEC, 0) << "the listening socket is inheritable";
  harness.connect();
  harness.connect("GET / HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(seen->wait([&] { return seen->served_silent + seen->served_with_request == 2; }));
  std::lock_guard lock(seen->mutex);
  EXPECT_EQ(seen->inheritable, 0) << "accepted sockets are inheritable";
}

// Sixteen silent connections fill the cap, each on a loop of its own, and sixteen clients with
// whole requests wait in the queue: once the silent ones' grace ends, all sixteen are asked to close
// at the same time (each eviction here waits for the others to begin), not one after another. (A
// client that waited as long with half a header would be answered 408 as it is accepted.)
TEST(LoopbackListener, AsksAsManyToCloseAsClientsWait) {
  constexpr int kCap = 16;  // the listener's floor
  auto seen = std::make_shared<Seen>();
  auto evictions_meet = [](Seen& s) {
    std::unique_lock lock(s.mutex);
    // Bounded: with one eviction at a time the others never begin.
    s.changed.wait_for(lock, 20s, [&] { return s.most_evicting >= kCap; });
  };
  Harness harness({.max_connections = kCap, .loops = kCap}, keeping(seen, evictions_meet));
  ASSERT_EQ(harness.listener().max_connections(), static_cast<std::size_t>(kCap));
  for (int i = 0; i < kCap; ++i) harness.connect();
  ASSERT_TRUE(seen->wait([&] { return seen->served_silent == kCap; }));
  for (int i = 0; i < kCap; ++i) harness.connect("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_TRUE(seen->wait([&] { return seen->served_with_request == kCap; })) << "the waiting clients were not let in";
  EXPECT_EQ(seen->most_evicting, kCap) << "connections were asked to close one at a time";
}

// The cap is held by busy connections while five silent clients and three with half a header wait
// in the queue past the grace, and one with a whole header waits behind them. When places come
// free, the eight are answered 408 and closed as they are accepted, never taking a place, and the
// one with a request is let in: its header arrived whole, however long it waited.
TEST(LoopbackListener, ClosesClientsThatWaitedPastTheGraceWithoutAWholeHeaderAsItAcceptsThem) {
  constexpr int kCap = 16;
  constexpr auto kGrace = 300ms;
  auto seen = std::make_shared<Seen>();
  Harness harness({.max_connections = kCap, .loops = 2, .header_grace = kGrace}, keeping(seen));
  for (int i = 0; i < kCap; ++i) harness.connect();
  ASSERT_TRUE(seen->wait([&] { return seen->served_silent == kCap; }));
  std::vector<std::shared_ptr<ConnectionTicket>> held;
  {
    std::lock_guard lock(seen->mutex);
    held = seen->tickets;
  }
  for (auto& ticket : held) ticket->set_idle(false);  // a request each, being answered
  std::vector<tcp::socket*> unserved;
  for (int i = 0; i < 5; ++i) unserved.push_back(&harness.connect());
  for (int i = 0; i < 3; ++i) unserved.push_back(&harness.connect("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  const auto connected = Clock::now();
  harness.connect("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // The rule under test is a time: the eight must have waited out their grace.
  std::this_thread::sleep_until(connected + kGrace + 50ms);
  for (auto& ticket : held) ticket->set_idle(true);  // answered: idle, may give way
  held.clear();

  ASSERT_TRUE(seen->wait([&] { return seen->served_with_request == 1; })) << "the client with a request waits";
  for (auto* socket : unserved) EXPECT_EQ(read_until_closed(*socket, 10s), std::string(kRequestTimeoutAnswer));
  std::lock_guard lock(seen->mutex);
  EXPECT_EQ(seen->served_silent, kCap) << "a client silent past its grace took a place";
  EXPECT_EQ(seen->served_with_request, 1) << "a half-sent header past its grace took a place";
}

}  // namespace
}  // namespace zentu::net
