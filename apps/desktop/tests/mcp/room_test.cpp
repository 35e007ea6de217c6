// MCP connections at the connection cap, against a server in a process of its own
// (mcp_child_server) under a descriptor limit: at 1,024 (a cap of 230) full of open WebSocket
// sessions that answered and went quiet, a new client is served because a quiet session gives way,
// told why; at 256 (a cap of 16) a new client gets through a flood of silent sockets, and a
// half-sent handshake is answered before it is closed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "common/closing_answer.h"
#include "common/descriptor_budget.h"
#include "silent_flood.h"
#include "spawned_server.h"

namespace zentu::mcp {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Socket = websocket::stream<tcp::socket>;

std::unique_ptr<Socket> open_session(asio::io_context& io, std::uint16_t port) {
  auto ws = std::make_unique<Socket>(io);
  ws->next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
  ws->handshake("127.0.0.1:" + std::to_string(port), "/mcp");
  ws->text(true);
  ws->write(asio::buffer(std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping"})")));
  beast::flat_buffer answer;
  ws->read(answer);
  return ws;
}

// The server in a process of its own under `descriptor_limit`.
std::unique_ptr<testing_support::SpawnedServer> start_child(unsigned descriptor_limit) {
  return std::make_unique<testing_support::SpawnedServer>(ZENTU_MCP_CHILD_SERVER,
                                                          std::vector<std::string>{std::to_string(descriptor_limit)});
}

// True when a new client's session opens and its ping is answered within `limit`. The client runs
// on a thread of its own, `client`, which ends once the server does if it is still waiting.
bool new_client_served(std::uint16_t port, std::chrono::seconds limit, std::thread& client) {
  auto served = std::make_shared<std::promise<bool>>();
  auto answered = served->get_future();
  client = std::thread([served, port] {
    asio::io_context own;
    try {
      open_session(own, port);
      served->set_value(true);
    } catch (...) {
      served->set_value(false);
    }
  });
  return answered.wait_for(limit) == std::future_status::ready && answered.get();
}

// A reply read within `limit`, or the error that ended the read.
beast::error_code read_within(Socket& ws, std::chrono::seconds limit) {
  timeval t{static_cast<time_t>(limit.count()), 0};
  ::setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  beast::flat_buffer buffer;
  beast::error_code ec;
  ws.read(buffer, ec);
  return ec;
}

TEST(McpRoom, QuietSessionsGiveWayToANewClient) {
  auto child = start_child(1024);
  const std::uint16_t port = child->port();
  ASSERT_NE(port, 0);

  asio::io_context io;
  std::vector<std::unique_ptr<Socket>> quiet;
  for (std::size_t i = 0; i < net::fit_connection_cap(512, 30, 1024); ++i) quiet.push_back(open_session(io, port));
  // The server is full of sessions that have their answers: the next client takes the place of
  // the quietest, and is answered.
  // The limits below only tell a stuck server from a slow one on a starved machine.
  std::thread client;
  EXPECT_TRUE(new_client_served(port, std::chrono::seconds(60), client))
      << "the new client was not served while quiet sessions held every place";
  // The quietest session gave way, with a Close frame that says to try again later.
  // (The read ends in an error of the closed connection as the client answers the frame.)
  EXPECT_TRUE(read_within(*quiet.front(), std::chrono::seconds(60)));
  EXPECT_EQ(quiet.front()->reason().code, websocket::close_code::try_again_later);
  const int status = child->finish();
  client.join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// 256 descriptors leave a cap of 16, and 1,100 silent sockets that connect again whenever closed
// keep the queue full: a new client's handshake and ping are answered all the same, and a
// handshake left half-sent past the grace is answered 408 (not taken) before its connection closes.
TEST(McpRoom, ANewClientGetsThroughAReconnectingFloodAt256Descriptors) {
  auto child = start_child(256);
  const std::uint16_t port = child->port();
  ASSERT_NE(port, 0);
  asio::io_context io;
  tcp::socket half(io);
  half.connect({asio::ip::make_address("127.0.0.1"), port});
  const std::string head = "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  asio::write(half, asio::buffer(head));
  testing_support::SilentFlood flood(port, 1100);
  // The flood only has to be in place; on a busy machine its reconnections take their time.
  ASSERT_TRUE(flood.wait_for_connects(1100, std::chrono::seconds(240)));

  std::thread client;
  EXPECT_TRUE(new_client_served(port, std::chrono::seconds(15), client)) << "the new client was kept out by the flood";

  timeval t{30, 0};
  ::setsockopt(half.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  std::string said;
  char chunk[512];
  for (ssize_t n; (n = ::recv(half.native_handle(), chunk, sizeof chunk, 0)) > 0;) said.append(chunk, n);
  EXPECT_EQ(said, std::string(net::kRequestTimeoutAnswer));
  const int status = child->finish();
  client.join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace zentu::mcp
