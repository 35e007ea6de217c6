#pragma once
// A request as the router sees it and the response it gives back; no Beast types, so that the
// router and the handlers compile without it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zentu::bridge {
class CallGroup;
}

namespace zentu::http {

// The largest request body a JSON route takes.
inline constexpr std::size_t kBodyLimit = 2'097'152;

enum class BodyState {
  complete,   // body holds the whole request body
  too_large,  // the body exceeded kBodyLimit; body is empty
  read_error  // reading failed; body_error holds the transport's text
};

struct Request {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  BodyState body_state = BodyState::complete;
  std::string body_error;
  // The bridge calls made for this request; cancelled when the client hangs up before the answer.
  std::shared_ptr<bridge::CallGroup> calls;

  // The first header of that name (given in lower case).
  std::optional<std::string_view> header(std::string_view lower_name) const;
  // The target without its query string.
  std::string_view path() const;
};

struct Response {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A JSON body not written yet (see `json`): the router writes it into `body` on the blocking
  // pool, and drops it there. Absent once written, and for every other response.
  std::optional<nlohmann::json> unwritten_json;

  // Compact JSON with Content-Type: application/json. A value too heavy to write on a server's
  // loop (is_heavy_to_write: thousands of values, or tens of kilobytes of text) is kept as it is,
  // moved, in `unwritten_json`; any other is written into `body` at once.
  static Response json(unsigned status, nlohmann::json value);
  // Plain text with Content-Type: text/plain; charset=utf-8.
  static Response text(unsigned status, std::string text);
  static Response empty(unsigned status);

  void set_header(std::string name, std::string value);
  std::optional<std::string_view> header(std::string_view name) const;  // case-insensitive
};

// Compact JSON; invalid UTF-8 in strings is replaced rather than thrown on.
std::string dump_json(const nlohmann::json& value);

}  // namespace zentu::http
