#pragma once
// Reports a slow start on stderr: until the start reaches its event loop, every `period` it names
// the step it is in, so that a start held up (by the previous run's storage, the display, the GL
// driver) never sits silent.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zentu::shell {

class StartWatch {
public:
  // `report` gets each line (without its line break); by default it goes to stderr.
  explicit StartWatch(std::chrono::milliseconds period = std::chrono::seconds(10),
                      std::function<void(const std::string&)> report = {});
  ~StartWatch();  // as done()
  StartWatch(const StartWatch&) = delete;
  StartWatch& operator=(const StartWatch&) = delete;

  // The step the start is in from now on.
  void step(std::string name);
  // The start is through: no more reports.
  void done();

private:
  void run(std::chrono::milliseconds period);

  std::function<void(const std::string&)> report_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string step_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace zentu::shell
