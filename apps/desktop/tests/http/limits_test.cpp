// The server's limits: a cap on connections that idle sockets cannot use up, deadlines on reads,
// and requests whose Host cannot be told.
#include <poll.h>

#include <chrono>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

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
  // Each new request is admitted by closing the connection that idled longest.
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.get("/api/health").status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  // The oldest idle sockets were closed by the server.
  pollfd wait{idle.front().native_handle(), POLLIN, 0};
  ASSERT_EQ(::poll(&wait, 1, 5000), 1) << "the oldest idle socket was not closed";
  char byte;
  boost::system::error_code ec;
  idle.front().read_some(asio::buffer(&byte, 1), ec);
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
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

TEST(HttpLimits, TwoHostHeadersAreRefused) {
  TestServer server;
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  auto r = server.request("GET", "/api/health", "", {{"Host", host}}, true);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(server.request("GET", "/api/health", "", {{"Host", host}}, false).status, 200);
}

}  // namespace
}  // namespace zentu::http::test
