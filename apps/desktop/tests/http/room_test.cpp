// Who gives way at the connection cap, and what happens when descriptors run out: each against a
// server in a child process under a limit of 1,024 descriptors (a cap of 460), flooded from here.
#include <poll.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "child_server.h"

namespace zentu::http::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Clients {
  asio::io_context io;
  std::vector<tcp::socket> sockets;

  tcp::socket& open(std::uint16_t port, const std::string& bytes = "") {
    sockets.emplace_back(io);
    sockets.back().connect({asio::ip::make_address("127.0.0.1"), port});
    if (!bytes.empty()) asio::write(sockets.back(), asio::buffer(bytes));
    return sockets.back();
  }
};

// Seconds until a fresh client's health request is answered 200, or -1.
double health_seconds(std::uint16_t port, std::chrono::seconds limit = std::chrono::seconds(60)) {
  asio::io_context io;
  tcp::socket socket(io);
  const auto start = Clock::now();
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  asio::write(socket, asio::buffer(health_request(port)));
  if (!read_to_end(socket, limit).starts_with("HTTP/1.1 200")) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// True when the server has closed this client's connection (within a few seconds).
bool closed_by_server(tcp::socket& socket) {
  return read_to_end(socket, std::chrono::seconds(5)).empty();
}

void expect_clean_exit(ChildServer& child) {
  const int status = child.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

// 1,100 sockets that connect and send nothing: they have no request to lose, so at the cap they
// give way once they have been silent for the grace since they connected, the oldest first, and a
// health request behind them is answered within about that second.
TEST(ConnectionRoom, SilentSocketsGiveWay) {
  ChildServer child(0, ServerLimits{});
  ASSERT_NE(child.port(), 0);
  Clients silent;
  for (int i = 0; i < 1100; ++i) silent.open(child.port());
  for (int i = 0; i < 3; ++i) {
    const double seconds = health_seconds(child.port());
    EXPECT_GE(seconds, 0) << "unanswered";
    EXPECT_LT(seconds, 5) << "health waited behind silent sockets";
  }
  EXPECT_TRUE(closed_by_server(silent.sockets.front())) << "the oldest silent socket is still open";
  expect_clean_exit(child);
}

// 600 sockets that send half a header and stop (slowloris): past the grace the oldest of them gives
// way to a new client, who is answered within seconds rather than after the header deadline.
TEST(ConnectionRoom, HalfSentHeadersGiveWayToANewClient) {
  ChildServer child(0, ServerLimits{});
  ASSERT_NE(child.port(), 0);
  const std::string half = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(child.port()) + "\r\n";
  Clients slow;
  for (int i = 0; i < 600; ++i) slow.open(child.port(), half);
  const double seconds = health_seconds(child.port());
  EXPECT_GE(seconds, 0) << "unanswered";
  EXPECT_LT(seconds, 8) << "the new client waited behind half-sent headers";
  EXPECT_TRUE(closed_by_server(slow.sockets.front())) << "the oldest half-sent header is still held";
  // A header that is finished after all is answered: only unfinished ones give way.
  asio::write(slow.sockets.back(), asio::buffer(std::string("Connection: close\r\n\r\n")));
  EXPECT_TRUE(read_to_end(slow.sockets.back(), std::chrono::seconds(30)).starts_with("HTTP/1.1 200"));
  expect_clean_exit(child);
}

// 2,000 keep-alive clients that each send one request and then hold their connection: every one is
// answered, those past the cap as the answered ones give way.
TEST(ConnectionRoom, KeepAliveHoldersAreAllAnswered) {
  ChildServer child(0, ServerLimits{});
  ASSERT_NE(child.port(), 0);
  Clients holders;
  for (int i = 0; i < 2000; ++i) holders.open(child.port(), health_request(child.port(), true));
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  int answered = 0;
  for (auto& socket : holders.sockets) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now());
    answered += read_one_answer(socket, std::max(left, std::chrono::seconds(1))).starts_with("HTTP/1.1 200") ? 1 : 0;
  }
  EXPECT_EQ(answered, 2000);
  expect_clean_exit(child);
}

// The server's process has no descriptor left: a new client is refused at once (its connection
// closed without an answer) instead of ending the process or waiting in the queue, and once
// descriptors are free again the server answers as before.
TEST(ConnectionRoom, RunningOutOfDescriptorsRefusesTheClientAndServesOn) {
  ServerLimits limits;
  limits.loops = 2;  // the second loop's first connection comes only after the descriptors are gone
  ChildServer child(0, limits);
  ASSERT_NE(child.port(), 0);
  ASSERT_TRUE(child.take_every_descriptor());
  for (int i = 0; i < 3; ++i) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), child.port()});
    asio::write(socket, asio::buffer(health_request(child.port())));
    const auto start = Clock::now();
    EXPECT_EQ(read_to_end(socket, std::chrono::seconds(10)), "");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "the client was left waiting";
  }
  ASSERT_TRUE(child.give_descriptors_back()) << "the server's process ended";
  for (int i = 0; i < 3; ++i) EXPECT_GE(health_seconds(child.port(), std::chrono::seconds(10)), 0);
  expect_clean_exit(child);
}

}  // namespace
}  // namespace zentu::http::test
