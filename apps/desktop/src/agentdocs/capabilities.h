#pragma once
// The capabilities document: the desktop side's fixed self-description for AI agents.
#include <cstdint>

#include <nlohmann/json.hpp>

namespace zentu::agentdocs {

// The ports the two servers actually listen on.
struct ServicePorts {
  std::uint16_t http = 4891;
  std::uint16_t mcp = 4890;
};

// The ports the servers take from ZENTU_HTTP_PORT / ZENTU_MCP_PORT (defaults when unset or not a
// port), for a caller that does not know the bound port of the other server.
ServicePorts configured_ports();

// The servers record the port they bound (port 0 in the environment binds a free one); the
// document then names the bound ports. Thread-safe.
void record_bound_http_port(std::uint16_t port);
void record_bound_mcp_port(std::uint16_t port);
// The recorded ports, each falling back to configured_ports() until its server has bound.
ServicePorts ports_in_use();

// The document, built anew on every call (members sorted by name at every depth).
nlohmann::json capabilities_payload(ServicePorts ports);

}  // namespace zentu::agentdocs
