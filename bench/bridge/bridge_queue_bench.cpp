// Cycles per second through the bridge queue: a caller's call is created and queued, a page
// thread takes it and resolves it, the caller wakes; with 1, 8 and 64 concurrent callers and a page
// thread that polls without pause (the real engine is woken by each call's announcement; this
// measures the native side's own cost).
//
//   build/bench/bridge/bridge_queue_bench
//
// BM_QueueCycles is the queue as callers use it: one lock to submit (create and enqueue), a poll
// that takes every pending call. BM_QueueCyclesReference is the same run the way it was done
// before, in the same process: create and enqueue under two locks, polls of at most 8 calls.
#include <atomic>
#include <limits>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include "bridge/bridge_call.h"

namespace {

using namespace zentu::bridge;
using nlohmann::json;

boost::asio::awaitable<void> caller(SharedBridgeQueue queue, int calls, bool two_locks, std::atomic<int>* failures) {
  for (int i = 0; i < calls; ++i) {
    CreatedCall created;
    if (two_locks) {
      {
        std::lock_guard lock(queue->mutex);
        created = queue->manager.create_call();
      }
      std::lock_guard lock(queue->mutex);
      queue->manager.enqueue_call({created.call_id, "getProjectSnapshot", json{{"i", i}}});
    } else {
      created = queue->submit("getProjectSnapshot", json{{"i", i}});
    }
    Received got = co_await created.receiver.wait_for(std::chrono::seconds(30));
    if (got.end != ReceiveEnd::value) failures->fetch_add(1);
  }
}

void run_cycles(benchmark::State& state, bool reference) {
  const int callers = static_cast<int>(state.range(0));
  const int per_caller = std::max(1, 8192 / callers);
  const std::uint64_t limit = reference ? 8 : std::numeric_limits<std::uint64_t>::max();
  std::int64_t cycles = 0;
  for (auto _ : state) {
    auto queue = make_bridge_queue();
    std::atomic<bool> stop{false};
    std::thread page([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        std::vector<BridgeCallPayload> batch = queue->take(limit);
        for (auto& payload : batch) queue->resolve(payload.call_id, json{{"ok", true}});
        if (batch.empty()) std::this_thread::yield();
      }
    });
    std::atomic<int> failures{0};
    {
      boost::asio::thread_pool pool(2);
      for (int c = 0; c < callers; ++c)
        boost::asio::co_spawn(pool, caller(queue, per_caller, reference, &failures), boost::asio::detached);
      pool.join();
    }
    stop = true;
    page.join();
    if (failures.load() != 0) state.SkipWithError("a call did not come back");
    cycles += static_cast<std::int64_t>(per_caller) * callers;
  }
  state.counters["cycles_per_second"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}

void BM_QueueCycles(benchmark::State& state) { run_cycles(state, false); }

// The queue's own bookkeeping on one thread, without any hand-over between threads: submit, take,
// resolve, and the caller's receiver takes the answer.
void BM_QueueBookkeeping(benchmark::State& state) {
  auto queue = make_bridge_queue();
  const json args = json{{"i", 1}};
  for (auto _ : state) {
    CreatedCall created = queue->submit("getProjectSnapshot", args);
    auto taken = queue->take(std::numeric_limits<std::uint64_t>::max());
    queue->resolve(taken.front().call_id, json{{"ok", true}});
    benchmark::DoNotOptimize(created.receiver.try_take());
  }
  state.counters["cycles_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QueueBookkeeping);
void BM_QueueCyclesReference(benchmark::State& state) { run_cycles(state, true); }

BENCHMARK(BM_QueueCycles)->ArgName("callers")->Arg(1)->Arg(8)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueCyclesReference)->ArgName("callers")->Arg(1)->Arg(8)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
