// Strict JSON-RPC 2.0 for clients that chose the `mcp` subprotocol: a frame that is JSON but not a
// request gets -32600 with its id, requests must say "jsonrpc":"2.0", and ids (strings or integers)
// come back exactly as their text was sent, beyond 64 bits too.
#include <optional>
#include <string>
#include <string_view>

#include "common/json_text.h"
#include "mcp/json_rpc.h"
#include "mcp/message_bounds.h"

namespace zentu::mcp {

using nlohmann::json;

namespace {

// The library's own reader of a whole text, counting its values and its nesting: it stops at either
// bound, before it has built more.
class BoundedReader : public nlohmann::detail::json_sax_dom_parser<json> {
public:
  using Base = nlohmann::detail::json_sax_dom_parser<json>;
  enum class Stop { none, too_deep, too_many };

  explicit BoundedReader(json& root) : Base(root, false) {}

  bool null() { return take() && Base::null(); }
  bool boolean(bool v) { return take() && Base::boolean(v); }
  bool number_integer(number_integer_t v) { return take() && Base::number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return take() && Base::number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& text) { return take() && Base::number_float(v, text); }
  bool string(string_t& v) { return take() && Base::string(v); }
  bool binary(binary_t& v) { return take() && Base::binary(v); }
  bool start_object(std::size_t n) { return open() && Base::start_object(n); }
  bool start_array(std::size_t n) { return open() && Base::start_array(n); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }

  Stop stop() const { return stop_; }

private:
  bool take() {
    if (++values_ <= kMaxMessageValues) return true;
    stop_ = Stop::too_many;
    return false;
  }
  bool open() {
    if (++depth_ <= kMaxMessageNesting) return take();
    stop_ = Stop::too_deep;
    return false;
  }

  std::size_t values_ = 0;
  std::size_t depth_ = 0;
  Stop stop_ = Stop::none;
};

std::string error_reply(const std::string& id_text, int code, const std::string& message) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + id_text + ",\"error\":{\"code\":" + std::to_string(code) +
         ",\"message\":" + json(message).dump(-1, ' ', false, json::error_handler_t::replace) + "}}";
}

}  // namespace

StrictRead read_strict_request(std::string_view text, const MessageScan* scanned) {
  StrictRead out;
  json doc(json::value_t::discarded);
  // A NUL would end the reading early, leaving the rest (another request, say) unread.
  if (!find_nul_byte(text)) {
    json read;
    BoundedReader reader(read);
    if (json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json, true)) {
      doc = std::move(read);
    } else if (reader.stop() == BoundedReader::Stop::too_deep) {
      out.reply = parse_error_reply("recursion limit exceeded");
      out.is_parse_error = true;
      return out;
    } else if (reader.stop() == BoundedReader::Stop::too_many) {
      out.reply = too_many_values_reply(text, true);
      return out;
    }
  }
  if (doc.is_discarded()) {
    // The lenient reader names the place of the syntax error.
    auto lenient = read_mcp_request(text);
    out.reply = parse_error_reply(lenient ? std::string("invalid JSON") : lenient.error().text);
    out.is_parse_error = true;
    return out;
  }
  // The id as it will come back: a string as written, an integer as its digits; anything else
  // cannot be named, so an invalid request then answers to null.
  std::optional<std::string> id_text;
  if (doc.is_object() && doc.contains("id")) {
    const MessageScan scan = scanned ? *scanned : scan_message(text);
    if (scan.id) id_text = strict_id_text(*scan.id);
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
