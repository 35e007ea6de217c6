// wrk runs and the in-process server shared by the HTTP benchmarks.
#include "wrk_driver.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "bridge/bridge_queue.h"
#include "http/server_internal.h"

namespace zentu::bench {

namespace {

using nlohmann::json;

// Stands in for the app and catches the port: the server announces it through emit, and the
// ServedApi constructor waits on the promise's future.
class ReadyHandle : public AppHandle {
public:
  bool emit(const std::string& event, const json& payload) override {
    // exchange returns the previous value, so only the first announcement sets the promise;
    // setting it a second time would throw.
    if (event == "zentu-http-ready" && !announced.exchange(true)) port.set_value(payload.at("port").get<std::uint16_t>());
    return true;
  }
  std::filesystem::path resource_dir() const override { return {}; }
  std::string version() const override { return "0.2.0"; }
  std::atomic<bool> announced{false};
  std::promise<std::uint16_t> port;
};

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // An empty result matches neither pattern in run_wrk, so a failed start ends up as 0 requests/s.
  if (!pipe) return out;
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), buf.size(), pipe)) out += buf.data();
  pclose(pipe);
  return out;
}

// "1.23ms" / "850.00us" / "1.02s" in milliseconds.
double to_ms(const std::string& value, const std::string& unit) {
  const double v = std::stod(value);
  // "850.00" with "us" gives 0.85 and "1.02" with "s" gives 1020; "ms" falls through unchanged.
  if (unit == "us") return v / 1000;
  if (unit == "s") return v * 1000;
  return v;
}

}  // namespace

bool have_programs(std::initializer_list<const char*> programs) {
  for (const char* p : programs) {
    // Absolute paths are checked on disk, bare names by the shell's PATH lookup.
    const bool found = p[0] == '/' ? std::filesystem::exists(p)
                                   : std::system(("command -v " + std::string(p) + " >/dev/null 2>&1").c_str()) == 0;
    if (!found) return false;
  }
  return true;
}

WrkRun run_wrk(const std::string& url, int connections, int seconds, const std::string& script) {
  // wrk refuses to run with fewer connections than threads: 1 connection gets 1 thread, 64 get 4.
  const int threads = connections < 4 ? connections : 4;
  const std::string out = run("wrk --latency -t" + std::to_string(threads) + " -c" + std::to_string(connections) +
                              " -d" + std::to_string(seconds) + "s " + (script.empty() ? "" : "-s " + script + " ") +
                              url + " 2>&1");
  WrkRun result;
  std::smatch m;
  if (std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) result.requests_per_second = std::stod(m[1]);
  // The 99% line is in the output because of --latency; its unit varies with the size of the
  // value, hence the conversion.
  if (std::regex_search(out, m, std::regex(R"(99%\s+([0-9.]+)(us|ms|s))"))) result.p99_ms = to_ms(m[1], m[2]);
  if (result.requests_per_second == 0) std::fprintf(stderr, "wrk output:\n%s\n", out.c_str());
  return result;
}

// The accept loop runs on `io` (one thread); connections run on the listener's own loops.
struct ServedApi::Runtime {
  boost::asio::io_context io;
  std::thread thread;
};

ServedApi::ServedApi()
    : state_{std::make_shared<ReadyHandle>(), bridge::make_bridge_queue(), std::make_shared<media::MediaRoots>()},
      runtime_(std::make_unique<Runtime>()) {
  // Taken before the thread starts, since emit may fulfil the promise as soon as the loop runs.
  auto port = static_cast<ReadyHandle&>(*state_.app_handle).port.get_future();
  // Spawned before run(), which would return at once on a context without work.
  boost::asio::co_spawn(runtime_->io, http::serve_http(state_, 0), boost::asio::detached);
  runtime_->thread = std::thread([io = &runtime_->io] { io->run(); });
  // Blocks until the server has announced its port, so port() and url() are valid once
  // construction is done.
  port_ = port.get();
}

ServedApi::~ServedApi() {
  // The accept loop would keep run() going, so the context is stopped first; the join must come
  // before Runtime is destroyed, as the thread uses its io.
  runtime_->io.stop();
  runtime_->thread.join();
}

std::string ServedApi::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace zentu::bench
