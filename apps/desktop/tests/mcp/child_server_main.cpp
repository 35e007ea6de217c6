// mcp_child_server: the real MCP server under a descriptor limit (the first argument), in a process
// of its own, for the connection-cap tests (room_test.cpp starts it): it sends its port on its
// channel and serves until the test hangs up.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "mcp/mcp_server.h"
#include "spawned_server.h"

namespace {

class ReadyApp : public zentu::AppHandle {
public:
  bool emit(const std::string& event, const nlohmann::json& payload) override {
    if (event == "zentu-mcp-ready") ready.set_value(payload["port"].get<std::uint16_t>());
    return true;
  }
  std::filesystem::path resource_dir() const override { return {}; }
  std::string version() const override { return "0.2.0"; }
  std::promise<std::uint16_t> ready;
};

}  // namespace

int main(int argc, char** argv) {
  namespace asio = boost::asio;
  if (argc < 2) return 1;
  const rlim_t descriptor_limit = std::strtoul(argv[1], nullptr, 10);
  rlimit lim{descriptor_limit, descriptor_limit};
  if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(2);
  ::setenv("ZENTU_MCP_PORT", "0", 1);
  auto app = std::make_shared<ReadyApp>();
  auto ready = app->ready.get_future();
  asio::io_context io;
  asio::co_spawn(io,
                 zentu::mcp::start_mcp_server(app, zentu::bridge::make_bridge_queue(),
                                              std::make_shared<zentu::media::MediaRoots>()),
                 asio::detached);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });
  if (ready.wait_for(std::chrono::seconds(10)) != std::future_status::ready) ::_exit(3);
  const std::uint16_t port = ready.get();
  const int channel = zentu::testing_support::kServerChannel;
  if (::send(channel, &port, sizeof port, MSG_NOSIGNAL) != sizeof port) ::_exit(4);
  char c;
  while (::recv(channel, &c, 1, 0) == 1) {
  }
  ::_exit(0);  // the server's threads go with the process
}
