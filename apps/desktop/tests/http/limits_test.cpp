// The server's limits: a cap on connections that idle sockets cannot use up and that a burst of
// requests waits for rather than being closed unanswered, deadlines on reads, a grace for a header
// once begun, and requests whose Host cannot be told.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "common/closing_answer.h"
#include "common/loopback_listener.h"
#include "child_server.h"
#include "test_support.h"

namespace zentu::http::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

TEST(HttpLimits, IdleSocketsPastTheCapLeaveHealthAnswering) {
  ServerLimits limits;
  limits.max_connections = 16;
  limits.loops = 2;
  TestServer server(std::chrono::milliseconds(100), limits);
  asio::io_context io;
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 60; ++i) {
    idle.emplace_back(io);
    idle.back().connect({asio::ip::make_address("127.0.0.1"), server.port()});
  }
  // The sockets that sent nothing are closed, oldest first, once silent for a second since they
  // connected, until the request's turn comes.
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.get("/api/health").status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  // Room was made by closing idle sockets (the oldest first, as far as the kernel's clock tells
  // their ages apart: to a few milliseconds), each told the server stopped waiting for it. A socket
  // the server has not closed has nothing to read.
  std::size_t closed = 0;
  for (auto& socket : idle) {
    pollfd ready{socket.native_handle(), POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) continue;
    ++closed;
    EXPECT_EQ(read_until_closed(socket), std::string(net::kRequestTimeoutAnswer));
  }
  EXPECT_GT(closed, 0u);
}

TEST(HttpLimits, ConnectionCapsFitTheDescriptorLimit) {
  struct Case {
    std::size_t wanted;
    unsigned share;
    std::uint64_t limit;
    std::size_t cap;
  };
  const Case cases[] = {
      {1024, 60, 1048576, 1024},  // plenty of descriptors: as wanted
      {1024, 60, 1024, 460},      // 1024 less a reserve of 256, 60 % of it
      {512, 30, 1024, 230},
      {1024, 60, 4096, 1024},     // 4096 less a quarter leaves 1843 for the HTTP API
      {512, 30, 100, 16},         // never below the floor
  };
  for (const auto& c : cases)
    EXPECT_EQ(net::fit_connection_cap(c.wanted, c.share, c.limit), c.cap) << c.limit << " " << c.share;
}

// 900 requests at once against a cap of 460 (1024 descriptors), each holding its connection while
// its bridge call waits (no page answers: 408 after 10 short seconds). Those past the cap wait in
// the kernel's queue until answered connections end; none is closed with its request unread.
TEST(HttpLimits, ABurstPastTheCapIsAnsweredInFull) {
  ChildServer child(0, ServerLimits{}, std::chrono::milliseconds(20));
  ASSERT_NE(child.port(), 0);
  asio::io_context io;
  std::vector<tcp::socket> clients;
  const std::string request = "GET /api/projects HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(child.port()) +
                              "\r\nConnection: close\r\n\r\n";
  for (int i = 0; i < 900; ++i) {
    clients.emplace_back(io);
    clients.back().connect({asio::ip::make_address("127.0.0.1"), child.port()});
    asio::write(clients.back(), asio::buffer(request));
  }
  int answered = 0;
  for (auto& client : clients) answered += read_to_end(client).starts_with("HTTP/1.1 408") ? 1 : 0;
  EXPECT_EQ(answered, 900);
  const int status = child.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Files hold 600 of the 1024 descriptors, so that accepting runs out of descriptors before the
// connection cap is reached: 1,100 idle sockets still leave /api/health answering promptly.
TEST(HttpLimits, HealthAnswersWhenDescriptorsRunOut) {
  ChildServer child(600, ServerLimits{});
  const std::uint16_t port = child.port();
  ASSERT_NE(port, 0);

  asio::io_context io;
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 1100; ++i) {
    idle.emplace_back(io);
    idle.back().connect({asio::ip::make_address("127.0.0.1"), port});
  }
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    asio::write(socket, asio::buffer(health_request(port)));
    const std::string answer = read_to_end(socket);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 80);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  const int status = child.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(HttpLimits, ASlowHeaderIsCutAtItsDeadline) {
  ServerLimits limits;
  limits.header_timeout = std::chrono::milliseconds(300);
  TestServer server(std::chrono::milliseconds(100), limits);
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), server.port()});
  asio::write(socket, asio::buffer(std::string("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n")));
  const auto start = std::chrono::steady_clock::now();
  std::string out;
  boost::system::error_code ec;
  asio::read(socket, asio::dynamic_buffer(out), ec);  // until the server closes
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(out, "");
}

// Below the cap, a request's header has a grace from its first byte (500 ms here): one left
// half-sent is told 408 and closed when the grace ends rather than at the header deadline, one
// sent in two pieces is answered, and a connection that has sent nothing keeps waiting.
TEST(HttpLimits, AHeaderUnfinishedAtItsGraceIsAnswered408) {
  ServerLimits limits;
  limits.header_grace = std::chrono::milliseconds(500);
  TestServer server(std::chrono::milliseconds(100), limits);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  asio::io_context io;
  auto open = [&] {
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), server.port()});
    socket.set_option(tcp::no_delay(true));
    return socket;
  };
  tcp::socket silent = open();
  const auto start = std::chrono::steady_clock::now();
  tcp::socket half = open();
  asio::write(half, asio::buffer("GET /api/health HTTP/1.1\r\n" + host));
  EXPECT_EQ(read_until_closed(half, std::chrono::seconds(10)), std::string(net::kRequestTimeoutAnswer));
  // Its grace counts from its connection, whose moment the kernel tells to a few milliseconds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, limits.header_grace - std::chrono::milliseconds(20))
      << "closed before its grace ended";

  tcp::socket pieces = open();
  asio::write(pieces, asio::buffer(std::string("GET /api/health HTTP/1.1\r\n")));
  asio::write(pieces, asio::buffer(host + "Connection: close\r\n\r\n"));
  EXPECT_TRUE(read_to_end(pieces, std::chrono::seconds(10)).starts_with("HTTP/1.1 200"));

  asio::write(silent, asio::buffer("GET /api/health HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"));
  EXPECT_TRUE(read_to_end(silent, std::chrono::seconds(10)).starts_with("HTTP/1.1 200")) << "the silent connection was cut";
}

TEST(HttpLimits, TwoHostHeadersAreRefused) {
  TestServer server;
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  auto r = server.request("GET", "/api/health", "", {{"Host", host}}, true);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(server.request("GET", "/api/health", "", {{"Host", host}}, false).status, 200);
}

}  // namespace
}  // namespace zentu::http::test
