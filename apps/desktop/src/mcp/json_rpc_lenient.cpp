// The lenient reading of a frame's text, for clients that did not choose the `mcp` subprotocol:
// members by name, errors worded and placed as the request reader's.
#include <iterator>
#include <vector>

#include "common/json_text.h"
#include "mcp/json_rpc.h"
#include "mcp/message_bounds.h"

namespace zentu::mcp {

using nlohmann::json;

namespace {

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
  // Copies of the iterator share this counter, so the caller sees progress whichever copy the JSON
  // reader advances.
  std::size_t* consumed = nullptr;

  reference operator*() const {
    // Counted on reading, not on advancing: reading offset 4 makes the count 5. Keeping the
    // maximum means an older copy read again cannot lower it.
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

enum class Slot { none, id, method, params, ignored };

// Reads the request while the JSON reader walks the text; builds only the values it keeps, and
// stops at the message's bounds (kMaxMessageValues values, kMaxMessageNesting levels).
class RequestReader {
public:
  RequestReader(std::string_view text, const std::size_t* consumed) : text_(text), consumed_(consumed) {}

  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() { return scalar(json(nullptr)); }
  bool boolean(bool v) { return scalar(json(v)); }
  bool number_integer(number_integer_t v) { return scalar(json(v)); }
  bool number_unsigned(number_unsigned_t v) { return scalar(json(v)); }
  bool number_float(number_float_t v, const string_t&) { return scalar(json(v)); }
  bool string(string_t& v) { return scalar(json(std::move(v))); }
  bool binary(binary_t&) { return fail("unexpected binary value"); }

  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    // Only names directly inside the top object choose a slot. An unknown name resets slot_ to
    // ignored, so its value cannot land in the previous member's place.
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
    if (!stack_.empty()) keys_.back() = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string& last_token, const nlohmann::detail::exception& ex) {
    if (!error_.empty()) return false;
    std::string what = ex.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
    auto colon = what.find(": ");
    // Cuts the exception's tag and its own position, since fail() appends one; a message without
    // the separator is kept whole.
    std::string description = colon == std::string::npos ? what : what.substr(colon + 2);
    bool only_blanks = text_.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (only_blanks) description = "EOF while parsing a value";
    (void)last_token;
    return fail(description);
  }

  bool ok() const { return error_.empty() && !too_many_; }
  bool too_many() const { return too_many_; }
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

  // The first error wins, and its position is taken at once, while the counter still marks the
  // spot. The false result, passed on by the callbacks, stops the parser.
  bool fail(const std::string& description) {
    if (error_.empty()) error_ = description + position();
    return false;
  }

  // Counts one more value; false (the reading stops) past the bound.
  bool count() {
    // Scalars and containers count alike, even inside ignored members; names do not. Exactly
    // kMaxMessageValues passes. error_ stays empty here, so too_many_ has to be checked
    // separately.
    if (++values_ <= kMaxMessageValues) return true;
    too_many_ = true;
    return false;
  }

  // The slot a value at depth 1 goes to.
  Slot top_slot() {
    // In array form each call advances elements_, so it must run exactly once per element. In
    // [7,"ping",{},4] the 4 is ignored here, and close() then refuses the length.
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

  bool scalar(json v) {
    if (!count()) return false;
    if (depth_ == 0) return fail("invalid type: " + json_kind_text(v) + ", expected struct McpRequest");
    if (depth_ == 1) {
      Slot s = top_slot();
      if (s == Slot::method) {
        if (!v.is_string()) return fail("invalid type: " + json_kind_text(v) + ", expected a string");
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

  bool open(json empty) {
    if (depth_ + 1 > kMaxMessageNesting) return fail("recursion limit exceeded");
    if (!count()) return false;
    if (depth_ == 0) {
      top_ = empty.is_object() ? Top::object : Top::array;
      depth_ = 1;
      return true;
    }
    if (depth_ == 1) {
      Slot s = top_slot();
      if (s == Slot::method) return fail("invalid type: " + json_kind_text(empty) + ", expected a string");
      building_ = s;
      // For an ignored container nothing is pushed: depth_ still grows, so nesting and value
      // bounds apply, but the empty stack_ makes the other callbacks drop its contents.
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
      // The array form needs no has_method_ check: a second element that is not a string has
      // already been refused, and a length of 3 proves there was one.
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
      // An emptied stack means the member's own container has just closed, so holder_ is complete.
      // Ignored containers never had an entry and do not get here.
      if (stack_.empty()) keep(building_, std::move(holder_));
    }
    return true;
  }

  // The returned pointer stays valid while its container is open: a parent gains another element,
  // which may move an array's storage, only after the child has closed and left stack_.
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
  bool too_many_ = false;
  std::size_t values_ = 0;
  Top top_ = Top::none;
  std::size_t depth_ = 0;
  std::size_t elements_ = 0;
  unsigned seen_ = 0;
  Slot slot_ = Slot::none;
  Slot building_ = Slot::none;
  json holder_;
  // Open containers from holder_ to the innermost, with keys_ in step holding each one's pending
  // member name. The first entry points into this object, so the reader must not be copied or
  // moved during a parse.
  std::vector<json*> stack_;
  std::vector<std::string> keys_;
};

}  // namespace

std::expected<McpRequest, ReadFailure> read_mcp_request(std::string_view text) {
  // The JSON reader takes a NUL between tokens as the end of input, so without this check any text
  // behind it would pass unread.
  if (auto nul = find_nul_byte(text))
    return std::unexpected(ReadFailure{"unexpected NUL byte at line " + std::to_string(nul->line) + " column " +
                                       std::to_string(nul->column)});
  std::size_t consumed = 0;
  RequestReader reader(text, &consumed);
  CountingIterator first{text.data(), text.data(), &consumed};
  CountingIterator last{text.data() + text.size(), text.data(), &consumed};
  bool parsed = json::sax_parse(first, last, &reader, nlohmann::detail::input_format_t::json, true);
  // Asked before the general failure check, because this case also fails ok() but leaves error()
  // empty.
  if (reader.too_many())
    return std::unexpected(ReadFailure{"more than " + std::to_string(kMaxMessageValues) + " values", true});
  if (!parsed || !reader.ok()) {
    if (!reader.ok()) return std::unexpected(ReadFailure{reader.error()});
    return std::unexpected(ReadFailure{"invalid request at line 1 column 0"});
  }
  return reader.take();
}

}  // namespace zentu::mcp
