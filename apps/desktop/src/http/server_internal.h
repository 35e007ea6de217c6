#pragma once
// The server with a state built by the caller (tests shorten the bridge time-out unit).
#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "http/app_state.h"

namespace zentu::http {

boost::asio::awaitable<void> serve_http(AppState state, std::uint16_t port);

}  // namespace zentu::http
