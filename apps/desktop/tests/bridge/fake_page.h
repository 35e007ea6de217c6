#pragma once
// A page side for tests: polls the queue the way the injected engine does and answers each call.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "bridge/bridge_queue.h"

namespace zentu::bridge::testing {

class FakePage {
public:
  using Answer = std::function<nlohmann::json(const BridgeCallPayload&)>;

  FakePage(SharedBridgeQueue queue, Answer answer, std::uint64_t limit = 8)
      : queue_(std::move(queue)), answer_(std::move(answer)), limit_(limit), thread_([this] { run(); }) {}
  ~FakePage() {
    stop_ = true;
    thread_.join();
  }

private:
  void run() {
    while (!stop_) {
      std::vector<BridgeCallPayload> batch;
      {
        std::lock_guard lock(queue_->mutex);
        batch = queue_->manager.take_pending_calls(limit_);
      }
      // One after another, in the order taken, each result posted with its own lock.
      for (const auto& payload : batch) {
        nlohmann::json result = answer_(payload);
        std::lock_guard lock(queue_->mutex);
        queue_->manager.resolve_call(payload.call_id, std::move(result));
      }
      if (batch.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  SharedBridgeQueue queue_;
  Answer answer_;
  std::uint64_t limit_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zentu::bridge::testing
