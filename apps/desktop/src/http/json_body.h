#pragma once
// The rules by which a JSON request body is taken, shared by every route with a JSON body.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_limits.h"  // kParseOnLoopBytes
#include "http/message.h"

namespace zentu::http {

// Nesting deeper than this is refused as a syntax error.
inline constexpr int kMaxJsonDepth = 128;

struct ParsedBody {
  nlohmann::json value;
  // Members of the top-level object that appeared more than once (the value keeps the last).
  std::vector<std::string> repeated_top_level_keys;
};

// True for application/json and any application/...+json type, with or without parameters.
bool is_json_content_type(std::string_view content_type);

// Exactly one JSON text, nothing but white space after it, nesting at most kMaxJsonDepth.
// On failure: the reader's message (what failed, with line and column).
std::expected<ParsedBody, std::string> parse_json_text(std::string_view text);

// The framework's checks 1 to 3 in order (content type, size, syntax). A failed check yields
// the plain-text answer.
std::expected<ParsedBody, Response> take_json_body(const Request& request);

// The answer to a body that does not fit the record a route decodes (check 4).
Response deserialize_error(std::string_view detail);

}  // namespace zentu::http
