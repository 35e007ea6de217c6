// The waiting side of the bridge queue: where and when a waiting caller resumes, and the call ids
// made by callers on several threads.
#include <atomic>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "bridge/bridge_queue.h"
#include "fake_bridge_page.h"

namespace zentu::bridge {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using nlohmann::json;

using Strand = asio::strand<asio::thread_pool::executor_type>;

// Waits on the receiver and records whether it resumed inside the strand, and how the wait ended.
asio::awaitable<void> wait_in_strand(BridgeCallReceiver receiver, std::chrono::milliseconds timeout, Strand strand,
                                     std::atomic<int>* outside, std::atomic<int>* answered, std::atomic<int>* timed_out) {
  Received got = co_await receiver.wait_for(timeout);
  if (!strand.running_in_this_thread()) outside->fetch_add(1);
  if (got.end == ReceiveEnd::value) answered->fetch_add(1);
  if (got.end == ReceiveEnd::timed_out) timed_out->fetch_add(1);
}

// Answers and time-outs both resume the caller on its own executor, here a strand over a pool of
// four threads, while the page answers from its own thread.
TEST(BridgeChannel, WaitersResumeOnTheirOwnStrandWhetherAnsweredOrTimedOut) {
  auto queue = make_bridge_queue();
  testing_support::FakePage page(queue, [](const BridgeCallPayload&) { return json("ok"); });
  asio::thread_pool pool(4);
  Strand strand = asio::make_strand(pool.get_executor());
  constexpr int kAnswered = 100;
  constexpr int kUnqueued = 20;  // created but never queued: the page never sees them
  std::atomic<int> outside{0}, answered{0}, timed_out{0};
  std::vector<std::future<void>> done;
  for (int i = 0; i < kAnswered + kUnqueued; ++i) {
    CreatedCall created;
    if (i < kAnswered) {
      created = queue->submit("m", json{{"i", i}});
    } else {
      std::lock_guard lock(queue->mutex);
      created = queue->manager.create_call();
    }
    const auto timeout = i < kAnswered ? std::chrono::milliseconds(10s) : 2ms;
    done.push_back(asio::co_spawn(
        strand, wait_in_strand(std::move(created.receiver), timeout, strand, &outside, &answered, &timed_out),
        asio::use_future));
  }
  for (auto& f : done) f.get();
  pool.join();
  EXPECT_EQ(outside.load(), 0);
  EXPECT_EQ(answered.load(), kAnswered);
  EXPECT_EQ(timed_out.load(), kUnqueued);
}

asio::awaitable<void> wait_once(BridgeCallReceiver receiver, std::atomic<int>* resumed) {
  co_await receiver.wait_for(10s);
  resumed->fetch_add(1);
}

// A runtime that shuts down while a caller waits takes the wait with it; the page's later answer
// is still counted as resolved and wakes nothing.
TEST(BridgeChannel, AnswerAfterTheWaitersRuntimeIsGoneWakesNothing) {
  BridgeQueue queue;
  CreatedCall created = queue.submit("m", nullptr);
  std::atomic<int> resumed{0};
  {
    asio::io_context ctx;
    asio::co_spawn(ctx, wait_once(std::move(created.receiver), &resumed), asio::detached);
    ctx.poll();  // runs the caller up to its wait
  }
  EXPECT_TRUE(queue.resolve(created.call_id, json("late")));
  EXPECT_EQ(resumed.load(), 0);
  std::lock_guard lock(queue.mutex);
  EXPECT_EQ(queue.manager.status_snapshot().resolved_count, 1u);
}

// Callers on several threads each draw ids from their own store of random bytes, refilled many
// times over here: every id is well formed and no two are alike.
TEST(BridgeCallIds, DistinctAndWellFormedAcrossThreads) {
  BridgeQueue queue;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 700;  // several refills of each thread's store
  std::vector<std::vector<CreatedCall>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) made[t].push_back(queue.submit("m", nullptr));
    });
  for (auto& thread : threads) thread.join();
  const std::regex form("^call_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> ids;
  for (const auto& calls : made)
    for (const auto& call : calls) {
      EXPECT_TRUE(std::regex_match(call.call_id, form)) << call.call_id;
      ids.insert(call.call_id);
    }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace zentu::bridge
