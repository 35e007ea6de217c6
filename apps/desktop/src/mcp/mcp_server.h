#pragma once
// The MCP server: JSON-RPC 2.0 over WebSocket text frames at ws://127.0.0.1:{port}/mcp.
// Kept free of Beast so that the start-up code can include it cheaply.
#include <boost/asio/awaitable.hpp>

#include "bridge/bridge_queue.h"
#include "common/app_handle.h"
#include "media/media_roots.h"

namespace zentu::mcp {

// Reads ZENTU_MCP_PORT (default 4890) and ZENTU_ALLOWED_ORIGINS once, binds 127.0.0.1, writes
// the start-up line to standard error, emits `zentu-mcp-ready` {port} and serves WebSocket
// connections at /mcp until the process ends. Returns when binding or serving fails (after writing one line).
// Run it on an io_context of its own (the MCP server thread).
boost::asio::awaitable<void> start_mcp_server(zentu::AppHandlePtr app,
                                              zentu::bridge::SharedBridgeQueue bridge,
                                              zentu::media::MediaRootsPtr media_roots);

}  // namespace zentu::mcp
