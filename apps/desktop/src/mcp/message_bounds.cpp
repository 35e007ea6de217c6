// The walk over a message's text that finds its id and counts its values, and the refusal of a
// message that holds too many.
#include "mcp/message_bounds.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "mcp/json_rpc.h"

namespace zentu::mcp {

using nlohmann::json;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where a bare token (number, true, false, null) ends.
bool ends_token(char c) {
  return is_blank(c) || c == ',' || c == ':' || c == '}' || c == ']' || c == '{' || c == '[' || c == '"';
}

bool is_integer_text(std::string_view v) {
  if (!v.empty() && v.front() == '-') v.remove_prefix(1);
  if (v.empty()) return false;
  return std::all_of(v.begin(), v.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

MessageScan scan_message(std::string_view t) {
  MessageScan s;
  // Every member name is a string followed by a colon: the values are the containers and scalars
  // less the colons.
  std::size_t containers = 0, scalars = 0, colons = 0;
  std::size_t depth = 0, i = 0;
  bool top_array = false;
  std::size_t element = 0;    // the top-level array's element being read
  bool after_colon = false;   // depth 1 of the top-level object: a member's value comes next
  bool id_member = false;     // the last member name at depth 1 was "id"
  const auto names_id = [&] { return depth == 1 && (top_array ? element == 0 : after_colon && id_member); };
  while (i < t.size()) {
    const char c = t[i];
    if (is_blank(c)) {
      ++i;
      continue;
    }
    if (c == '"') {
      const std::size_t start = i++;
      while (i < t.size() && t[i] != '"') i += t[i] == '\\' ? 2 : 1;
      i = std::min(i + 1, t.size());
      const std::string_view token = t.substr(start, i - start);
      ++scalars;
      if (names_id()) s.id = token;
      else if (depth == 1 && !top_array && !after_colon) id_member = token == "\"id\"";
      after_colon = false;
      continue;
    }
    if (c == '{' || c == '[') {
      if (names_id()) s.id = std::string_view{};
      if (depth == 0) top_array = c == '[';
      ++depth;
      ++containers;
      after_colon = false;
    } else if (c == '}' || c == ']') {
      if (depth > 0) --depth;
    } else if (c == ':') {
      ++colons;
      if (depth == 1) after_colon = true;
    } else if (c == ',') {
      if (depth == 1) {
        after_colon = false;
        ++element;
      }
    } else {
      const std::size_t start = i;
      while (i < t.size() && !ends_token(t[i])) ++i;
      ++scalars;
      if (names_id()) s.id = t.substr(start, i - start);
      after_colon = false;
      continue;
    }
    ++i;
  }
  s.values = containers + scalars > colons ? containers + scalars - colons : 0;
  return s;
}

std::optional<std::string> strict_id_text(std::string_view id) {
  if (is_integer_text(id)) return std::string(id);
  // A string as it was written, escapes and all, once it reads as one.
  if (!id.empty() && id.front() == '"' && json::parse(id, nullptr, false).is_string()) return std::string(id);
  return std::nullopt;
}

std::string too_many_values_reply(std::string_view text, bool strict) {
  return too_many_values_reply(scan_message(text), strict);
}

std::string too_many_values_reply(const MessageScan& scan, bool strict) {
  McpResponse refusal;
  refusal.result = nullptr;
  refusal.error = McpError{-32600, "Invalid Request: the message holds " +
                                       std::to_string(std::max(scan.values, kMaxMessageValues + 1)) +
                                       " JSON values, more than the " + std::to_string(kMaxMessageValues) +
                                       " one message may hold"};
  std::string id_text = "null";
  if (scan.id && !scan.id->empty()) {
    if (strict) {
      if (auto named = strict_id_text(*scan.id)) id_text = std::move(*named);
    } else if (json id = json::parse(*scan.id, nullptr, false); !id.is_discarded()) {
      id_text = id.dump(-1, ' ', false, json::error_handler_t::replace);
    }
  }
  return write_response_with_id(refusal, id_text, strict);
}

}  // namespace zentu::mcp
