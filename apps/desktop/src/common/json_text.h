#pragma once
// How request decoders name a JSON value they did not expect, as in
// "invalid type: integer `5`, expected a string", and where a text holds a NUL byte.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zentu {

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence" or "map".
std::string json_kind_text(const nlohmann::json& value);

// A place in a text: 1-based line and column (in bytes).
struct TextPlace {
  std::size_t line = 1;
  std::size_t column = 1;
};

// Where the first NUL byte of `text` stands, or nullopt when there is none. The JSON reader takes
// a NUL for the end of its input (`{"a":1}\0junk` reads as `{"a":1}`), so every reader of JSON
// from outside refuses a text that holds one before reading it: no JSON text holds a raw NUL.
std::optional<TextPlace> find_nul_byte(std::string_view text);

}  // namespace zentu
