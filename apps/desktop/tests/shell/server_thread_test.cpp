/*
 * Runs run_server_thread on a separate std::thread, once with a coroutine that finishes and once
 * with one that throws, and joins before checking the outcome.
 */
#include "shell/server_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zentu::shell {
namespace {

namespace asio = boost::asio;

TEST(ServerThread, RunsTheStartOperationToCompletionOnItsOwnRuntime) {
  std::atomic<bool> finished{false};
  const auto caller = std::this_thread::get_id();
  // A plain variable is enough: join orders the coroutine's write before the caller's read.
  std::thread::id ran_on;
  std::thread body([&] {
    run_server_thread("runtime failed", [&]() -> asio::awaitable<void> {
      // The timer makes the coroutine suspend, so it finishes only if the runtime keeps running
      // past the first wait.
      asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
      co_await timer.async_wait(asio::use_awaitable);
      ran_on = std::this_thread::get_id();
      finished = true;
    }, 2);
  });
  body.join();
  EXPECT_TRUE(finished);
  EXPECT_NE(ran_on, caller);
}

TEST(ServerThread, AnExceptionNeverLeavesTheThread) {
  testing::internal::CaptureStderr();
  std::thread body([] {
    run_server_thread("runtime failed", []() -> asio::awaitable<void> {
      co_await asio::this_coro::executor;
      throw std::runtime_error("listener broke");
    }, 1);
  });
  body.join();
  // The whole text is compared, so the line holds the exception's message and not the "runtime
  // failed" argument.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "墨维AI剪辑: server ended with an error: listener broke\n");
}

}  // namespace
}  // namespace zentu::shell
