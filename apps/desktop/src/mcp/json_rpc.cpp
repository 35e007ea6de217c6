// Answering the five methods, writing replies, and a text frame's way from its text to its reply.
#include "mcp/json_rpc.h"

#include "common/blocking_pool.h"
#include "common/json_weight.h"
#include "mcp/catalogue.h"
#include "mcp/message_bounds.h"
#include "mcp/tools.h"

namespace zentu::mcp {

using nlohmann::json;

namespace {

std::string dump_strict(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::strict); }

std::string quote(const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string parse_error_reply(const std::string& error) {
  return "{\"error\":{\"code\":-32700,\"message\":" + quote("Parse error: " + error) +
         "},\"id\":null,\"jsonrpc\":\"2.0\"}";
}

namespace {

json initialize_result() {
  return json{{"capabilities", {{"tools", {{"listChanged", false}}}}},
              {"protocolVersion", "2024-11-05"},
              {"serverInfo", {{"name", "zentu"}, {"version", "0.2.0"}}}};
}

}  // namespace

boost::asio::awaitable<McpResponse> handle_mcp_request(McpState state, McpRequest request) {
  McpResponse response;
  response.id = request.id ? *request.id : json(nullptr);
  const std::string& method = request.method;
  if (method == "initialize") {
    response.result = initialize_result();
  } else if (method == "notifications/initialized") {
    response.result = nullptr;
  } else if (method == "tools/list") {
    response.result = json{{"tools", tool_definitions()}};
  } else if (method == "tools/call") {
    // Moved, not copied: the arguments may be the largest part of a message of megabytes.
    json params = request.params ? std::move(*request.params) : json::object();
    std::string name;
    json arguments = json::object();
    if (params.is_object()) {
      if (auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
      if (auto it = params.find("arguments"); it != params.end()) arguments = std::move(*it);
    }
    // A call that names a progress token hears from the server while it runs (MCP's `_meta`).
    std::shared_ptr<void> progress;
    if (state.progress && params.is_object()) {
      auto meta = params.find("_meta");
      if (meta != params.end() && meta->is_object()) {
        auto token = meta->find("progressToken");
        if (token != meta->end() && (token->is_string() || token->is_number_integer())) progress = state.progress(*token);
      }
    }
    try {
      response.result = co_await execute_tool(state, name, std::move(arguments));
    } catch (const std::exception& e) {
      // A tool text that cannot be written (a page answer that is not UTF-8): an internal error
      // that still names the request, never an empty frame.
      response.result = nullptr;
      response.error = McpError{-32603, std::string("Internal error: ") + e.what()};
    }
  } else if (method == "ping") {
    response.result = json::object();
  } else {
    response.error = McpError{-32601, "Method not found: " + method};
  }
  co_return response;
}

std::string write_response(const McpResponse& response, bool strict) {
  // Read from valid JSON text: always writable.
  return write_response_with_id(response, dump_strict(response.id), strict);
}

std::string write_response_with_id(const McpResponse& response, const std::string& id, bool strict) {
  auto error_text = [](const McpError& e) {
    return "{\"code\":" + std::to_string(e.code) + ",\"message\":" + quote(e.message) + "}";
  };
  try {
    std::string out = "{\"jsonrpc\":\"2.0\",\"id\":" + id;
    if (strict) {
      if (response.error) out += ",\"error\":" + error_text(*response.error);
      else out += ",\"result\":" + dump_strict(response.result);
    } else {
      out += ",\"result\":" + (response.error ? std::string("null") : dump_strict(response.result));
      out += ",\"error\":" + (response.error ? error_text(*response.error) : std::string("null"));
    }
    return out + "}";
  } catch (const std::exception& e) {
    McpError internal{-32603, std::string("Internal error: the reply could not be written as JSON (") +
                                  e.what() + ")"};
    if (strict) return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"error\":" + error_text(internal) + "}";
    return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":null,\"error\":" + error_text(internal) + "}";
  }
}

namespace {

// handle_mcp_request, whose failures outside a tool call's own guard (a progress ticker that could
// not start, a catalogue that could not be built) still answer the request: -32603 with its id.
boost::asio::awaitable<McpResponse> answer_request(McpState state, McpRequest request) {
  McpResponse failed;
  failed.id = request.id ? *request.id : json(nullptr);
  failed.result = nullptr;
  try {
    co_return co_await handle_mcp_request(std::move(state), std::move(request));
  } catch (const std::exception& e) {
    failed.error = McpError{-32603, std::string("Internal error: ") + e.what()};
  } catch (...) {
    failed.error = McpError{-32603, "Internal error"};
  }
  co_return failed;
}

}  // namespace

namespace {

// A frame's text read as a request (with its id's text under the `mcp` subprotocol, absent for a
// notification), or the reply that refuses it.
struct FrameRead {
  std::optional<McpRequest> request;
  std::optional<std::string> id_text;
  FrameReply refusal;
};

FrameRead read_frame(std::string_view text, bool strict) {
  FrameRead out;
  // A text this short cannot hold more values than a message may; a longer one is walked first,
  // which takes a fraction of the time its reading would and builds nothing.
  std::optional<MessageScan> scan;
  if (text.size() >= kParseOnLoopBytes) {
    scan = scan_message(text);
    if (scan->values > kMaxMessageValues) {
      out.refusal = FrameReply{too_many_values_reply(*scan, strict), false};
      return out;
    }
  }
  if (strict) {
    StrictRead read = read_strict_request(text, scan ? &*scan : nullptr);
    if (!read.request) {
      out.refusal = FrameReply{std::move(read.reply), read.is_parse_error};
      return out;
    }
    out.request = std::move(read.request);
    out.id_text = std::move(read.id_text);
    return out;
  }
  auto request = read_mcp_request(text);
  if (request) out.request = std::move(*request);
  else if (request.error().too_many_values) out.refusal = FrameReply{too_many_values_reply(text, false), false};
  else out.refusal = FrameReply{parse_error_reply(request.error().text), true};
  return out;
}

}  // namespace

boost::asio::awaitable<std::optional<FrameReply>> answer_text_frame(McpState state, std::string text, bool strict) {
  // A text this long takes milliseconds to read, and up to the bounds' worth at the most: read it
  // on the blocking pool, so that the connections sharing this loop (and this connection's next
  // requests) are answered meanwhile.
  // Read, its bytes are not kept while the request is answered (a long text is freed where it was
  // read: freeing megabytes takes the allocator a while).
  FrameRead read = co_await on_blocking_pool_when(text.size() >= kParseOnLoopBytes, [&text, strict] {
    FrameRead out = read_frame(text, strict);
    std::string().swap(text);
    return out;
  });
  if (!read.request) co_return std::move(read.refusal);
  McpResponse response = co_await answer_request(std::move(state), std::move(*read.request));
  // A long reply (a tool's text of tens of kilobytes, or thousands of values) is written, and its
  // response dropped, on the blocking pool, as a long text is read.
  co_return co_await on_blocking_pool_when(is_heavy_to_write(response.result),
                                           [&]() -> std::optional<FrameReply> {
    const McpResponse answered = std::move(response);
    if (!strict) return FrameReply{write_response(answered, false), false};
    if (!read.id_text) return std::nullopt;  // a notification
    return FrameReply{write_response_with_id(answered, *read.id_text, true), false};
  });
}

}  // namespace zentu::mcp
