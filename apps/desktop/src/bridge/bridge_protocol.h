#pragma once
// The bridge methods as one table (bridge_methods.json, embedded at build time): each method's
// name, how the engine calls it, how long native callers wait for it and the engine's own limits.
// The MCP waits, the HTTP routes' seconds, the capabilities lists and the engine's dispatch all
// read this table; the page's TypeScript union of method names is generated from the same file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentu::bridge {

struct BridgeMethod {
  std::string name;
  std::string args;    // "none", "object", "path" or "seconds"
  std::string answer;  // "result", "ok" or "engine"
  std::uint64_t native_wait_seconds = 30;
  std::optional<std::uint64_t> route_wait_seconds;  // absent: no HTTP route of its own
  std::uint64_t ready_ms = 12000;
  std::uint64_t call_ms = 30000;
};

// The table's JSON text, exactly as in the source tree.
std::string_view bridge_methods_json();

// Every method, in the order of the capabilities answer. Parsed once; throws std::logic_error at
// first use if the table is malformed (a build-time mistake the unit tests catch).
const std::vector<BridgeMethod>& bridge_methods();
const BridgeMethod* find_bridge_method(std::string_view name);
// The method names in table order.
std::vector<std::string> bridge_method_names();

// The wait of an MCP tool or workflow for the method (the table's default for unknown names).
std::uint64_t bridge_native_wait_seconds(std::string_view method);
// The wait of the HTTP route that forwards the method; throws std::logic_error when the table
// gives the method no route wait (a route wired to the wrong method).
std::uint64_t bridge_route_wait_seconds(std::string_view method);

}  // namespace zentu::bridge
