#pragma once
// The JSON-RPC side of the MCP server: reading a request from a text frame, answering the five
// methods, writing replies. No networking here.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "mcp/mcp_state.h"

namespace zentu::mcp {

struct McpRequest {
  std::optional<nlohmann::json> id;      // a JSON null counts as absent
  std::string method;
  std::optional<nlohmann::json> params;  // a JSON null counts as absent
};

struct McpError {
  std::int32_t code = 0;
  std::string message;
};

struct McpResponse {
  nlohmann::json id;      // null when the request had none
  nlohmann::json result;  // null for an error reply and for notifications/initialized
  std::optional<McpError> error;
};

// Why a frame's text was not read as a request.
struct ReadFailure {
  std::string text;  // the reader's description, ending "at line L column C"
  // The text holds more than kMaxMessageValues values (message_bounds.h): the reader stopped there.
  // Such a message is refused (too_many_values_reply), not answered as a parse error.
  bool too_many_values = false;
};

// Reads one frame's text: a JSON object (members by name; others skipped; a known member named
// twice is an error) or an array of exactly three elements (id, method, params). Nesting of 128
// levels is refused, and so is a text of more than kMaxMessageValues values.
std::expected<McpRequest, ReadFailure> read_mcp_request(std::string_view text);

// {"error":{"code":-32700,"message":"Parse error: {error}"},"id":null,"jsonrpc":"2.0"}
std::string parse_error_reply(const std::string& error);

// Answers one request; never fails.
boost::asio::awaitable<McpResponse> handle_mcp_request(McpState state, McpRequest request);

// The reply as compact JSON text. A reply that cannot be written (text that is not UTF-8 inside
// a page answer) becomes a -32603 error reply with the request's id. `strict` is the form for
// clients that chose the `mcp` subprotocol: a reply carries `result` or `error`, not both.
std::string write_response(const McpResponse& response, bool strict);

// The reply with the id written as the given JSON text (the id exactly as the client sent it).
std::string write_response_with_id(const McpResponse& response, const std::string& id_text, bool strict);

// A frame read under the `mcp` subprotocol (strict JSON-RPC 2.0): either a request (with the raw
// text of its id, absent for a notification) or the reply that refuses it (-32700 for text that
// is not JSON or nests 128 levels, -32600 with the request's id for JSON that is not a valid
// request or holds more than kMaxMessageValues values).
struct StrictRead {
  std::optional<McpRequest> request;
  std::optional<std::string> id_text;
  std::string reply;
  bool is_parse_error = false;
};
struct MessageScan;  // message_bounds.h
// `scanned`: the text's scan_message, when the caller has walked it already.
StrictRead read_strict_request(std::string_view text, const MessageScan* scanned = nullptr);

struct FrameReply {
  std::string text;
  bool is_parse_error = false;
};

// One text frame in, at most one reply out. Without `strict` every frame gets a reply; with it,
// notifications (no id) get none. A request whose answering fails gets -32603 with its id; one
// with more values than a message may hold gets -32600 with its id (message_bounds.h).
boost::asio::awaitable<std::optional<FrameReply>> answer_text_frame(McpState state,
                                                                    std::string text, bool strict);

}  // namespace zentu::mcp
