#pragma once
// The agent HTTP API on the loopback address. Kept free of Beast: main.cpp includes it.
#include <boost/asio/awaitable.hpp>

#include "bridge/bridge_queue.h"
#include "common/app_handle.h"
#include "media/media_roots.h"

namespace zentu::http {

// Reads ZENTU_HTTP_PORT (default 4891), binds 127.0.0.1, prints the start line, emits
// `zentu-http-ready` {port} and serves until the process ends. Completes only when binding
// fails or serving ends with an error. Each connection runs as its own task on the executor
// this coroutine runs on.
boost::asio::awaitable<void> start_http_server(AppHandlePtr app_handle,
                                               bridge::SharedBridgeQueue bridge_queue,
                                               media::MediaRootsPtr media_roots);

}  // namespace zentu::http
