/*
 * Turns a request's raw body into a parsed JSON value or a finished plain-text refusal.
 * take_json_body looks at the content type, then at how reading the body ended, and only then
 * passes the text to parse_json_text, whose error string becomes the detail of a 400. Repeated
 * top-level members are reported beside the value, not refused here. No state outlives a call, so
 * the router can run these checks on its loop or on the blocking pool.
 */
#include "http/json_body.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "common/json_text.h"
#include "common/text.h"

namespace zentu::http {

namespace {

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; agents get the rest.
std::string strip_exception_prefix(std::string message) {
  if (!message.empty() && message.front() == '[') {
    auto close = message.find("] ");
    if (close != std::string::npos) message.erase(0, close + 2);
  }
  return message;
}

// Thrown from the parser callback to abandon the parse at once; it is not an nlohmann exception,
// so it gets its own catch and message.
struct TooDeep {
  std::size_t position;
};

}  // namespace

bool is_json_content_type(std::string_view content_type) {
  auto semi = content_type.find(';');
  std::string mime = ascii_lower(trim_ows(content_type.substr(0, semi)));
  auto slash = mime.find('/');
  if (slash == std::string::npos) return false;
  std::string_view type = std::string_view(mime).substr(0, slash);
  std::string_view subtype = std::string_view(mime).substr(slash + 1);
  if (type != "application" || subtype.empty()) return false;
  if (subtype == "json") return true;
  // More than 5 characters means something must precede the suffix: `ld+json` passes, a bare
  // `+json` does not.
  return subtype.size() > 5 && subtype.ends_with("+json");
}

std::expected<ParsedBody, std::string> parse_json_text(std::string_view text) {
  // nlohmann's lexer takes a NUL byte as the end of input, so without this check whatever follows
  // it would be silently ignored.
  if (auto nul = find_nul_byte(text))
    return std::unexpected("parse error at line " + std::to_string(nul->line) + ", column " +
                           std::to_string(nul->column) + ": syntax error - unexpected NUL byte (U+0000)");
  ParsedBody out;
  // Keys of the top-level object seen so far; only its members are checked for repeats.
  std::set<std::string> top_keys;
  auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    // The outermost container starts at depth 0, so 128 levels (depths 0 to 127) pass and the
    // 129th is refused before its contents are read.
    if ((event == E::object_start || event == E::array_start) && depth >= kMaxJsonDepth)
      throw TooDeep{0};
    if (event == E::key && depth == 1) {
      const auto& key = parsed.get_ref<const std::string&>();
      // A key that appears three times fails the insert twice; the search keeps it listed once.
      if (!top_keys.insert(key).second &&
          std::find(out.repeated_top_level_keys.begin(), out.repeated_top_level_keys.end(), key) ==
              out.repeated_top_level_keys.end())
        out.repeated_top_level_keys.push_back(key);
    }
    return true;
  };
  try {
    out.value = nlohmann::json::parse(text.begin(), text.end(), callback, true, false);
  } catch (const TooDeep&) {
    return std::unexpected(std::string("recursion limit exceeded: nesting deeper than ") +
                           std::to_string(kMaxJsonDepth) + " levels");
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(strip_exception_prefix(e.what()));
  }
  return out;
}

std::expected<ParsedBody, Response> take_json_body(const Request& request) {
  auto content_type = request.header("content-type");
  if (!content_type || !is_json_content_type(*content_type))
    return std::unexpected(
        Response::text(415, "Expected request with `Content-Type: application/json`"));
  // A too large body arrives empty, so without this check it would be answered as a syntax error.
  if (request.body_state == BodyState::too_large)
    return std::unexpected(
        Response::text(413, "Failed to buffer the request body: length limit exceeded"));
  if (request.body_state == BodyState::read_error)
    return std::unexpected(
        Response::text(400, "Failed to buffer the request body: " + request.body_error));
  auto parsed = parse_json_text(request.body);
  if (!parsed)
    return std::unexpected(
        Response::text(400, "Failed to parse the request body as JSON: " + parsed.error()));
  return std::move(*parsed);
}

Response deserialize_error(std::string_view detail) {
  return Response::text(422, "Failed to deserialize the JSON body into the target type: " +
                                 std::string(detail));
}

}  // namespace zentu::http
