/*
 * One thread pool, built on first use and shared by its callers, runs blocking work and frees
 * large strings.
 */
#include "common/blocking_pool.h"

#include <algorithm>
#include <thread>

#include <boost/asio/post.hpp>

namespace zentu {

unsigned blocking_pool_threads() { return std::max(4u, std::thread::hardware_concurrency()); }

boost::asio::thread_pool& blocking_pool() {
  static boost::asio::thread_pool pool(blocking_pool_threads());
  return pool;
}

void free_on_blocking_pool(std::string text) {
  if (text.capacity() < 64 * 1024) return;
  // The swap releases the buffer inside the task, on a pool thread.
  boost::asio::post(blocking_pool(), [text = std::move(text)]() mutable { std::string().swap(text); });
}

}  // namespace zentu
