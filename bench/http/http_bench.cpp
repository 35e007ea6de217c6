// Drives the real HTTP server with wrk and prints a table: GET /api/health at 1, 16 and 64
// connections, and POST /api/bridge (one bridge round trip through the queue, answered by a page
// stand-in that polls like the injected engine).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_queue.h"
#include "wrk_driver.h"

namespace {

using nlohmann::json;

struct Row {
  std::string what;
  int connections;
  zentu::bench::WrkRun run;
};

}  // namespace

int main() {
  if (!zentu::bench::have_programs({"wrk"})) {
    std::fprintf(stderr, "wrk is not installed (apt-get install wrk)\n");
    return 1;
  }
  zentu::bench::ServedApi api;
  const auto& queue = api.state().bridge_queue;

  // The page stand-in: polls every millisecond, takes up to 8 calls, answers each at once.
  std::atomic<bool> stop{false};
  std::thread page([&] {
    while (!stop) {
      std::vector<zentu::bridge::BridgeCallPayload> calls;
      {
        std::lock_guard lock(queue->mutex);
        calls = queue->manager.take_pending_calls(8);
      }
      for (auto& call : calls) {
        std::lock_guard lock(queue->mutex);
        queue->manager.resolve_call(call.call_id, json{{"ok", true}, {"method", call.method}});
      }
      if (calls.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  auto script = std::filesystem::temp_directory_path() / "zentu-http-bench-bridge.lua";
  std::ofstream(script) << "wrk.method = \"POST\"\n"
                           "wrk.body = '{\"method\":\"listProjects\"}'\n"
                           "wrk.headers[\"Content-Type\"] = \"application/json\"\n";

  std::vector<Row> rows;
  for (int c : {1, 16, 64}) rows.push_back({"GET /api/health", c, zentu::bench::run_wrk(api.url("/api/health"), c, 5)});
  for (int c : {1, 16})
    rows.push_back({"POST /api/bridge", c, zentu::bench::run_wrk(api.url("/api/bridge"), c, 5, script.string())});

  std::printf("\n| route | connections | requests/s | p99 latency (ms) |\n|---|---|---|---|\n");
  for (const auto& r : rows)
    std::printf("| %s | %d | %.0f | %.2f |\n", r.what.c_str(), r.connections, r.run.requests_per_second, r.run.p99_ms);

  stop = true;
  page.join();
  std::filesystem::remove(script);
  return 0;
}
