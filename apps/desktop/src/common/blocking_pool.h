#pragma once
// The pool for blocking work (native dialogs, file reads and listings, child processes started
// from commands).
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zentu {

boost::asio::thread_pool& blocking_pool();
// Its threads: max(4, cores).
unsigned blocking_pool_threads();

// Frees a text of 64 KiB or more on the blocking pool, a shorter one at once. Freeing a large block
// makes the allocator first merge every small free block of the block's arena: after a value of
// megabytes was dropped there, a tenth of a second that no event loop should spend.
void free_on_blocking_pool(std::string text);

// Runs `fn()` on the blocking pool and resumes the caller with its value, so that file-system work
// never holds a server's event-loop thread.
template <typename Fn>
boost::asio::awaitable<std::invoke_result_t<Fn&>> on_blocking_pool(Fn fn) {
  using R = std::invoke_result_t<Fn&>;
  co_return co_await boost::asio::co_spawn(
      blocking_pool(), [fn = std::move(fn)]() mutable -> boost::asio::awaitable<R> { co_return fn(); },
      boost::asio::use_awaitable);
}

// `fn()` on the blocking pool when `heavy`, else at once on the caller's thread.
template <typename Fn>
boost::asio::awaitable<std::invoke_result_t<Fn&>> on_blocking_pool_when(bool heavy, Fn fn) {
  if (!heavy) co_return fn();
  co_return co_await on_blocking_pool(std::move(fn));
}

}  // namespace zentu
