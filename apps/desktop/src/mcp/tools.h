#pragma once
// Tool calls: dispatch of one `tools/call` to local work, the local media tools, an export or
// workflow, or the page through a bridge call; and the tool result form.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "bridge/bridge_call.h"
#include "common/agent_token.h"
#include "mcp/mcp_state.h"

namespace zentu::mcp {

// {"content":[{"text":T,"type":"text"}]} plus "isError":true when failed (never false).
nlohmann::json tool_result(std::string text, bool is_error = false);

// Two-space indentation, ": " after names, {} and [] when empty, no final line break.
// Throws nlohmann::json::type_error for text that is not UTF-8.
std::string pretty_json(const nlohmann::json& value);
std::string pretty_json(const nlohmann::ordered_json& value);

// Answers one tool call; never fails (every failure is a tool result with isError).
boost::asio::awaitable<nlohmann::json> execute_tool(McpState state, std::string name, nlohmann::json arguments);

// The bridge method and arguments for a tool; a name not in the table passes through.
std::pair<std::string, nlohmann::json> map_tool_to_bridge(std::string_view name, const nlohmann::json& arguments);

// The agent token that `ai_editing_workflow` adds as `aiAgentToken` (shared with the HTTP API).
using zentu::zentu_ai_agent_token_json;

// The five local media tools; nullopt for any other name.
std::optional<nlohmann::json> execute_local_media_tool(std::string_view name, const nlohmann::json& arguments,
                                                       const McpState& state);

// `export_validate` and `project_export_validate`: the arguments read as a validation request,
// the validation run, the result as pretty JSON (isError when it did not pass).
boost::asio::awaitable<nlohmann::json> execute_export_validate(nlohmann::json arguments);

// The capabilities document as the MCP tools give it (with the port this server bound).
nlohmann::json mcp_capabilities_payload();
// Noted by start_mcp_server once it listens.
void set_bound_mcp_port(std::uint16_t port);

// ---- The workflows (the workflows module) ----
// Each handler returns a complete tool result. By default the workflows answer; tests may install
// others. A tool whose handler is empty answers with isError and unavailable_tool_text().
using ToolHandler = std::function<boost::asio::awaitable<nlohmann::json>(McpState, nlohmann::json)>;

// The export review loop answers with its value (written here as pretty JSON) or an error text
// (written here with isError).
using ValueToolHandler = std::function<boost::asio::awaitable<std::expected<nlohmann::json, std::string>>(
    McpState, nlohmann::json)>;

struct ToolHandlers {
  ToolHandler project_polish;              // execute_project_polish
  ValueToolHandler ai_export_review_loop;  // run_ai_export_review_loop
  ToolHandler ai_editing_from_folder;      // execute_ai_editing_from_folder
};

// Installs the handlers (call before serving; later calls replace them).
void set_tool_handlers(ToolHandlers handlers);
ToolHandlers tool_handlers();

// "{tool} 暂不可用：此版本尚未接入该功能"
std::string unavailable_tool_text(std::string_view tool);

// How long a bridge call of each method waits. Defaults to the bridge's table; tests install a
// short wait.
using BridgeWaitPolicy = std::function<bridge::BridgeWaitLimit(std::string_view method)>;
void set_bridge_wait_policy(BridgeWaitPolicy policy);

// One bridge call with the method's wait: the page's answer, or the failure text. Takes the state
// by value: the call may outlive the caller's copy.
boost::asio::awaitable<bridge::BridgeCallOutcome> execute_bridge_call(McpState state, std::string method,
                                                                      nlohmann::json args);

// The `health` text: the server runs, and what the page's last status report (at most 10 s old)
// says of its bridge: the editor's bridge ready, only the project store answering (the projects
// list), the engine's fallback bridge, a bridge whose start failed, a page still loading, or, with
// no fresh report, that the server waits for the bridge; then, once the page's web process has
// ended, when and how ("网页进程曾于 {UTC time} 崩溃，页面已重新加载。") and the call it was running
// (bridge::page_crash_health_text).
std::string health_text(const bridge::BridgeCallStatusSnapshot& snapshot);
inline constexpr const char* kHealthWaitingText = "墨维AI剪辑 MCP Server 运行正常，等待 Bridge 连接。";
inline constexpr const char* kHealthReadyText = "墨维AI剪辑 MCP Server 运行正常，编辑器 Bridge 已就绪。";
inline constexpr const char* kHealthStoreText =
    "墨维AI剪辑 MCP Server 运行正常，Bridge 已连接（项目库：可列出项目，编辑器加载后全部工具可用）。";
inline constexpr const char* kHealthFallbackText =
    "墨维AI剪辑 MCP Server 运行正常，Bridge 已连接（fallback_indexeddb 精简模式：项目读写、轻量素材导入和基础时间线可用，"
    "编辑器接管后全部工具可用）。";

extern const char* const kLocalEssenceCutHelpText;

}  // namespace zentu::mcp
