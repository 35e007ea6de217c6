#pragma once
// The export route (POST /api/export) and the MCP tool project_export: the page's exportProject,
// replaced by the local ffmpeg export when only the reduced fallback bridge runs in the page.
// Bridge calls are passed in, so that both servers (and tests) supply their own.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "bridge/bridge_call.h"
#include "export/export_request.h"

namespace zentu::exporting {

// An HTTP status with a JSON body.
struct JsonReply {
  unsigned status = 200;
  nlohmann::json body;
};

// One bridge call over HTTP: method, arguments (nullopt: none), time-out in seconds.
using HttpBridgeCall = std::function<boost::asio::awaitable<JsonReply>(std::string, std::optional<nlohmann::json>,
                                                                       std::uint64_t)>;
// One bridge call with the method's own time-out: the page's answer, or the failure text.
using RawBridgeCall = std::function<boost::asio::awaitable<std::expected<nlohmann::json, std::string>>(
    std::string, nlohmann::json)>;
// The local export (the default is export_snapshot_with_local_ffmpeg); replaceable in tests.
using LocalExportFn = std::function<boost::asio::awaitable<std::expected<nlohmann::json, std::string>>(
    nlohmann::json, ProjectExportRequest)>;

// The bridge-result rule: the text of a value, and whether an answer counts as failed.
using bridge::bridge_error_message;
using bridge::describe_bridge_value;

// The page's exportProject arguments for a request (both the route and the tool send these):
// `options` with format, fps, includeAudio and quality (defaults mp4, the project's rate as null,
// true, high) and `download`, false whenever the export is saved to `output`. `fps_as_given`, when
// not null, is sent in place of the request's rate: the tool passes the caller's value unread, for
// the page to refuse what is not a frame rate.
nlohmann::json export_project_arguments(const ProjectExportRequest& request,
                                        const nlohmann::json& fps_as_given = nullptr);
bool is_fallback_export_bridge_failure(const nlohmann::json& answer);
nlohmann::json summarize_export_bridge_failure(const nlohmann::json& answer);

// POST /api/export. With an `output`, a successful export is also saved there.
boost::asio::awaitable<JsonReply> api_project_export(ProjectExportRequest request, HttpBridgeCall call,
                                                     LocalExportFn local = {});

// The MCP tool project_export: returns the complete tool result (content, isError).
boost::asio::awaitable<nlohmann::json> execute_project_export(nlohmann::json arguments, RawBridgeCall call,
                                                              LocalExportFn local = {});

}  // namespace zentu::exporting
