#include "export/export_route.h"

#include <algorithm>
#include <filesystem>

#include "bridge/bridge_protocol.h"
#include "common/blocking_pool.h"
#include "export/export_save.h"
#include "export/local_export.h"

namespace zentu::exporting {
namespace asio = boost::asio;
using nlohmann::json;

namespace {

// An `output` is written where it says: a relative one would land in whatever folder the app was
// started from, so it is refused before any work.
std::optional<std::string> relative_output_error(const std::optional<std::string>& output) {
  if (!output || is_blank(*output) || std::filesystem::path(*output).is_absolute()) return std::nullopt;
  return "导出路径必须是绝对路径: " + *output;
}

// The first refusal of an export request, before the page renders anything: a relative `output`,
// a range out of bounds, then an `output` no file can be saved to (a whole export would otherwise
// end in a failed save), asked on the blocking pool since it touches the file system.
asio::awaitable<std::optional<std::string>> export_request_refusal(const ProjectExportRequest& request) {
  if (auto refused = relative_output_error(request.output)) co_return refused;
  if (auto refused = export_request_range_error(request)) co_return refused;
  const std::optional<std::string>& output = request.output;
  if (!output || is_blank(*output)) co_return std::nullopt;
  // The work refers to the caller's `output`, which outlives the wait: a lambda owning a copy is
  // destroyed twice by this compiler's coroutine parameter handling.
  co_return co_await on_blocking_pool([&output] { return output_destination_error(*output); });
}

// The text of a page export that answered without success (`success` false), or nullopt for any
// other answer: its `error`, else "导出已取消" for a cancelled one, else "导出失败".
std::optional<std::string> export_failure_text(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto success = answer.find("success");
  if (success == answer.end() || !success->is_boolean() || success->get<bool>()) return std::nullopt;
  if (auto error = answer.find("error"); error != answer.end() && error->is_string() && !is_blank(error->get<std::string>()))
    return error->get<std::string>();
  if (auto cancelled = answer.find("cancelled"); cancelled != answer.end() && cancelled->is_boolean() && cancelled->get<bool>())
    return "导出已取消";
  return "导出失败";
}


// Lower-cases the text as far as the fallback test needs: ASCII letters and the Kelvin sign.
std::string lower_for_match(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 3, "\xE2\x84\xAA") == 0) {  // U+212A KELVIN SIGN lower-cases to 'k'
      out += 'k';
      i += 2;
      continue;
    }
    char c = s[i];
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

json tool_text(std::string text, bool is_error) {
  json item = json::object();
  item["text"] = std::move(text);
  item["type"] = "text";
  json out = json::object();
  out["content"] = json::array({item});
  if (is_error) out["isError"] = true;
  return out;
}

LocalExportFn default_local(LocalExportFn local) {
  if (local) return local;
  return [](json snapshot, ProjectExportRequest request) {
    return export_snapshot_with_local_ffmpeg(std::move(snapshot), std::move(request));
  };
}

bool is_2xx(unsigned status) { return status >= 200 && status <= 299; }

// The page's refusal of an export of an empty timeline, for the local export: the snapshot's
// project lasts no time at all.
constexpr const char* kProjectEmptyText = "Project is empty";
bool snapshot_is_empty(const json& snapshot) {
  if (!snapshot.is_object()) return false;
  auto project = snapshot.find("project");
  if (project == snapshot.end() || !project->is_object()) return false;
  auto duration = project->find("durationSeconds");
  return duration != project->end() && duration->is_number() && duration->get<double>() <= 0;
}

// Once the file is written the answer names it (path, size, duration) and carries no copy.
void drop_saved_bytes(json& result) {
  if (result.is_object() && result.value("saved", false)) result.erase("bufferBase64");
}

}  // namespace

json export_project_arguments(const ProjectExportRequest& r, const json& fps_as_given) {
  json options = json::object();
  options["format"] = r.format.value_or("mp4");
  options["fps"] = !fps_as_given.is_null() ? fps_as_given : r.fps ? json(*r.fps) : json(nullptr);
  options["includeAudio"] = r.include_audio.value_or(true);
  options["quality"] = r.quality.value_or("high");
  json args = json::object();
  const bool has_output = r.output && !is_blank(*r.output);
  args["download"] = has_output ? false : r.download.value_or(true);
  args["options"] = std::move(options);
  return args;
}

bool is_fallback_export_bridge_failure(const json& answer) {
  auto text = lower_for_match(describe_bridge_value(answer));
  return text.find("exportproject") != std::string::npos && text.find("fallback_indexeddb") != std::string::npos &&
         text.find("full frontend") != std::string::npos;
}

json summarize_export_bridge_failure(const json& answer) {
  json out = json::object();
  const json* call_id = nullptr;
  const json* method = nullptr;
  if (answer.is_object()) {
    if (auto it = answer.find("callId"); it != answer.end()) call_id = &*it;
    if (auto it = answer.find("method"); it != answer.end()) method = &*it;
  }
  out["callId"] = call_id ? *call_id : json(nullptr);
  out["error"] = describe_bridge_value(answer);
  out["method"] = method ? *method : json("exportProject");
  return out;
}

