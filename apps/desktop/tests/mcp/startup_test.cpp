/*
 * Checks that starting the MCP server on an occupied port ends its coroutine with a single line on
 * standard error and without an event emitted to the app.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include "mcp/mcp_server.h"

namespace zentu::mcp {
namespace {

namespace asio = boost::asio;

class CountingApp : public AppHandle {
public:
  bool emit(const std::string&, const nlohmann::json&) override {
    ++emitted;
    return true;
  }
  std::filesystem::path resource_dir() const override { return {}; }
  std::string version() const override { return "0.2.0"; }
  int emitted = 0;
};

TEST(McpStartup, PortTakenGivesOneLineAndNoServer) {
  asio::io_context io;
  // Port 0 lets the system pick a free port, and the open acceptor keeps it occupied until the
  // test ends.
  asio::ip::tcp::acceptor holder(io, {asio::ip::make_address("127.0.0.1"), 0});
  auto port = holder.local_endpoint().port();
  setenv("ZENTU_MCP_PORT", std::to_string(port).c_str(), 1);
  auto app = std::make_shared<CountingApp>();

  testing::internal::CaptureStderr();
  auto done = asio::co_spawn(io, start_mcp_server(app, bridge::make_bridge_queue(), std::make_shared<media::MediaRoots>()),
                             asio::use_future);
  io.run();  // returns: the server gave up
  // get() rethrows an exception that left the coroutine, so giving up has to be a plain return.
  done.get();
  auto err = testing::internal::GetCapturedStderr();
  auto prefix = "墨维AI剪辑 MCP Server 启动失败 (端口 " + std::to_string(port) + "): ";
  EXPECT_TRUE(err.starts_with(prefix)) << err;
  // One character more than the prefix would be the newline alone; the line must also carry a
  // reason.
  EXPECT_GT(err.size(), prefix.size() + 1);
  EXPECT_EQ(err.back(), '\n');
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_EQ(app->emitted, 0);
  unsetenv("ZENTU_MCP_PORT");
}

}  // namespace
}  // namespace zentu::mcp
