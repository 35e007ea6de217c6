// A stand-alone MCP server for end-to-end tests with other clients: the real server on
// ZENTU_MCP_PORT (0 picks a free port), a fake page that answers every bridge call with
// {"method", "args"} (the method "sleep" after args.ms milliseconds), and the line "READY {port}"
// on standard output once it listens. Short deadlines for tests: idle after 1 s, progress every
// 200 ms.
#include <cstdio>
#include <chrono>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "fake_page.h"
#include "mcp/mcp_server.h"
#include "ready_app.h"

int main() {
  try {
    boost::asio::io_context io;
    auto queue = zentu::bridge::make_bridge_queue();
    zentu::mcp::set_mcp_timings({std::chrono::milliseconds(1000), std::chrono::milliseconds(200)});
    zentu::mcp::test::FakePage page(queue, [](const std::string& method, const nlohmann::json& args) {
      if (method == "sleep" && args.is_object() && args.contains("ms") && args["ms"].is_number_unsigned())
        std::this_thread::sleep_for(std::chrono::milliseconds(args["ms"].get<unsigned>()));
      return zentu::mcp::test::echo_answer(method, args);
    });
    boost::asio::co_spawn(io,
                          zentu::mcp::start_mcp_server(
                              std::make_shared<zentu::mcp::test::ReadyPrintingApp>("zentu-mcp-ready"), queue,
                              std::make_shared<zentu::media::MediaRoots>()),
                          boost::asio::detached);
    io.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mcp_test_server: %s\n", e.what());
    return 1;
  }
  return 1;  // the server only returns when binding or serving failed
}
