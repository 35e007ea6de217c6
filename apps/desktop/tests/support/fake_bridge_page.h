#pragma once
// A page side for tests on the real bridge queue.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge_queue.h"

namespace zentu::testing_support {

// A page side: polls the queue the way the injected engine does, answers each call and records it.
class FakePage {
public:
  using Answer = std::function<nlohmann::json(const bridge::BridgeCallPayload&)>;

  FakePage(bridge::SharedBridgeQueue queue, Answer answer, std::uint64_t limit = 8)
      : queue_(std::move(queue)), answer_(std::move(answer)), limit_(limit), thread_([this] { run(); }) {}
  ~FakePage() {
    stop_ = true;
    thread_.join();
  }
  FakePage(const FakePage&) = delete;
  FakePage& operator=(const FakePage&) = delete;

  // The calls answered so far, in the order taken.
  std::vector<bridge::BridgeCallPayload> taken() const {
    std::lock_guard lock(mutex_);
    return taken_;
  }
  bridge::BridgeCallPayload last() const {
    std::lock_guard lock(mutex_);
    if (taken_.empty()) throw std::runtime_error("the page took no call");
    return taken_.back();
  }

private:
  void run() {
    while (!stop_) {
      // Through the queue's locked steps, as the page commands go.
      std::vector<bridge::BridgeCallPayload> batch = queue_->take(limit_);
      // One after another, in the order taken, each result posted with its own lock.
      for (const auto& payload : batch) {
        nlohmann::json result = answer_(payload);
        {
          std::lock_guard lock(mutex_);
          taken_.push_back(payload);
        }
        queue_->resolve(payload.call_id, std::move(result));
      }
      if (batch.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  bridge::SharedBridgeQueue queue_;
  Answer answer_;
  std::uint64_t limit_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<bridge::BridgeCallPayload> taken_;
  std::thread thread_;  // last: starts once everything above is in place
};

}  // namespace zentu::testing_support
