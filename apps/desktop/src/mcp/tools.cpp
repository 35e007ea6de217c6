#include "mcp/tools.h"
#include "common/blocking_pool.h"
#include "common/json_weight.h"

#include <atomic>
#include <mutex>

#include "agentdocs/capabilities.h"
#include "bridge/bridge_protocol.h"
#include "bridge/bridge_queue.h"
#include "export/export_route.h"
#include "export/export_save.h"
#include "export/validation.h"
#include "workflows/export_review.h"
#include "workflows/folder_workflow.h"
#include "workflows/project_polish.h"

namespace zentu::mcp {

using nlohmann::json;

const char* const kLocalEssenceCutHelpText =
    "本版本不含独立的 Node MCP 工具或命令行程序，本地 ffmpeg 精华剪辑用本服务的工具完成：media_import 以 tauriPath "
    "导入素材，timeline_apply 把选中的片段排到主轨（B-roll 用 mutedSourceAudio 静音），project_export 带 output "
    "绝对路径导出（页面无法导出时桌面端用本地 ffmpeg 导出主视觉时间线），再用 export_validate 验收。硬规则：主口播保声，"
    "B-roll 静音覆盖，字幕来自原声/确认稿，导出后验 video/audio stream 和音量。";

namespace {

// What the page's last fresh report says of its bridge: which backend answers, if any.
std::string bridge_health_text(const bridge::BridgeCallStatusSnapshot& snapshot) {
  // The engine reports at least every second; an older report says nothing of the bridge now.
  constexpr bridge::TimeMs kFreshMs = 10000;
  if (!snapshot.frontend_status || !snapshot.frontend_status->is_object() || !snapshot.frontend_status_age_ms ||
      *snapshot.frontend_status_age_ms > kFreshMs)
    return kHealthWaitingText;
  const json& status = *snapshot.frontend_status;
  auto text_member = [&](const char* name) {
    auto it = status.find(name);
    return it != status.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string bridge_status = text_member("bridgeStatus");
  auto has = status.find("hasZentuAI");
  const bool published = has != status.end() && *has == true;
  if (bridge_status == "failed") {
    const std::string error = text_member("bridgeError");
    return "墨维AI剪辑 MCP Server 运行正常，但编辑器 Bridge 启动失败" + (error.empty() ? std::string("。") : "：" + error);
  }
  if (!published) return kHealthWaitingText;
  // "ready" names its backend: the project store answers the projects list only.
  if (bridge_status == "ready") return text_member("bridgeBackend") == "store" ? kHealthStoreText : kHealthReadyText;
  if (bridge_status == "fallback_indexeddb_ready") return kHealthFallbackText;
  return "墨维AI剪辑 MCP Server 运行正常，页面已连接，编辑器 Bridge 仍在加载（" +
         (bridge_status.empty() ? std::string("未知状态") : bridge_status) + "）。";
}

}  // namespace

std::string health_text(const bridge::BridgeCallStatusSnapshot& snapshot) {
  std::string text = bridge_health_text(snapshot);
  if (const auto& crash = snapshot.last_page_crash) text += bridge::page_crash_health_text(*crash);
  return text;
}

namespace {

// The workflows, each making its bridge calls with this server's wait policy.
exporting::RawBridgeCall workflow_bridge_call(McpState state) {
  return [state = std::move(state)](std::string method, json args) {
    return execute_bridge_call(state, std::move(method), std::move(args));
  };
}

// The workflow's calls, each carrying the project the tool arguments name (`projectId`) when its
// method acts on the current project, so the page refuses every step unless that project is current.
exporting::RawBridgeCall scoped_to_caller_project(exporting::RawBridgeCall call, const json& arguments) {
  json project_id = bridge::caller_project_id(arguments);
  if (project_id.is_null()) return call;
  return [call = std::move(call), project_id = std::move(project_id)](std::string method, json args) {
    json scoped = bridge::with_caller_project(method, std::move(args), project_id);
    return call(std::move(method), std::move(scoped));
  };
}

ToolHandlers workflow_handlers() {
  ToolHandlers handlers;
  handlers.project_polish = [](McpState state, json args) {
    auto call = scoped_to_caller_project(workflow_bridge_call(std::move(state)), args);
    return workflows::execute_project_polish(std::move(args), std::move(call));
  };
  handlers.ai_export_review_loop = [](McpState state, json args) {
    auto call = scoped_to_caller_project(workflow_bridge_call(std::move(state)), args);
    return workflows::run_ai_export_review_loop(std::move(args), std::move(call));
  };
  handlers.ai_editing_from_folder = [](McpState state, json args) {
    auto roots = state.media_roots;
    return workflows::execute_ai_editing_from_folder(std::move(args), std::move(roots),
                                                     workflow_bridge_call(std::move(state)));
  };
  return handlers;
}

std::mutex g_settings_mutex;
ToolHandlers g_handlers = workflow_handlers();
BridgeWaitPolicy g_wait_policy;
std::atomic<std::uint16_t> g_bound_port{0};

}  // namespace

json tool_result(std::string text, bool is_error) {
  json item = json::object();
  item["type"] = "text";
  item["text"] = std::move(text);
  json result = json::object();
  result["content"] = json::array({std::move(item)});
  if (is_error) result["isError"] = true;
  return result;
}

std::string pretty_json(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::strict); }

std::string pretty_json(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

void set_tool_handlers(ToolHandlers handlers) {
  std::lock_guard lock(g_settings_mutex);
  g_handlers = std::move(handlers);
}

ToolHandlers tool_handlers() {
  std::lock_guard lock(g_settings_mutex);
  return g_handlers;
}

std::string unavailable_tool_text(std::string_view tool) {
  return std::string(tool) + " 暂不可用：此版本尚未接入该功能";
}

void set_bridge_wait_policy(BridgeWaitPolicy policy) {
  std::lock_guard lock(g_settings_mutex);
  g_wait_policy = std::move(policy);
}

namespace {

boost::asio::awaitable<bridge::BridgeCallOutcome> execute_bridge_call_with(McpState state, std::string method, json args,
                                                                           bridge::ExchangeOptions options) {
  BridgeWaitPolicy policy;
  {
    std::lock_guard lock(g_settings_mutex);
    policy = g_wait_policy;
  }
  const bridge::BridgeWaitLimit limit = policy ? policy(method) : bridge::bridge_call_wait_limit(method);
  options.group = state.calls;
  co_return co_await bridge::execute_bridge_call_raw(state.bridge, state.app, std::move(method), std::move(args), limit,
                                                     std::move(options));
}

}  // namespace

boost::asio::awaitable<bridge::BridgeCallOutcome> execute_bridge_call(McpState state, std::string method,
                                                                      json args) {
  co_return co_await execute_bridge_call_with(std::move(state), std::move(method), std::move(args), {});
}

namespace {

template <typename Json>
Json* member(Json& args, const char* name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  return it == args.end() ? nullptr : &*it;
}

// The bridge call of a tool, its arguments taken over (the tool's arguments are not used again).
std::pair<std::string, json> take_tool_bridge_call(std::string_view name, json args) {
  json project_id = bridge::caller_project_id(args);
  std::string method;
  json bridge_args;
  // The method table names the tool of each method and how its arguments are built.
  if (const bridge::BridgeMethod* row = bridge::find_bridge_method_by_tool(name)) {
    method = row->name;
    bridge_args = bridge::bridge_call_arguments(*row, std::move(args));
  } else if (name == "bridge_call") {
    const json* named = member(args, "method");
    method = named && named->is_string() ? named->get<std::string>() : std::string("getProjectSnapshot");
    json* call_args = member(args, "args");
    bridge_args = call_args ? std::move(*call_args) : json::object();
  } else {
    method = std::string(name);
    bridge_args = std::move(args);
  }
  bridge_args = bridge::with_caller_project(method, std::move(bridge_args), project_id);
  return {std::move(method), std::move(bridge_args)};
}

}  // namespace

// The bridge call of a tool; a `projectId` in the tool arguments travels with every call of a
// method that acts on the current project.
std::pair<std::string, json> map_tool_to_bridge(std::string_view name, const json& args) {
  return take_tool_bridge_call(name, args);
}

namespace {

boost::asio::awaitable<json> run_handler(const ToolHandler& handler, std::string_view name, McpState state,
                                         json arguments) {
  if (!handler) co_return tool_result(unavailable_tool_text(name), true);
  co_return co_await handler(std::move(state), std::move(arguments));
}

bool is_get_capabilities_call(const json& args) {
  const json* method = member(args, "method");
  return method && method->is_string() && method->get_ref<const std::string&>() == "getCapabilities";
}

}  // namespace

void set_bound_mcp_port(std::uint16_t port) {
  g_bound_port = port;
  agentdocs::record_bound_mcp_port(port);  // for the document the HTTP API serves
}

json mcp_capabilities_payload() {
  auto ports = agentdocs::ports_in_use();
  if (auto bound = g_bound_port.load()) ports.mcp = bound;
  return agentdocs::capabilities_payload(ports);
}

boost::asio::awaitable<json> execute_export_validate(json arguments) {
  auto request = exporting::read_validation_request(arguments);
  if (!request) co_return tool_result("export_validate 参数无效：" + request.error(), true);
  auto result = co_await exporting::validate_export_file(std::move(*request));
  if (!result) co_return tool_result(result.error(), true);
  nlohmann::ordered_json value = *result;  // declared member order, `ok` first
  co_return tool_result(pretty_json(value), !result->ok);
}

boost::asio::awaitable<json> execute_tool(McpState state, std::string name, json arguments) {
  if (name == "bridge_status") {
    auto snapshot = bridge::bridge_status_snapshot(state.bridge);
    co_return tool_result(pretty_json(bridge::to_ordered_json(snapshot)));
  }
  if (name == "capabilities" || (name == "bridge_call" && is_get_capabilities_call(arguments)))
    co_return tool_result(pretty_json(mcp_capabilities_payload()));
  if (name == "health") co_return tool_result(health_text(bridge::bridge_status_snapshot(state.bridge)));
  if (name == "local_essence_cut_help") co_return tool_result(kLocalEssenceCutHelpText);
  // Every other tool reads named arguments: any other JSON value would read as none given. A list
  // beyond its bound is refused before a workflow starts work that a later step would refuse.
  // Arguments of many values are walked on the blocking pool (and dropped there when refused), so
  // that the connections sharing this loop are answered meanwhile.
  auto refused = co_await on_blocking_pool_when(is_heavy_json(arguments), [&]() -> std::optional<std::string> {
    auto refusal = !arguments.is_object() && !arguments.is_null()
                       ? std::optional(bridge::arguments_not_object_text(name, arguments))
                       : bridge::list_bound_refusal(name, arguments);
    if (refusal) arguments = nullptr;
    return refusal;
  });
  if (refused) co_return tool_result(std::move(*refused), true);
  // Listings and reads touch the disk: they run on the blocking pool, not on the server's loop.
  if (name.starts_with("local_media_")) {
    if (auto local = co_await on_blocking_pool([&] { return execute_local_media_tool(name, arguments, state); }))
      co_return std::move(*local);
  }

  if (name == "project_polish") co_return co_await run_handler(tool_handlers().project_polish, name, state, arguments);
  if (name == "project_export") {
    exporting::RawBridgeCall call = scoped_to_caller_project(
        [state](std::string method, json args) { return execute_bridge_call(state, std::move(method), std::move(args)); },
        arguments);
    co_return co_await exporting::execute_project_export(std::move(arguments), std::move(call));
  }
  if (name == "export_validate" || name == "project_export_validate")
    co_return co_await execute_export_validate(std::move(arguments));
  if (name == "ai_export_review_loop") {
    auto loop = tool_handlers().ai_export_review_loop;
    if (!loop) co_return tool_result(unavailable_tool_text(name), true);
    auto outcome = co_await loop(state, std::move(arguments));
    if (!outcome) co_return tool_result(outcome.error(), true);
    co_return tool_result(pretty_json(*outcome));
  }
  if (name == "ai_editing_from_folder")
    co_return co_await run_handler(tool_handlers().ai_editing_from_folder, name, state, arguments);

  // The tool's arguments go to the page as the call's (their lists were checked above), moved.
  auto [method, bridge_args] = take_tool_bridge_call(name, std::move(arguments));
  bridge::ExchangeOptions options;
  options.lists_checked = true;
  auto outcome = co_await execute_bridge_call_with(state, std::move(method), std::move(bridge_args), std::move(options));
  if (!outcome) co_return tool_result(outcome.error(), true);
  // The review's frames go to files in a private folder of this call; the answer names them.
  if (name == "ai_cut_review") {
    auto folders = state.answer_folders ? state.answer_folders : exporting::process_answer_folders();
    co_await on_blocking_pool([&] {
      return exporting::externalize_inline_images(*outcome, [&] { return folders->make("cut-review"); });
    });
  }
  // An answer of many values is written out (and dropped) on the blocking pool.
  co_return co_await on_blocking_pool_when(is_heavy_json(*outcome), [&] {
    const json answer = std::move(*outcome);
    return tool_result(pretty_json(answer));
  });
}

}  // namespace zentu::mcp
