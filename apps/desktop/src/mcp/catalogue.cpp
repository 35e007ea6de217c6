/*
 * Views the embedded bytes as text by their stated size, needing no terminating NUL, and parses
 * that view into JSON, throwing on malformed text.
 */
#include "mcp/catalogue.h"

namespace zentu::mcp {

namespace embedded {
extern const unsigned char catalogue_json[];
extern const std::size_t catalogue_json_size;
}  // namespace embedded

std::string_view catalogue_text() {
  return {reinterpret_cast<const char*>(embedded::catalogue_json), embedded::catalogue_json_size};
}

nlohmann::json tool_definitions() { return nlohmann::json::parse(catalogue_text()); }

}  // namespace zentu::mcp
