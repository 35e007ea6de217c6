// The real HTTP API for ping_beside.py and snapshot_beside.py: on ZENTU_HTTP_PORT (0: a free port)
// with ONE event loop, so that every connection shares the loop of the one carrying a large body or
// answer, and a page stand-in that answers getProjectSnapshot with a snapshot of 2.9 MB (16,400
// clips) and every other bridge call with {"method", "args"}. Prints "READY {port}" once it listens.
#include <cstdio>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "common/env.h"
#include "fake_page.h"
#include "http/server_internal.h"
#include "ready_app.h"

namespace {

// A project's snapshot of 2.9 MB as the page gives it: 16,400 clips on the main track.
nlohmann::json large_snapshot() {
  nlohmann::json main = nlohmann::json::array();
  for (int i = 0; i < 16400; ++i)
    main.push_back({{"duration", 1.5}, {"id", "element_" + std::to_string(i)}, {"mediaId", "media_" + std::to_string(i % 500)},
                    {"name", "镜头 " + std::to_string(i) + " 的画面.mp4"}, {"sourceEnd", 12.25}, {"sourceStart", 10.75},
                    {"start", i * 1.5}, {"type", "video"}, {"volume", -6.5}});
  return {{"project", {{"id", "project_a"}, {"name", "长项目"}}}, {"timeline", {{"main", std::move(main)}}}};
}

}  // namespace

int main() {
  try {
    boost::asio::io_context io;
    auto queue = zentu::bridge::make_bridge_queue();
    const nlohmann::json snapshot = large_snapshot();
    zentu::mcp::test::FakePage page(queue, [&snapshot](const std::string& method, const nlohmann::json& args) {
      return method == "getProjectSnapshot" ? snapshot : zentu::mcp::test::echo_answer(method, args);
    });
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
