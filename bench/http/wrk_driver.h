#pragma once
// What the HTTP benchmarks share: the real server started on a free port in this process, and wrk
// (Debian package `wrk`) run against a URL with its requests/s and p99 latency read back.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "http/app_state.h"

namespace zentu::bench {

// True when the named programs are all found on PATH (or at the given absolute paths).
bool have_programs(std::initializer_list<const char*> programs);

struct WrkRun {
  double requests_per_second = 0;  // 0 when wrk failed (its output went to stderr)
  double p99_ms = 0;
};

// wrk with min(connections, 4) threads for `seconds`, optionally with a Lua script.
WrkRun run_wrk(const std::string& url, int connections, int seconds, const std::string& script = "");

// The HTTP API served on 127.0.0.1 with a port chosen by the system, with its default event
// loops, until the object is destroyed.
class ServedApi {
public:
  ServedApi();
  ~ServedApi();
  ServedApi(const ServedApi&) = delete;
  ServedApi& operator=(const ServedApi&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;
  const http::AppState& state() const { return state_; }

private:
  struct Runtime;
  http::AppState state_;
  std::unique_ptr<Runtime> runtime_;
  std::uint16_t port_ = 0;
};

}  // namespace zentu::bench
