#pragma once
// A flood for the connection-cap tests: sockets that connect to a loopback port, send nothing,
// and connect again as soon as the server closes them, on a thread of their own until destroyed.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zentu::testing_support {

class SilentFlood {
public:
  SilentFlood(std::uint16_t port, std::size_t sockets) {
    for (std::size_t i = 0; i < sockets; ++i) boost::asio::co_spawn(io_, keep_connected(port), boost::asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~SilentFlood() {
    io_.stop();
    thread_.join();
  }
  SilentFlood(const SilentFlood&) = delete;
  SilentFlood& operator=(const SilentFlood&) = delete;

  // True once `n` connections have been made in all, counting reconnections; false after `limit`.
  bool wait_for_connects(std::size_t n, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return connects_ >= n; });
  }
  std::size_t connects() {
    std::lock_guard lock(mutex_);
    return connects_;
  }

private:
  boost::asio::awaitable<void> keep_connected(std::uint16_t port) {
    namespace asio = boost::asio;
    constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    for (;;) {
      asio::ip::tcp::socket socket(io_);
      auto [ec] = co_await socket.async_connect(endpoint, kTuple);
      if (ec) {
        asio::steady_timer pause(io_, std::chrono::milliseconds(50));  // refused: again in a moment
        co_await pause.async_wait(kTuple);
        continue;
      }
      {
        std::lock_guard lock(mutex_);
        ++connects_;
      }
      changed_.notify_all();
      // Whatever the server says, until it closes.
      char sink[512];
      for (;;) {
        auto [rec, n] = co_await socket.async_read_some(asio::buffer(sink), kTuple);
        if (rec) break;
      }
    }
  }

  boost::asio::io_context io_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t connects_ = 0;
  std::thread thread_;
};

}  // namespace zentu::testing_support
