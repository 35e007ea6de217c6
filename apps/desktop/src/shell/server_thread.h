#pragma once
// The body of a server thread: a runtime of its own (a pool of one worker per core) runs the
// server's start operation to completion; then the runtime is dropped and the thread ends.
// Nothing thrown by the operation or the runtime leaves the thread: each failure is one line
// on stderr.
#include <algorithm>
#include <exception>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

namespace zentu::shell {

// runtime_failure: the line written when the runtime cannot be created ("… 运行时失败").
// workers: 0 for one per processor core.
inline void run_server_thread(const std::string& runtime_failure,
                              const std::function<boost::asio::awaitable<void>()>& start, unsigned workers = 0) {
  try {
    std::optional<boost::asio::thread_pool> runtime;
    try {
      runtime.emplace(workers != 0 ? workers : std::max(1u, std::thread::hardware_concurrency()));
    } catch (const std::exception& ex) {
      std::cerr << runtime_failure << ": " << ex.what() << std::endl;
      return;
    }
    auto done = boost::asio::co_spawn(*runtime, start(), boost::asio::use_future);
    try {
      done.get();
    } catch (const std::exception& ex) {
      std::cerr << "墨维AI剪辑: server ended with an error: " << ex.what() << std::endl;
    }
    runtime->stop();
    runtime->join();
  } catch (const std::exception& ex) {
    std::cerr << "墨维AI剪辑: server thread failed: " << ex.what() << std::endl;
  } catch (...) {
    std::cerr << "墨维AI剪辑: server thread failed" << std::endl;
  }
}

}  // namespace zentu::shell
