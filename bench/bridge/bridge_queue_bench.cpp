// Calls per second through the bridge queue: create -> enqueue -> take -> resolve -> the caller
// wakes, with 1, 8 and 64 concurrent callers and a page thread that polls without pause (the
// real engine polls every 250 ms; this measures the native side's own cost).
//
//   build-*/bench/bridge/bridge_queue_bench
#include <atomic>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include "bridge/bridge_call.h"

namespace {

using namespace zentu::bridge;
using nlohmann::json;

class NullApp : public zentu::AppHandle {
public:
  bool emit(const std::string&, const json&) override { return true; }
  std::filesystem::path resource_dir() const override { return {}; }
  std::string version() const override { return "bench"; }
};

boost::asio::awaitable<void> caller(SharedBridgeQueue queue, zentu::AppHandlePtr app, int calls,
                                    std::atomic<int>* remaining, std::atomic<int>* failures) {
  for (int i = 0; i < calls; ++i) {
    json args = json{{"i", i}};
    auto outcome = co_await execute_bridge_call_raw(queue, app, "getProjectSnapshot", std::move(args),
                                                    BridgeWaitLimit{std::chrono::seconds(30), 10});
    if (!outcome) failures->fetch_add(1);
  }
  remaining->fetch_sub(1);
}

void BM_BridgeRoundTrip(benchmark::State& state) {
  const int callers = static_cast<int>(state.range(0));
  const int total = 4096;
  const int per_caller = total / callers;
  std::int64_t done_calls = 0;
  auto app = std::make_shared<NullApp>();
  for (auto _ : state) {
    auto queue = make_bridge_queue();
    std::atomic<bool> stop{false};
    std::thread page([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        std::vector<BridgeCallPayload> batch;
        {
          std::lock_guard lock(queue->mutex);
          batch = queue->manager.take_pending_calls(8);
        }
        for (auto& payload : batch) {
          std::lock_guard lock(queue->mutex);
          queue->manager.resolve_call(payload.call_id, json{{"ok", true}});
        }
        if (batch.empty()) std::this_thread::yield();
      }
    });
    std::atomic<int> remaining{callers};
    std::atomic<int> failures{0};
    {
      boost::asio::thread_pool pool(2);
      for (int c = 0; c < callers; ++c)
        boost::asio::co_spawn(pool, caller(queue, app, per_caller, &remaining, &failures), boost::asio::detached);
      pool.join();
    }
    stop = true;
    page.join();
    if (failures.load() != 0) state.SkipWithError("a bridge call failed");
    done_calls += static_cast<std::int64_t>(per_caller) * callers;
  }
  state.counters["calls_per_second"] = benchmark::Counter(static_cast<double>(done_calls), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_BridgeRoundTrip)->ArgName("callers")->Arg(1)->Arg(8)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
