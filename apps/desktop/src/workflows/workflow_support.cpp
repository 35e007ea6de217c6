#include "workflows/workflow_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace zentu::workflows {

using nlohmann::json;

RawBridgeCall queue_bridge_call(bridge::SharedBridgeQueue queue, AppHandlePtr app, BridgeWaitPolicy wait) {
  return [queue = std::move(queue), app = std::move(app), wait = std::move(wait)](
             std::string method, json args) -> boost::asio::awaitable<bridge::BridgeCallOutcome> {
    if (wait) {
      auto limit = wait(method);
      co_return co_await bridge::execute_bridge_call_raw(queue, app, std::move(method), std::move(args), limit);
    }
    co_return co_await bridge::execute_bridge_call_raw(queue, app, std::move(method), std::move(args));
  };
}

const json* member(const json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

json member_or_null(const json& value, std::string_view name) {
  const json* m = member(value, name);
  return m ? *m : json(nullptr);
}

namespace {

const json* walk(const json& value, std::string_view path) {
  const json* at = &value;
  while (!path.empty()) {
    if (path.front() != '/') return nullptr;
    path.remove_prefix(1);
    auto end = path.find('/');
    std::string_view token = path.substr(0, end);
    at = member(*at, token);
    if (!at) return nullptr;
    path = end == std::string_view::npos ? std::string_view{} : path.substr(end);
  }
  return at;
}

// Decodes one UTF-8 sequence at text[i]; returns its length and code point (1 and the byte
// itself for an invalid sequence, which is never white space).
std::pair<std::size_t, std::uint32_t> decode(std::string_view text, std::size_t i) {
  auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return {1, b};
  std::size_t len = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > text.size()) return {1, 0xFFFFFFFF};
  std::uint32_t cp = b & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(text[i + k]);
    if ((c >> 6) != 0x2) return {1, 0xFFFFFFFF};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {len, cp};
}

bool is_white(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

json read_path(const json& value, std::string_view path) {
  const json* at = walk(value, path);
  return at ? *at : json(nullptr);
}

bool path_exists(const json& value, std::string_view path) { return walk(value, path) != nullptr; }

std::optional<std::uint64_t> non_negative_integer(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return std::nullopt;
}

std::optional<std::string> string_member(const json& value, std::string_view name) {
  const json* m = member(value, name);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::optional<bool> bool_member(const json& value, std::string_view name) {
  const json* m = member(value, name);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [len, cp] = decode(text, begin);
    if (!is_white(cp)) break;
    begin += len;
  }
  // Scan forward once more to find the end of the last non-white character.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    auto [len, cp] = decode(text, i);
    i += len;
    if (!is_white(cp)) end = i;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

std::uint64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

std::string pretty_json(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

json tool_result(std::string text, bool is_error) {
  json item = json::object();
  item["type"] = "text";
  item["text"] = std::move(text);
  json out = json::object();
  out["content"] = json::array({std::move(item)});
  if (is_error) out["isError"] = true;
  return out;
}

}  // namespace zentu::workflows
