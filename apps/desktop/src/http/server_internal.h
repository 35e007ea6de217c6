#pragma once
// The server with a state built by the caller (tests shorten the bridge time-out unit).
#include <chrono>
#include <cstddef>
#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "http/app_state.h"

namespace zentu::http {

// Limits of the server; tests shorten them.
struct ServerLimits {
  std::chrono::milliseconds header_timeout{30000};  // idle wait for a request plus its header
  std::chrono::milliseconds body_timeout{120000};   // the whole body
  std::chrono::milliseconds write_timeout{60000};   // each answer
  std::size_t max_connections = 1024;
  // A connection's time to a whole request header (from its connection or its request's first
  // byte) before, at the cap, it may be closed for a waiting client.
  std::chrono::milliseconds header_grace{1000};
  unsigned loops = 0;  // event-loop threads; 0 for one per core
};

boost::asio::awaitable<void> serve_http(AppState state, std::uint16_t port, ServerLimits limits = {});

}  // namespace zentu::http
