#include "http/external_routes.h"

#include <mutex>

#include "export/validation.h"
#include "http/json_body.h"

namespace zentu::http {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

std::mutex folder_mutex;
FolderWorkflowHandler folder_handler;

}  // namespace

asio::awaitable<Response> api_capabilities() {
  co_return Response::json(500, json{{"error", "能力文档暂不可用"}});
}

asio::awaitable<Response> api_bundled_skills(AppState) {
  co_return Response::json(500, json{{"error", "内置 Skill 列表暂不可用"}});
}

asio::awaitable<Response> api_bundled_skill_download(AppState, std::string file_name) {
  co_return Response::json(404, json{{"error", "未找到内置 Skill"}, {"fileName", std::move(file_name)}});
}

asio::awaitable<Response> api_project_export(AppState, RouteInput&) {
  co_return Response::json(502, json{{"error", "导出暂不可用"}});
}

asio::awaitable<Response> api_project_export_validate(RouteInput& input) {
  // The body already passed the JSON rules; what is left is fitting the record (422).
  auto request = exporting::parse_validation_request_text(input.request.body);
  if (!request) co_return deserialize_error(request.error());
  auto [status, body] = co_await exporting::validate_route_response(std::move(*request));
  co_return Response::json(static_cast<unsigned>(status), body);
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
  co_return Response::json(reply.status, reply.body);
}

}  // namespace zentu::http
