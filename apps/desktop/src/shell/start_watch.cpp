// The slow-start report: one thread that wakes every period until the start is through.
#include "shell/start_watch.h"

#include <cstdio>

namespace zentu::shell {

StartWatch::StartWatch(std::chrono::milliseconds period, std::function<void(const std::string&)> report)
    : report_(report ? std::move(report) : [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }) {
  // Started in the body, once every member the thread uses has been constructed.
  thread_ = std::thread([this, period] { run(period); });
}

StartWatch::~StartWatch() { done(); }

void StartWatch::step(std::string name) {
  std::lock_guard lock(mutex_);
  step_ = std::move(name);
}

void StartWatch::done() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  // The lock is released by now, as run() needs the mutex to wake and return. The joinable check
  // lets the destructor follow an earlier done().
  if (thread_.joinable()) thread_.join();
}

void StartWatch::run(std::chrono::milliseconds period) {
  const auto started = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  // Deadlines count from the start, so they don't drift: 10 s, 20 s, 30 s by default.
  for (auto next = started + period;; next += period) {
    if (wake_.wait_until(lock, next, [this] { return done_; })) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    // Runs with the mutex held, so report_ must not call step() or done().
    report_("墨维AI剪辑: still starting after " + std::to_string(seconds.count()) + " s: " + step_);
  }
}

}  // namespace zentu::shell
