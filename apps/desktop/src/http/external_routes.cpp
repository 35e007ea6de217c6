#include "http/external_routes.h"

#include <mutex>

#include "agentdocs/capabilities.h"
#include "agentdocs/skills.h"
#include "bridge/bridge_protocol.h"
#include "export/export_request.h"
#include "export/export_route.h"
#include "export/validation.h"
#include "http/json_body.h"
#include "workflows/folder_workflow.h"

namespace zentu::http {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

asio::awaitable<BridgeReply> run_folder_workflow(AppState state, json body);

std::mutex folder_mutex;
FolderWorkflowHandler folder_handler = run_folder_workflow;

}  // namespace

asio::awaitable<Response> api_capabilities() {
  co_return Response::json(200, agentdocs::capabilities_payload(agentdocs::ports_in_use()));
}

asio::awaitable<Response> api_bundled_skills(AppState state) {
  co_return Response::json(200, agentdocs::bundled_skills_listing(agentdocs::app_resource_dir(state.app_handle.get())));
}

asio::awaitable<Response> api_bundled_skill_download(AppState state, std::string file_name) {
  auto answer = co_await agentdocs::bundled_skill_download_async(
      std::move(file_name), agentdocs::app_resource_dir(state.app_handle.get()));
  Response response;
  response.status = answer.status;
  response.headers = std::move(answer.headers);
  response.body = std::move(answer.body);
  co_return response;
}

namespace {

asio::awaitable<exporting::JsonReply> export_bridge_call(AppState state, std::string method,
                                                         std::optional<json> args, std::uint64_t seconds) {
  auto reply = co_await call_bridge_with_timeout(std::move(state), std::move(method), std::move(args), seconds);
  co_return exporting::JsonReply{reply.status, std::move(reply.body)};
}

// The folder workflow, with the HTTP API's bridge calls and their time-out answers.
asio::awaitable<BridgeReply> run_folder_workflow(AppState state, json body) {
  auto roots = state.media_roots;
  exporting::HttpBridgeCall call = [state](std::string method, std::optional<json> args, std::uint64_t seconds) {
    return export_bridge_call(state, std::move(method), std::move(args), seconds);
  };
  auto reply = co_await workflows::api_ai_editing_from_folder(std::move(body), std::move(roots), std::move(call));
  co_return BridgeReply{reply.status, std::move(reply.body)};
}

}  // namespace

bool cancels_on_hangup(const Request& request) {
  return request.method == "POST" && request.path() == "/api/export";
}

asio::awaitable<Response> api_project_export(AppState state, RouteInput& input) {
  // The body already passed the JSON rules; the record's own reader also refuses repeated
  // members and an array form of the wrong length.
  auto request = exporting::project_export_request_from_text(input.request.body);
  if (!request) {
    if (request.error().syntax_error)
      co_return Response::text(400, "Failed to parse the request body as JSON: " + request.error().message);
    co_return deserialize_error(request.error().message);
  }
  // The body's `projectId` goes with each call of the export, so a project other than the current
  // one is refused by the page (409) before anything is rendered.
  json project_id = bridge::caller_project_id(input.body.value);
  // A client that hangs up stops the export in the page too.
  state.calls = input.request.calls;
  exporting::HttpBridgeCall call = [state, project_id](std::string method, std::optional<json> args,
                                                       std::uint64_t seconds) {
    if (!project_id.is_null())
      args = bridge::with_caller_project(method, args ? std::move(*args) : json(nullptr), project_id);
    return export_bridge_call(state, std::move(method), std::move(args), seconds);
  };
  auto reply = co_await exporting::api_project_export(std::move(*request), std::move(call));
  co_return bridge_response(reply.status, std::move(reply.body));
}

asio::awaitable<Response> api_project_export_validate(RouteInput& input) {
  // The body already passed the JSON rules; what is left is fitting the record (422).
  auto request = exporting::parse_validation_request_text(input.request.body);
  if (!request) co_return deserialize_error(request.error());
  auto [status, body] = co_await exporting::validate_route_response(std::move(*request));
  co_return Response::json(static_cast<unsigned>(status), std::move(body));
}

void set_folder_workflow_handler(FolderWorkflowHandler handler) {
  std::lock_guard lock(folder_mutex);
  folder_handler = std::move(handler);
}

asio::awaitable<Response> api_ai_editing_from_folder(AppState state, json body) {
  FolderWorkflowHandler handler;
  {
    std::lock_guard lock(folder_mutex);
    handler = folder_handler;
  }
  if (!handler) co_return Response::json(502, json{{"error", "AI 文件夹剪辑工作流暂不可用"}});
  auto reply = co_await handler(std::move(state), std::move(body));
  co_return bridge_response(reply.status, std::move(reply.body));
}

}  // namespace zentu::http
