#pragma once
// Holds threads of the blocking pool, so that a test decides when the work queued there runs: each
// holder is a task of the pool that keeps its thread until let go. The pool runs its tasks in the
// order they were queued, so a holder queued behind some work is the next thing its thread runs.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <boost/asio/post.hpp>

#include "common/blocking_pool.h"

namespace zentu::testing_support {

class PoolHold {
public:
  PoolHold() = default;
  PoolHold(const PoolHold&) = delete;
  PoolHold& operator=(const PoolHold&) = delete;
  ~PoolHold() { release_all(); }

  // Queues `n` more holders.
  void queue(int n = 1) {
    for (int i = 0; i < n; ++i) {
      boost::asio::post(blocking_pool(), [state = state_] {
        std::unique_lock lock(state->mutex);
        ++state->running;
        state->changed.notify_all();
        state->changed.wait(lock, [&] { return state->all_go || state->permits > 0; });
        if (!state->all_go) --state->permits;
        --state->running;
        ++state->finished;
        state->changed.notify_all();
      });
    }
  }
  // Waits (a minute at most) until `n` holders have started in all.
  bool wait_started(int n) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::minutes(1),
                                    [&] { return state_->running + state_->finished >= n; });
  }
  // Lets one running holder go and waits until it has.
  void release_one() {
    std::unique_lock lock(state_->mutex);
    const int finished = state_->finished;
    ++state_->permits;
    state_->changed.notify_all();
    state_->changed.wait_for(lock, std::chrono::minutes(1), [&] { return state_->finished > finished; });
  }
  void release_all() {
    std::lock_guard lock(state_->mutex);
    state_->all_go = true;
    state_->changed.notify_all();
  }

private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int finished = 0;
    int permits = 0;
    bool all_go = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace zentu::testing_support
