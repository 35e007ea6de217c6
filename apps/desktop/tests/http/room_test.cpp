// Who gives way at the connection cap, and what happens when descriptors run out: each against a
// server in a process of its own under a limit of 1,024 descriptors (a cap of 460) or 256 (a cap
// of 16), flooded from here. A connection closed unserved is answered first, so that a client never
// loses a request it sent without hearing of it.
#include <poll.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "child_server.h"
#include "common/closing_answer.h"
#include "http/message.h"
#include "silent_flood.h"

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

// What a connection closed to make room hears before the close.
const std::string kTimedOut(net::kRequestTimeoutAnswer);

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
  EXPECT_EQ(read_until_closed(silent.sockets.front()), kTimedOut) << "the oldest silent socket is still open";
  expect_clean_exit(child);
}

// 600 sockets that send half a header and stop (slowloris), under 1,024 descriptors (a cap of 460)
// and under 256 (a cap of 16, the rest waiting in the kernel's queue): each unfinished header is
// closed when its grace ends, counted from its connection (its time in the queue included), and
// told it was not taken (408); every new client behind them is answered within seconds.
TEST(ConnectionRoom, HalfSentHeadersGiveWayToNewClients) {
  for (const unsigned descriptors : {1024u, 256u}) {
    SCOPED_TRACE(testing::Message() << descriptors << " descriptors");
    ChildServer child(0, ServerLimits{}, std::chrono::milliseconds(100), descriptors);
    ASSERT_NE(child.port(), 0);
    const std::string half = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(child.port()) + "\r\n";
    Clients slow;
    for (int i = 0; i < 600; ++i) slow.open(child.port(), half);
    int answered = 0;
    for (int i = 0; i < 4; ++i) {
      const double seconds = health_seconds(child.port(), std::chrono::seconds(15));
      answered += seconds >= 0 ? 1 : 0;
      EXPECT_LT(seconds, 8) << "health request " << i << " waited behind half-sent headers";
    }
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(read_until_closed(slow.sockets.front()), kTimedOut) << "the oldest half-sent header is still held";
    EXPECT_EQ(read_until_closed(slow.sockets.back()), kTimedOut) << "the newest half-sent header is still held";
    expect_clean_exit(child);
  }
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

// The server's process has no descriptor left: a new client is refused at once (answered 503 and
// closed, its request not run) instead of ending the process or waiting in the queue, and once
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
    EXPECT_EQ(read_until_closed(socket, std::chrono::seconds(10)), std::string(net::kUnavailableAnswer));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "the client was left waiting";
  }
  ASSERT_TRUE(child.give_descriptors_back()) << "the server's process ended";
  for (int i = 0; i < 3; ++i) EXPECT_GE(health_seconds(child.port(), std::chrono::seconds(10)), 0);
  expect_clean_exit(child);
}

// 256 descriptors leave a cap of 16. 1,100 silent sockets that connect again whenever they are
// closed keep the kernel's queue full: those that waited there past the grace are closed as they
// are accepted, those let in are closed together once their grace ends, and fresh clients behind
// the flood are answered: a health request, and a request with the largest body taken.
TEST(ConnectionRoom, FreshClientsGetThroughAReconnectingFloodAt256Descriptors) {
  ChildServer child(0, ServerLimits{}, std::chrono::milliseconds(100), 256);
  ASSERT_NE(child.port(), 0);
  testing_support::SilentFlood flood(child.port(), 1100);
  // The flood only has to be in place; on a busy machine its reconnections take their time.
  ASSERT_TRUE(flood.wait_for_connects(1100, std::chrono::seconds(240)));
  // Before these changes not one of them was answered in 15 s; the grace is 1 s.
  for (int i = 0; i < 3; ++i) EXPECT_GE(health_seconds(child.port(), std::chrono::seconds(15)), 0) << "request " << i;

  std::string body = R"({"path":"not-an-authorized-folder","pad":")";
  body += std::string(kBodyLimit - body.size() - 2, 'a') + "\"}";
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), child.port()});
  std::thread writer([&] {
    asio::write(socket, asio::buffer("POST /api/local-media/list HTTP/1.1\r\nHost: 127.0.0.1:" +
                                     std::to_string(child.port()) + "\r\nContent-Type: application/json\r\n" +
                                     "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                     body));
  });
  const std::string answer = read_to_end(socket, std::chrono::seconds(30));
  writer.join();
  // The handler's own refusal of the folder: the body was read whole and taken.
  EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 400"));
  EXPECT_THAT(answer, testing::Not(testing::HasSubstr("Failed to")));
  EXPECT_GT(flood.connects(), 1100u) << "the flood was never closed";
  expect_clean_exit(child);
}

// Clients that connect and then send their request late, at the cap with others waiting: each
// connection is served or, if it gave way first (closed for room, or at its accept after waiting
// silent past the grace), answered 408 before it closed, so every request sent hears whether it
// was run; none meets a bare close.
TEST(ConnectionRoom, EveryRequestSentLateIsServedOrAnswered) {
  ChildServer child(0, ServerLimits{}, std::chrono::milliseconds(100), 256);
  ASSERT_NE(child.port(), 0);
  Clients late;
  for (int i = 0; i < 64; ++i) late.open(child.port());
  // Once one has been let go (which goes first the kernel tells apart only to a few milliseconds
  // of their ages), the others send their requests, some before and some after their own turn.
  std::vector<pollfd> waiting;
  for (auto& socket : late.sockets) waiting.push_back({socket.native_handle(), POLLIN, 0});
  ASSERT_GT(::poll(waiting.data(), waiting.size(), 30000), 0) << "no connection gave way";
  for (auto& socket : late.sockets) {
    boost::system::error_code ignored;
    asio::write(socket, asio::buffer(health_request(child.port())), ignored);
  }
  int served = 0, timed_out = 0;
  for (auto& socket : late.sockets) {
    const auto answer = read_until_closed(socket);
    ASSERT_TRUE(answer.has_value()) << "a connection was left open";
    if (answer->starts_with("HTTP/1.1 200")) ++served;
    else if (*answer == kTimedOut) ++timed_out;
    else ADD_FAILURE() << "closed with " << (answer->empty() ? "no answer" : answer->substr(0, 40));
  }
  EXPECT_EQ(served + timed_out, 64);
  EXPECT_GT(timed_out, 0);
  expect_clean_exit(child);
}

}  // namespace
}  // namespace zentu::http::test
