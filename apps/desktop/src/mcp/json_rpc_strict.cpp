// Strict JSON-RPC 2.0 for clients that chose the `mcp` subprotocol: a frame that is JSON but not a
// request gets -32600 with its id, requests must say "jsonrpc":"2.0", and ids (strings or integers)
// come back exactly as their text was sent, beyond 64 bits too.
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_text.h"
#include "mcp/json_rpc.h"

namespace zentu::mcp {

using nlohmann::json;

namespace {

constexpr std::size_t kMaxNesting = 128;  // as the lenient reader: this many levels are refused

struct Scan {
  std::size_t depth = 0;                 // deepest nesting seen
  std::optional<std::string_view> id;    // raw text of the top-level "id" member (the last one)
  bool top_object = false;
};

// Walks text that is already known to be well-formed JSON: how deep it nests, and the raw text of
// the top-level object's "id" member.
Scan scan(std::string_view t) {
  Scan s;
  std::size_t depth = 0, i = 0;
  std::optional<std::string_view> last_key;
  bool expect_value = false;
  auto skip_ws = [&] {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  };
  skip_ws();
  s.top_object = i < t.size() && t[i] == '{';
  while (i < t.size()) {
    const char c = t[i];
    if (c == '"') {
      const std::size_t start = i++;
      while (i < t.size() && t[i] != '"') i += t[i] == '\\' ? 2 : 1;
      ++i;
      const std::string_view token = t.substr(start, i - start);
      if (depth == 1 && !expect_value) last_key = token;
      else if (depth == 1 && expect_value && last_key == "\"id\"") s.id = token;
      expect_value = false;
      continue;
    }
    if (c == '{' || c == '[') {
      if (depth == 1 && expect_value && last_key == "\"id\"") s.id = std::string_view{};  // not a scalar
      ++depth;
      if (depth > s.depth) s.depth = depth;
      expect_value = false;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ':' && depth == 1) {
      expect_value = true;
    } else if (c == ',') {
      expect_value = false;
    } else if (depth == 1 && expect_value && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      const std::size_t start = i;
      while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ' ' && t[i] != '\t' && t[i] != '\n' &&
             t[i] != '\r')
        ++i;
      if (last_key == "\"id\"") s.id = t.substr(start, i - start);
      expect_value = false;
      continue;
    }
    ++i;
  }
  return s;
}

bool is_integer_text(std::string_view v) {
  if (!v.empty() && v.front() == '-') v.remove_prefix(1);
  if (v.empty()) return false;
  for (char c : v)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string error_reply(const std::string& id_text, int code, const std::string& message) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + id_text + ",\"error\":{\"code\":" + std::to_string(code) +
         ",\"message\":" + json(message).dump(-1, ' ', false, json::error_handler_t::replace) + "}}";
}

}  // namespace

StrictRead read_strict_request(std::string_view text) {
  StrictRead out;
  // A NUL would end the reading early, leaving the rest (another request, say) unread.
  json doc = find_nul_byte(text) ? json(json::value_t::discarded) : json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) {
    // The lenient reader names the place of the syntax error.
    auto lenient = read_mcp_request(text);
    out.reply = parse_error_reply(lenient ? std::string("invalid JSON") : lenient.error());
    out.is_parse_error = true;
    return out;
  }
  const Scan s = scan(text);
  if (s.depth >= kMaxNesting) {
    out.reply = parse_error_reply("recursion limit exceeded");
    out.is_parse_error = true;
    return out;
  }
  // The id as it will come back: a string as written, an integer as its digits; anything else
  // cannot be named, so an invalid request then answers to null.
  std::optional<std::string> id_text;
  if (doc.is_object()) {
    if (auto it = doc.find("id"); it != doc.end() && s.id) {
      if (it->is_string() || (it->is_number() && is_integer_text(*s.id))) id_text = std::string(*s.id);
    }
  }
  auto invalid = [&](const std::string& why) {
    out.reply = error_reply(id_text.value_or("null"), -32600, "Invalid Request: " + why);
    return out;
  };
  if (!doc.is_object()) return invalid("a request is a JSON object");
  if (auto it = doc.find("jsonrpc"); it == doc.end() || *it != "2.0") return invalid("\"jsonrpc\" must be \"2.0\"");
  auto method = doc.find("method");
  if (method == doc.end() || !method->is_string()) return invalid("\"method\" must be a string");
  if (auto it = doc.find("id"); it != doc.end() && !id_text) return invalid("\"id\" must be a string or an integer");
  auto params = doc.find("params");
  if (params != doc.end() && !params->is_object() && !params->is_array() && !params->is_null())
    return invalid("\"params\" must be an object or an array");

  McpRequest request;
  request.method = method->get<std::string>();
  if (id_text) request.id = doc["id"];
  if (params != doc.end() && !params->is_null()) request.params = std::move(*params);
  out.request = std::move(request);
  out.id_text = std::move(id_text);
  return out;
}

}  // namespace zentu::mcp
