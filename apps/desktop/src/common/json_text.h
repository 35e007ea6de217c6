#pragma once
// How request decoders name a JSON value they did not expect, as in
// "invalid type: integer `5`, expected a string".
#include <string>

#include <nlohmann/json.hpp>

namespace zentu {

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence" or "map".
std::string json_kind_text(const nlohmann::json& value);

}  // namespace zentu
