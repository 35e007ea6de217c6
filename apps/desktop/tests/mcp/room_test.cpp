// MCP connections at the connection cap: a server in a child process under a limit of 1,024
// descriptors (a cap of 230) full of open WebSocket sessions that answered and went quiet, and a
// new client, who is served because a quiet session gives way.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "common/descriptor_budget.h"
#include "mcp/mcp_server.h"

namespace zentu::mcp {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Socket = websocket::stream<tcp::socket>;

class ReadyApp : public AppHandle {
public:
  bool emit(const std::string& event, const nlohmann::json& payload) override {
    if (event == "zentu-mcp-ready") ready.set_value(payload["port"].get<std::uint16_t>());
    return true;
  }
  std::filesystem::path resource_dir() const override { return {}; }
  std::string version() const override { return "0.2.0"; }
  std::promise<std::uint16_t> ready;
};

// The child: an MCP server under the limit; it sends its port and serves until the parent hangs up.
[[noreturn]] void serve_in_child(int channel) {
  rlimit lim{1024, 1024};
  if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(2);
  ::setenv("ZENTU_MCP_PORT", "0", 1);
  auto app = std::make_shared<ReadyApp>();
  auto ready = app->ready.get_future();
  asio::io_context io;
  asio::co_spawn(io, start_mcp_server(app, bridge::make_bridge_queue(), std::make_shared<media::MediaRoots>()), asio::detached);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });
  if (ready.wait_for(std::chrono::seconds(10)) != std::future_status::ready) ::_exit(3);
  const std::uint16_t port = ready.get();
  if (::send(channel, &port, sizeof port, MSG_NOSIGNAL) != sizeof port) ::_exit(4);
  char c;
  while (::recv(channel, &c, 1, 0) == 1) {
  }
  ::_exit(0);  // the server's threads go with the process
}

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

TEST(McpRoom, QuietSessionsGiveWayToANewClient) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pair[0]);
    serve_in_child(pair[1]);
  }
  ::close(pair[1]);
  net::raise_descriptor_limit();
  std::uint16_t port = 0;
  ASSERT_EQ(::recv(pair[0], &port, sizeof port, MSG_WAITALL), static_cast<ssize_t>(sizeof port));

  asio::io_context io;
  std::vector<std::unique_ptr<Socket>> quiet;
  for (std::size_t i = 0; i < net::fit_connection_cap(512, 30, 1024); ++i) quiet.push_back(open_session(io, port));
  // The server is full of sessions that have their answers: the next client takes the place of
  // the quietest, and is answered.
  std::promise<bool> served;
  std::thread client([&] {
    asio::io_context own;
    try {
      open_session(own, port);
      served.set_value(true);
    } catch (...) {
      served.set_value(false);
    }
  });
  auto answered = served.get_future();
  const bool in_time = answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(in_time) << "the new client was not served while quiet sessions held every place";
  if (in_time) EXPECT_TRUE(answered.get());
  ::close(pair[0]);  // the child ends; a client still waiting hears the close
  client.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace zentu::mcp
