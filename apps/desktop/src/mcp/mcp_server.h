#pragma once
// The MCP server: JSON-RPC 2.0 over WebSocket text frames at ws://127.0.0.1:{port}/mcp.
// Kept free of Beast so that the start-up code can include it cheaply.
#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "bridge/bridge_queue.h"
#include "common/app_handle.h"
#include "media/media_roots.h"

namespace zentu::mcp {

// The deadlines of open connections. A connection with no request in flight is pinged after half
// of `idle_timeout` without a frame and closed when the rest passes in silence; a tool call that
// came with a progress token gets a progress notification every `progress_interval`.
struct McpTimings {
  std::chrono::milliseconds idle_timeout{120000};
  std::chrono::milliseconds progress_interval{5000};
};
// For tests: later connections use these.
void set_mcp_timings(McpTimings timings);

// Reads ZENTU_MCP_PORT (default 4890) and ZENTU_ALLOWED_ORIGINS once, binds 127.0.0.1, writes
// the start-up line to standard error, emits `zentu-mcp-ready` {port} and serves WebSocket
// connections at /mcp until the process ends. Returns when binding or serving fails (after writing one line).
// Run it on an io_context of its own (the MCP server thread).
boost::asio::awaitable<void> start_mcp_server(zentu::AppHandlePtr app,
                                              zentu::bridge::SharedBridgeQueue bridge,
                                              zentu::media::MediaRootsPtr media_roots);

}  // namespace zentu::mcp
