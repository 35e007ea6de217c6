#include "mcp/json_rpc.h"

#include <iterator>
#include <vector>

#include "common/json_text.h"
#include "mcp/catalogue.h"
#include "mcp/tools.h"

namespace zentu::mcp {

using nlohmann::json;

namespace {

constexpr std::size_t kMaxNesting = 128;  // this many levels are refused; one less is read

// An iterator over the text that notes how far the JSON reader has read, so that errors found
// by the request reader (not only syntax errors) can name their line and column.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* pos = nullptr;
  const char* base = nullptr;
  std::size_t* consumed = nullptr;

  reference operator*() const {
    auto read = static_cast<std::size_t>(pos - base) + 1;
    if (read > *consumed) *consumed = read;
    return *pos;
  }
  CountingIterator& operator++() {
    ++pos;
    return *this;
  }
  CountingIterator operator++(int) {
    auto copy = *this;
    ++pos;
    return copy;
  }
  bool operator==(const CountingIterator& other) const { return pos == other.pos; }
  bool operator!=(const CountingIterator& other) const { return pos != other.pos; }
};

std::string format_float(double v) {
  json j = v;
  return j.dump();
}

enum class Slot { none, id, method, params, ignored };

// Reads the request while the JSON reader walks the text; builds only the values it keeps.
class RequestReader {
public:
  RequestReader(std::string_view text, const std::size_t* consumed) : text_(text), consumed_(consumed) {}

  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() { return scalar(json(nullptr), "null"); }
  bool boolean(bool v) { return scalar(json(v), std::string("boolean `") + (v ? "true" : "false") + "`"); }
  bool number_integer(number_integer_t v) { return scalar(json(v), "integer `" + std::to_string(v) + "`"); }
  bool number_unsigned(number_unsigned_t v) { return scalar(json(v), "integer `" + std::to_string(v) + "`"); }
  bool number_float(number_float_t v, const string_t&) {
    return scalar(json(v), "floating point `" + format_float(v) + "`");
  }
  bool string(string_t& v) {
    // A string is refused only as the whole request: only then is its text written out (a large
    // argument is not copied twice more for nothing).
    std::string shown = depth_ == 0 ? "string " + json(v).dump(-1, ' ', false, json::error_handler_t::replace) : "";
    return scalar(json(std::move(v)), shown);
  }
  bool binary(binary_t&) { return fail("unexpected binary value"); }

  bool start_object(std::size_t) { return open(json::object(), "map"); }
  bool start_array(std::size_t) { return open(json::array(), "sequence"); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    if (depth_ == 1) {
      slot_ = Slot::ignored;
      if (k == "id") slot_ = Slot::id;
      else if (k == "method") slot_ = Slot::method;
      else if (k == "params") slot_ = Slot::params;
      if (slot_ != Slot::ignored) {
        if (seen(slot_)) return fail("duplicate field `" + k + "`");
        mark(slot_);
      }
      return true;
    }
    if (!stack_.empty()) keys_.back() = k;
    return true;
  }

