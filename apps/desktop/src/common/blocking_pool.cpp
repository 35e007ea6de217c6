#include "common/blocking_pool.h"

#include <algorithm>
#include <thread>

namespace zentu {

boost::asio::thread_pool& blocking_pool() {
  static boost::asio::thread_pool pool(std::max(4u, std::thread::hardware_concurrency()));
  return pool;
}

}  // namespace zentu
