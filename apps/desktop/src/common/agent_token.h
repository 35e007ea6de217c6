#pragma once
// The agent token that the HTTP API, the MCP server and the workflows pass to the page.
#include <nlohmann/json.hpp>

namespace zentu {

// ZENTU_AI_AGENT_TOKEN, read at every call: the value exactly as set (not trimmed) as a JSON
// string, or null when unset, not valid UTF-8, empty or Unicode white space only.
nlohmann::json zentu_ai_agent_token_json();

}  // namespace zentu
