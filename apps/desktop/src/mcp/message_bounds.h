#pragma once
// The bounds on what one MCP message may cost to read, and the reply that refuses a message with
// more values than that. A long message is first walked once, building nothing, for the number of
// values it holds (and its id, for the refusal); both readers (json_rpc.cpp, json_rpc_strict.cpp)
// also count values while they parse and stop at the bound, for a text the walk miscounts.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_limits.h"

namespace zentu::mcp {

inline constexpr std::size_t kMaxMessageValues = kMaxJsonValues;
inline constexpr std::size_t kMaxMessageNesting = kMaxMcpMessageNesting;

// A walk over a message's text that builds nothing. Exact for well-formed JSON; on other text it
// reads what it can and never past the end.
struct MessageScan {
  // The text of the top-level object's last "id" member (or of a top-level array's first element):
  // absent when there is none, empty when it is an object or an array.
  std::optional<std::string_view> id;
  std::size_t values = 0;
};
MessageScan scan_message(std::string_view text);

// A request id's text when it is a string or an integer (any length), the forms a strict reply
// names; nullopt otherwise.
std::optional<std::string> strict_id_text(std::string_view id);

// The reply to a message with more than kMaxMessageValues values: -32600, "Invalid Request: the
// message holds {n} JSON values, more than the {bound} one message may hold", with the request's id
// when the text names one (null otherwise), in the form of the connection (`strict`: no `result`).
std::string too_many_values_reply(const MessageScan& scan, bool strict);
// The same for a text a reader stopped reading at the bound.
std::string too_many_values_reply(std::string_view text, bool strict);

}  // namespace zentu::mcp
