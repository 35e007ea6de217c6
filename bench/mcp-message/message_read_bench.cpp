// What reading one MCP message costs: time and the most memory held at once while reading (every
// allocation of the process is counted), for the two messages of message_fixtures.h, in both
// forms (lenient, and strict under the `mcp` subprotocol):
// - `tiny`: 15 MiB of empty lists, about 5.2 million values;
// - `largest`: the largest input agents may send (project_apply at its list bounds), 11.6 MB;
// and the whole answer to each (read, then what the tool call leads to: its list bounds checked, a
// bridge call queued and given up after 1 ms, as no page answers), the largest also as the strict
// reading answers it, with `loop_ms`: the processor time the answering loop's own thread worked
// (what it held the connections sharing it for; the rest ran on the blocking pool).
//
//   cmake --build build --target mcp_message_bench && build/bench/mcp-message/mcp_message_bench
//
// Built from another commit's tree (copy this folder and message_fixtures.h into it) it gives that
// commit's figures: run the two in turn and compare (README.md).
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "bridge/bridge_queue.h"
#include "mcp/json_rpc.h"
#include "mcp/tools.h"
#include "message_fixtures.h"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_allocated(void* p) {
  const std::size_t now = g_live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  note_allocated(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace zentu::mcp;

const std::string& tiny() {
  static const std::string text = test::tiny_values_message(15u << 20, "1");
  return text;
}
const std::string& largest() {
  static const std::string text = test::largest_legitimate_message(1);
  return text;
}

// Runs `read` once per iteration; reports the most memory live at once above what was live before,
// in MB, over the iterations.
template <typename Read>
void measure(benchmark::State& state, const std::string& text, Read read) {
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = g_live.load();
    g_peak.store(before);
    auto result = read(text);
    benchmark::DoNotOptimize(result);
    peak = std::max(peak, g_peak.load() - before);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}

void BM_ReadLenient(benchmark::State& state, const std::string& (*text)()) {
  measure(state, text(), [](const std::string& t) { return read_mcp_request(t).has_value(); });
}
void BM_ReadStrict(benchmark::State& state, const std::string& (*text)()) {
  measure(state, text(), [](const std::string& t) { return read_strict_request(t).reply.size(); });
}
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void answer(benchmark::State& state, const std::string& (*text)(), bool strict) {
  set_bridge_wait_policy([](std::string_view method) {
    return zentu::bridge::BridgeWaitLimit{std::chrono::milliseconds(1), zentu::bridge::bridge_call_timeout_seconds(method)};
  });
  McpState mcp{nullptr, zentu::bridge::make_bridge_queue(), std::make_shared<zentu::media::MediaRoots>()};
  double loop_ms = 0;
  measure(state, text(), [&](const std::string& t) {
    boost::asio::io_context io;
    auto reply = boost::asio::co_spawn(io, answer_text_frame(mcp, t, strict), boost::asio::use_future);
    const double before = thread_cpu_ms();
    io.run();  // the loop: on this thread
    loop_ms += thread_cpu_ms() - before;
    return reply.get()->text.size();
  });
  state.counters["loop_ms"] = loop_ms / static_cast<double>(state.iterations());
}
void BM_Answer(benchmark::State& state, const std::string& (*text)()) { answer(state, text, false); }
void BM_AnswerStrict(benchmark::State& state, const std::string& (*text)()) { answer(state, text, true); }

BENCHMARK_CAPTURE(BM_ReadLenient, tiny, tiny)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_ReadStrict, tiny, tiny)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_Answer, tiny, tiny)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_ReadLenient, largest, largest)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_ReadStrict, largest, largest)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_Answer, largest, largest)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_AnswerStrict, largest, largest)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
