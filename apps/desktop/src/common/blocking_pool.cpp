#include "common/blocking_pool.h"

#include <algorithm>
#include <thread>

namespace zentu {

unsigned blocking_pool_threads() { return std::max(4u, std::thread::hardware_concurrency()); }

boost::asio::thread_pool& blocking_pool() {
  static boost::asio::thread_pool pool(blocking_pool_threads());
  return pool;
}

}  // namespace zentu
