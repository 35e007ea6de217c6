#pragma once
// Who may talk to the loopback servers. Agents and command-line clients send no Origin and are
// always served; a browser page is served only when its origin is in ZENTU_ALLOWED_ORIGINS
// (comma-separated, empty by default). Host must name the loopback address or localhost with
// the server's own port, so a rebinding DNS name cannot reach the servers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zentu {

// The admitted web origins, read from ZENTU_ALLOWED_ORIGINS at each call.
std::vector<std::string> admitted_origins();

bool is_origin_admitted(std::string_view origin, const std::vector<std::string>& admitted);

// True for "127.0.0.1:{port}", "localhost:{port}", "[::1]:{port}" (and the same names without
// a port when port is 80). Case-insensitive host names.
bool is_loopback_host(std::string_view host_header, std::uint16_t port);

}  // namespace zentu
