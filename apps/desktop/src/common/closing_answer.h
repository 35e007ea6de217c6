#pragma once
// The answers the servers give a connection they close without serving it, the close that lets
// its client read them, and the look at what it sent that tells whether it may be closed: both
// servers speak HTTP/1.1 until a WebSocket upgrade, so one text serves the HTTP API and the MCP
// handshake alike.
#include <string_view>

namespace zentu::net {

// A connection closed because it kept a place without a whole request in time (silent since it
// connected, idle between requests, or a header still coming past the grace) while others wait:
// the server stopped waiting, and a request the client had in transit was not run; the client
// may send it again.
inline constexpr std::string_view kRequestTimeoutAnswer =
    "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

// A connection refused because the server has no descriptor to serve it with: nothing of it was
// run, and the client may try again in a second.
inline constexpr std::string_view kUnavailableAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: 1\r\nContent-Length: 0\r\n\r\n";

// Writes `answer` without waiting (a fresh or idle connection's send buffer holds it), ends the
// sending side, and reads off what the client has sent, so that the close that follows is an
// orderly one rather than a reset. Does not close `fd`; the caller does, at once.
void answer_before_close(int fd, std::string_view answer);

// Whether the client has sent bytes not read yet from `fd`, or the kernel cannot say (taken as
// yes): a connection closed as quiet must have none.
bool has_unread(int fd);

}  // namespace zentu::net
