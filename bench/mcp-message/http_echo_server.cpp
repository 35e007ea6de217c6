// The real HTTP API for ping_beside.py: on ZENTU_HTTP_PORT (0: a free port) with ONE event loop, so
// that every connection shares the loop of the one carrying a large body, and a page stand-in that
// answers every bridge call with {"method", "args"}. Prints "READY {port}" once it listens.
#include <cstdio>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "common/env.h"
#include "fake_page.h"
#include "http/server_internal.h"
#include "ready_app.h"

int main() {
  try {
    boost::asio::io_context io;
    auto queue = zentu::bridge::make_bridge_queue();
    zentu::mcp::test::FakePage page(queue, zentu::mcp::test::echo_answer);
    zentu::http::AppState state{std::make_shared<zentu::mcp::test::ReadyPrintingApp>("zentu-http-ready"), queue,
                                std::make_shared<zentu::media::MediaRoots>()};
    zentu::http::ServerLimits limits;
    limits.loops = 1;
    boost::asio::co_spawn(io, zentu::http::serve_http(state, zentu::port_from_env("ZENTU_HTTP_PORT", 4891), limits),
                          boost::asio::detached);
    io.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "http_echo_server: %s\n", e.what());
    return 1;
  }
  return 1;  // the server only returns when binding or serving failed
}