  bool parse_error(std::size_t, const std::string& last_token, const nlohmann::detail::exception& ex) {
    if (!error_.empty()) return false;
    std::string what = ex.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
    auto colon = what.find(": ");
    std::string description = colon == std::string::npos ? what : what.substr(colon + 2);
    bool only_blanks = text_.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (only_blanks) description = "EOF while parsing a value";
    (void)last_token;
    return fail(description);
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  McpRequest take() { return std::move(request_); }

private:
  bool seen(Slot s) const { return (seen_ & (1u << static_cast<unsigned>(s))) != 0; }
  void mark(Slot s) { seen_ |= 1u << static_cast<unsigned>(s); }

  std::string position() const {
    std::size_t read = std::min(*consumed_, text_.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < read; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(read - line_start);
  }

  bool fail(const std::string& description) {
    if (error_.empty()) error_ = description + position();
    return false;
  }

  // The slot a value at depth 1 goes to.
  Slot top_slot() {
    if (top_ == Top::array) {
      ++elements_;
      if (elements_ == 1) return Slot::id;
      if (elements_ == 2) return Slot::method;
      if (elements_ == 3) return Slot::params;
      return Slot::ignored;
    }
    return slot_;
  }

  void keep(Slot s, json v) {
    if (s == Slot::id) {
      if (!v.is_null()) request_.id = std::move(v);
    } else if (s == Slot::params) {
      if (!v.is_null()) request_.params = std::move(v);
    }
  }

  bool scalar(json v, const std::string& shown) {
    if (depth_ == 0) return fail("invalid type: " + shown + ", expected struct McpRequest");
    if (depth_ == 1) {
      Slot s = top_slot();
      if (s == Slot::method) {
        if (!v.is_string()) return fail("invalid type: " + shown + ", expected a string");
        request_.method = v.get<std::string>();
        has_method_ = true;
        return true;
      }
      keep(s, std::move(v));
      return true;
    }
    if (!stack_.empty()) put(std::move(v));
    return true;
  }

  bool open(json empty, const char* shown) {
    if (depth_ + 1 >= kMaxNesting) return fail("recursion limit exceeded");
    if (depth_ == 0) {
      top_ = empty.is_object() ? Top::object : Top::array;
      depth_ = 1;
      return true;
    }
    if (depth_ == 1) {
      Slot s = top_slot();
      if (s == Slot::method) return fail(std::string("invalid type: ") + shown + ", expected a string");
      building_ = s;
      if (s == Slot::id || s == Slot::params) {
        holder_ = std::move(empty);
        stack_.push_back(&holder_);
        keys_.emplace_back();
      }
      ++depth_;
      return true;
    }
    ++depth_;
    if (!stack_.empty()) {
      json* child = put(std::move(empty));
      stack_.push_back(child);
      keys_.emplace_back();
    }
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 0) {
      if (top_ == Top::array) {
        if (elements_ != 3)
          return fail("invalid length " + std::to_string(elements_) +
                      ", expected struct McpRequest with 3 elements");
      } else if (!has_method_) {
        return fail("missing field `method`");
      }
      return true;
    }
    if (!stack_.empty()) {
      stack_.pop_back();
      keys_.pop_back();
      if (stack_.empty()) keep(building_, std::move(holder_));
    }
    return true;
  }

  json* put(json v) {
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    json& slot = parent[keys_.back()];  // a repeated name: the later value wins
    slot = std::move(v);
    return &slot;
  }

  enum class Top { none, object, array };

  std::string_view text_;
  const std::size_t* consumed_;
  std::string error_;
  McpRequest request_;
  bool has_method_ = false;
  Top top_ = Top::none;
  std::size_t depth_ = 0;
  std::size_t elements_ = 0;
  unsigned seen_ = 0;
  Slot slot_ = Slot::none;
  Slot building_ = Slot::none;
  json holder_;
  std::vector<json*> stack_;
  std::vector<std::string> keys_;
};

std::string dump_strict(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::strict); }

std::string quote(const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::expected<McpRequest, std::string> read_mcp_request(std::string_view text) {
  if (auto nul = find_nul_byte(text))
    return std::unexpected("unexpected NUL byte at line " + std::to_string(nul->line) + " column " +
                           std::to_string(nul->column));
  std::size_t consumed = 0;
  RequestReader reader(text, &consumed);
  CountingIterator first{text.data(), text.data(), &consumed};
  CountingIterator last{text.data() + text.size(), text.data(), &consumed};
  bool parsed = json::sax_parse(first, last, &reader, nlohmann::detail::input_format_t::json, true);
  if (!parsed || !reader.ok()) {
    if (!reader.ok()) return std::unexpected(reader.error());
    return std::unexpected(std::string("invalid request at line 1 column 0"));
  }
  return reader.take();
}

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
    json params = request.params ? *request.params : json::object();
    std::string name;
    json arguments = json::object();
    if (params.is_object()) {
      if (auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
      if (auto it = params.find("arguments"); it != params.end()) arguments = *it;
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

boost::asio::awaitable<std::optional<FrameReply>> answer_text_frame(McpState state, std::string text,
                                                                    bool strict) {
  if (strict) {
    StrictRead read = read_strict_request(text);
    if (!read.request) co_return FrameReply{std::move(read.reply), read.is_parse_error};
    McpResponse response = co_await answer_request(std::move(state), std::move(*read.request));
    if (!read.id_text) co_return std::nullopt;  // a notification
    co_return FrameReply{write_response_with_id(response, *read.id_text, true), false};
  }
  auto request = read_mcp_request(text);
  if (!request) co_return FrameReply{parse_error_reply(request.error()), true};
  McpResponse response = co_await answer_request(std::move(state), std::move(*request));
  co_return FrameReply{write_response(response, strict), false};
}

}  // namespace zentu::mcp
