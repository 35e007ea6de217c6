/*
 * Lets tests run bridge calls without a page: a worker thread takes calls off the shared queue,
 * records each one and resolves it with what the test's answer function returns. The queue's mutex
 * guards the manager and `mutex_` guards the record; the two are never held together.
 */
#pragma once
// A stand-in for the page's bridge engine: polls the queue and answers each call.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge_queue.h"

namespace zentu::mcp::test {

struct SeenCall {
  std::string method;
  nlohmann::json args;
  std::string caller;
};

class FakePage {
public:
  using Answer = std::function<nlohmann::json(const std::string& method, const nlohmann::json& args)>;

  FakePage(bridge::SharedBridgeQueue queue, Answer answer) : queue_(std::move(queue)), answer_(std::move(answer)) {
    thread_ = std::thread([this] { run(); });
  }
  // Joining waits for the batch in hand, up to eight calls, to be answered. The members the thread
  // uses therefore outlive it.
  ~FakePage() {
    stop_ = true;
    thread_.join();
  }

  std::vector<SeenCall> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // How many calls of `method` it has taken, without copying their arguments.
  std::size_t count(std::string_view method) {
    std::lock_guard lock(mutex_);
    return std::count_if(seen_.begin(), seen_.end(), [&](const SeenCall& c) { return c.method == method; });
  }

private:
  void run() {
    while (!stop_) {
      std::vector<bridge::BridgeCallPayload> calls;
      {
        std::lock_guard lock(queue_->mutex);
        calls = queue_->manager.take_pending_calls(8);
      }
      for (auto& call : calls) {
        {
          // Recorded before it is answered, so a test that has its reply already finds the call in
          // seen().
          std::lock_guard lock(mutex_);
          seen_.push_back({call.method, call.args, call.caller});
        }
        // Runs on the worker thread with no lock held, so a slow answer does not block the queue.
        // An exception thrown here would end the process.
        auto result = answer_(call.method, call.args);
        std::lock_guard lock(queue_->mutex);
        queue_->manager.resolve_call(call.call_id, std::move(result));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  bridge::SharedBridgeQueue queue_;
  Answer answer_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<SeenCall> seen_;
  std::thread thread_;
};

// Echoes the call: {"method": ..., "args": ...}.
inline nlohmann::json echo_answer(const std::string& method, const nlohmann::json& args) {
  return nlohmann::json{{"method", method}, {"args", args}};
}

}  // namespace zentu::mcp::test
