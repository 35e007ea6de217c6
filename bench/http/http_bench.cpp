// Drives the real HTTP server with wrk (Debian package `wrk`) and prints a table:
// GET /api/health at 1, 16 and 64 connections, and POST /api/bridge (one bridge round trip
// through the queue, answered by a page stand-in that polls like the injected engine).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "bridge/bridge_queue.h"
#include "http/server_internal.h"

namespace {

using nlohmann::json;

class ReadyHandle : public zentu::AppHandle {
public:
  bool emit(const std::string& event, const json& payload) override {
    if (event == "zentu-http-ready" && !announced.exchange(true)) port.set_value(payload.at("port").get<std::uint16_t>());
    return true;
  }
  std::filesystem::path resource_dir() const override { return {}; }
  std::string version() const override { return "0.2.0"; }
  std::atomic<bool> announced{false};
  std::promise<std::uint16_t> port;
};

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), buf.size(), pipe)) out += buf.data();
  pclose(pipe);
  return out;
}

// "1.23ms" / "850.00us" / "1.02s" in milliseconds.
double to_ms(const std::string& value, const std::string& unit) {
  double v = std::stod(value);
  if (unit == "us") return v / 1000;
  if (unit == "s") return v * 1000;
  return v;
}

struct Row {
  std::string what;
  int connections;
  double rps = 0;
  double p99_ms = 0;
};

Row measure(const std::string& what, const std::string& url, int connections, const std::string& script) {
  int threads = connections < 4 ? connections : 4;
  std::string cmd = "wrk --latency -t" + std::to_string(threads) + " -c" + std::to_string(connections) +
                    " -d5s " + (script.empty() ? "" : "-s " + script + " ") + url + " 2>&1";
  std::string out = run(cmd);
  Row row{what, connections};
  std::smatch m;
  if (std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) row.rps = std::stod(m[1]);
  if (std::regex_search(out, m, std::regex(R"(99%\s+([0-9.]+)(us|ms|s))"))) row.p99_ms = to_ms(m[1], m[2]);
  if (row.rps == 0) std::fprintf(stderr, "wrk output:\n%s\n", out.c_str());
  return row;
}

}  // namespace

int main() {
  if (std::system("command -v wrk >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "wrk is not installed (apt-get install wrk)\n");
    return 1;
  }
  auto app = std::make_shared<ReadyHandle>();
  auto port_future = app->port.get_future();
  zentu::http::AppState state{app, zentu::bridge::make_bridge_queue(), std::make_shared<zentu::media::MediaRoots>()};
  boost::asio::io_context io;
  boost::asio::co_spawn(io, zentu::http::serve_http(state, 0), boost::asio::detached);
  std::vector<std::thread> threads;
  unsigned workers = std::max(2u, std::thread::hardware_concurrency() / 2);
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back([&io] { io.run(); });
  std::uint16_t port = port_future.get();

  // The page stand-in: polls every millisecond, takes up to 8 calls, answers each at once.
  std::atomic<bool> stop{false};
  std::thread page([&] {
    while (!stop) {
      std::vector<zentu::bridge::BridgeCallPayload> calls;
      {
        std::lock_guard lock(state.bridge_queue->mutex);
        calls = state.bridge_queue->manager.take_pending_calls(8);
      }
      for (auto& call : calls) {
        std::lock_guard lock(state.bridge_queue->mutex);
        state.bridge_queue->manager.resolve_call(call.call_id, json{{"ok", true}, {"method", call.method}});
      }
      if (calls.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  auto script = std::filesystem::temp_directory_path() / "zentu-http-bench-bridge.lua";
  std::ofstream(script) << "wrk.method = \"POST\"\n"
                           "wrk.body = '{\"method\":\"listProjects\"}'\n"
                           "wrk.headers[\"Content-Type\"] = \"application/json\"\n";

  std::string base = "http://127.0.0.1:" + std::to_string(port);
  std::vector<Row> rows;
  for (int c : {1, 16, 64}) rows.push_back(measure("GET /api/health", base + "/api/health", c, ""));
  for (int c : {1, 16}) rows.push_back(measure("POST /api/bridge", base + "/api/bridge", c, script.string()));

  std::printf("\n| route | connections | requests/s | p99 latency (ms) |\n|---|---|---|---|\n");
  for (const auto& r : rows) std::printf("| %s | %d | %.0f | %.2f |\n", r.what.c_str(), r.connections, r.rps, r.p99_ms);

  stop = true;
  page.join();
  io.stop();
  for (auto& t : threads) t.join();
  std::filesystem::remove(script);
  return 0;
}
