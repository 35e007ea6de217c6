#pragma once
// Routes whose work lives in other modules: the capabilities document and the bundled skill
// files (agentdocs), the export and its validation (export), and the folder workflow (a module
// above this one, plugged in at start-up).
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "http/app_state.h"
#include "http/bridge_reply.h"
#include "http/router.h"

namespace zentu::http {

boost::asio::awaitable<Response> api_capabilities();
boost::asio::awaitable<Response> api_bundled_skills(AppState state);
boost::asio::awaitable<Response> api_bundled_skill_download(AppState state, std::string file_name);
boost::asio::awaitable<Response> api_project_export(AppState state, RouteInput& input);
// True for the requests whose page work stops when their client hangs up (the export): the
// server watches their connection while they run and cancels `Request::calls`.
bool cancels_on_hangup(const Request& request);
boost::asio::awaitable<Response> api_project_export_validate(RouteInput& input);

// The folder workflow of the workflows module answers by default; another handler may be
// installed in its place (tests). With none (nullptr) the route answers 502.
using FolderWorkflowHandler = std::function<boost::asio::awaitable<BridgeReply>(AppState, nlohmann::json)>;
void set_folder_workflow_handler(FolderWorkflowHandler handler);
boost::asio::awaitable<Response> api_ai_editing_from_folder(AppState state, nlohmann::json body);

}  // namespace zentu::http
