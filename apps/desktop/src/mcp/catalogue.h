#pragma once
#include <string_view>

#include <nlohmann/json.hpp>

namespace zentu::mcp {

// The 43 tool definitions in catalogue order, built afresh at each call. Every object's members
// come out in ascending byte order of their names.
nlohmann::json tool_definitions();

// The catalogue's source text, embedded at build time from catalogue.json.
std::string_view catalogue_text();

}  // namespace zentu::mcp