asio::awaitable<JsonReply> api_project_export(ProjectExportRequest request, HttpBridgeCall call, LocalExportFn local) {
  const bool has_output = request.output && !is_blank(*request.output);
  auto refused = co_await export_request_refusal(request);
  if (refused) {
    json body = json::object();
    body["error"] = *refused;
    body["success"] = false;
    co_return JsonReply{400, std::move(body)};
  }

  // Saving to `output`, the same way the MCP tool does; a failed save is a file failure (500).
  auto finish = [&](JsonReply reply) -> JsonReply {
    if (!has_output || !is_2xx(reply.status)) return reply;
    auto saved = save_export_buffer_result(reply.body, *request.output);
    if (!saved) {
      json body = json::object();
      body["error"] = saved.error();
      body["success"] = false;
      return {500, std::move(body)};
    }
    merge_json_object_fields(reply.body, std::move(*saved));
    drop_saved_bytes(reply.body);
    return reply;
  };

  const auto run_local = default_local(std::move(local));
  auto exported_call = call("exportProject", export_project_arguments(request), bridge::bridge_route_wait_seconds("exportProject"));
  auto exported = co_await std::move(exported_call);
  if (is_2xx(exported.status)) {
    // An export that did not succeed is an export failure, whatever status carried it, unless the
    // page refused the caller's options (its refusal code).
    if (auto failed = export_failure_text(exported.body)) {
      exported.body["error"] = *failed;
      const unsigned status = bridge::bridge_refusal_http_status(exported.body).value_or(502);
      co_return JsonReply{status, std::move(exported.body)};
    }
    co_return finish(std::move(exported));
  }
  if (!is_fallback_export_bridge_failure(exported.body)) co_return exported;

  auto snapshot_call = call("getProjectSnapshot", std::nullopt, bridge::bridge_route_wait_seconds("getProjectSnapshot"));
  auto snapshot = co_await std::move(snapshot_call);
  if (!is_2xx(snapshot.status)) {
    json body = json::object();
    body["bridgeExportResult"] = exported.body;
    body["error"] = "fallback local export could not read current project snapshot";
    body["snapshotError"] = snapshot.body;
    body["success"] = false;
    co_return JsonReply{snapshot.status, std::move(body)};
  }
  if (auto err = bridge_error_message(snapshot.body)) {
    json body = json::object();
    body["bridgeExportResult"] = exported.body;
    body["error"] = "fallback local export could not read current project snapshot: " + *err;
    body["snapshot"] = snapshot.body;
    body["success"] = false;
    co_return JsonReply{502, std::move(body)};
  }
  if (snapshot_is_empty(snapshot.body)) {
    json body = json::object();
    body["code"] = "project_empty";
    body["error"] = kProjectEmptyText;
    body["success"] = false;
    co_return JsonReply{409, std::move(body)};
  }
  auto local_call = run_local(std::move(snapshot.body), request);
  auto result = co_await std::move(local_call);
  if (!result) {
    json body = json::object();
    body["bridgeExportResult"] = exported.body;
    body["bridgeMode"] = "fallback_indexeddb";
    body["error"] = result.error();
    body["success"] = false;
    co_return JsonReply{502, std::move(body)};
  }
  if (result->is_object()) (*result)["bridgeExportFallbackReason"] = summarize_export_bridge_failure(exported.body);
  co_return finish(JsonReply{200, std::move(*result)});
}

asio::awaitable<json> execute_project_export(json arguments, RawBridgeCall call, LocalExportFn local) {
  auto request = project_export_request_from_arguments(arguments);
  auto refused = co_await export_request_refusal(request);
  if (refused) co_return tool_text(*refused, true);

  const json fps_as_given = arguments.is_object() ? arguments.value("fps", json(nullptr)) : json(nullptr);
  json export_args = export_project_arguments(request, fps_as_given);

  json export_result;
  const auto run_local = default_local(std::move(local));
  auto exported_call = call("exportProject", std::move(export_args));
  auto exported = co_await std::move(exported_call);
  if (exported) {
    if (auto failed = export_failure_text(*exported)) co_return tool_text(*failed, true);
    export_result = std::move(*exported);
  } else {
    json failure = json::object();
    failure["error"] = exported.error();
    failure["method"] = "exportProject";
    // A page that went away with the export answers at once: its reloaded page has no snapshot to
    // give that could lead to the local export.
    if (bridge::is_page_gone_text(exported.error())) co_return tool_text(describe_bridge_value(failure), true);
    auto snapshot_call = call("getProjectSnapshot", json::object());
    auto snapshot = co_await std::move(snapshot_call);
    if (!snapshot) co_return tool_text(exported.error() + "；fallback snapshot failed: " + snapshot.error(), true);
    if (!is_fallback_export_bridge_failure(failure)) co_return tool_text(describe_bridge_value(failure), true);
    if (snapshot_is_empty(*snapshot)) co_return tool_text(kProjectEmptyText, true);
    auto local_call = run_local(std::move(*snapshot), request);
    auto result = co_await std::move(local_call);
    if (!result) co_return tool_text(result.error(), true);
    if (result->is_object()) (*result)["bridgeExportFallbackReason"] = summarize_export_bridge_failure(failure);
    export_result = std::move(*result);
  }

  if (request.output) {
    auto saved = save_export_buffer_result(export_result, *request.output);
    if (!saved) co_return tool_text(saved.error(), true);
    merge_json_object_fields(export_result, std::move(*saved));
    drop_saved_bytes(export_result);
  }
  co_return tool_text(export_result.dump(2, ' ', false, json::error_handler_t::replace), false);
}

}  // namespace zentu::exporting
