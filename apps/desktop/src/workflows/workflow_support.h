#pragma once
// Small pieces shared by the workflows: how they reach the page, JSON readers that never fail,
// the wall clock and the text forms of results.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/bridge_call.h"
#include "bridge/bridge_queue.h"
#include "common/app_handle.h"
#include "common/file_replace.h"
#include "export/command_runner.h"
#include "export/export_request.h"
#include "export/export_route.h"

namespace zentu::workflows {

// One bridge call with the method's own time-out: the page's answer or the failure text.
using exporting::RawBridgeCall;
// One bridge call over HTTP with an explicit time-out: a status and a JSON body.
using exporting::HttpBridgeCall;
using exporting::JsonReply;

// How long a call of a method waits; empty means the bridge's own table.
using BridgeWaitPolicy = std::function<bridge::BridgeWaitLimit(std::string_view method)>;

// A RawBridgeCall straight onto the shared queue, announcing each call through `app`.
RawBridgeCall queue_bridge_call(bridge::SharedBridgeQueue queue, AppHandlePtr app, BridgeWaitPolicy wait = {});

// The member `name` of `value` when `value` is an object holding it (null included), else nullptr.
const nlohmann::json* member(const nlohmann::json& value, std::string_view name);
// A copy of the member, or null when it is absent or `value` is no object.
nlohmann::json member_or_null(const nlohmann::json& value, std::string_view name);
// The value at a path of member names ("/a/b"), walking objects only; null when any step misses.
nlohmann::json read_path(const nlohmann::json& value, std::string_view path);
// Whether the path of member names exists (its value may be null).
bool path_exists(const nlohmann::json& value, std::string_view path);

// A non-negative JSON integer (3.0, -1 and "3" are none).
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json* value);
// The member when it is a JSON string / boolean.
std::optional<std::string> string_member(const nlohmann::json& value, std::string_view name);
std::optional<bool> bool_member(const nlohmann::json& value, std::string_view name);

// Trims Unicode white space at both ends of UTF-8 text; blank when nothing is left.
using exporting::is_blank;
using exporting::trim_unicode;

// Whole milliseconds since the Unix epoch, 0 before it.
std::uint64_t now_ms();
// later - earlier, or 0 when negative.
inline std::uint64_t elapsed_ms(std::uint64_t earlier, std::uint64_t later) {
  return later > earlier ? later - earlier : 0;
}

// Two-space indentation, ": " after member names, {} and [] when empty, UTF-8 unescaped,
// no final line break. Invalid UTF-8 in a text is written as U+FFFD; it never throws.
std::string pretty_json(const nlohmann::json& value);

// Files the workflows write are replaced whole (see common/file_replace.h).
using zentu::copy_file_replacing;
using zentu::write_file_replacing;

// {"content":[{"text":T,"type":"text"}]} plus "isError":true when failed.
nlohmann::json tool_result(std::string text, bool is_error = false);

}  // namespace zentu::workflows
