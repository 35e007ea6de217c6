/*
 * Gives the workflows their bridge caller, their tolerant JSON readers, a millisecond clock and
 * the text form of results. The readers build on `member`, which answers nullptr instead of
 * throwing on a wrong shape, so a malformed argument looks like an absent one.
 */
#include "workflows/workflow_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace zentu::workflows {

using nlohmann::json;

// The captures live in the closure, not in the coroutine's frame, so the returned function must
// outlive each call started through it.
RawBridgeCall queue_bridge_call(bridge::SharedBridgeQueue queue, AppHandlePtr app, BridgeWaitPolicy wait) {
  return [queue = std::move(queue), app = std::move(app), wait = std::move(wait)](
             std::string method, json args) -> boost::asio::awaitable<bridge::BridgeCallOutcome> {
    if (wait) {
      // Worked out before `method` is moved into the call below, because the policy reads the name
      // through a view.
      auto limit = wait(method);
      co_return co_await bridge::execute_bridge_call_raw(queue, app, std::move(method), std::move(args), limit);
    }
    co_return co_await bridge::execute_bridge_call_raw(queue, app, std::move(method), std::move(args));
  };
}

// The pointer leads into `value` and lasts only as long as that member does.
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

// For "/a/b" the first round takes token "a" and leaves "/b", the second takes "b" and leaves
// nothing. An empty path gives the value itself, a path without a leading slash nullptr. Array
// indexes are not followed.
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

}  // namespace

json read_path(const json& value, std::string_view path) {
  const json* at = walk(value, path);
  return at ? *at : json(nullptr);
}

bool path_exists(const json& value, std::string_view path) { return walk(value, path) != nullptr; }

std::optional<std::uint64_t> non_negative_integer(const json* value) {
  if (!value) return std::nullopt;
  // Tested first because the library also reports unsigned values as integers, and one above the
  // signed 64-bit maximum would look negative in the next test.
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
