#pragma once
// The bridge methods as one table (bridge_methods.json, embedded at build time): each method's
// name, how the engine calls it, how long native callers wait for it and the engine's own limits.
// The MCP waits, the HTTP routes' seconds, the capabilities lists and the engine's dispatch all
// read this table; the page's TypeScript union of method names is generated from the same file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zentu::bridge {

struct BridgeMethod {
  std::string name;
  std::string args;    // "none", "object", "path" or "seconds"
  std::string answer;  // "result", "ok" or "engine"
  std::uint64_t native_wait_seconds = 30;
  std::optional<std::uint64_t> route_wait_seconds;  // absent: no HTTP route of its own
  std::uint64_t ready_ms = 12000;
  std::uint64_t call_ms = 30000;
  // The table's `access` "read": the method only reads, so a call of it that went nowhere may be
  // sent again as it is.
  bool read_only = false;
  // "current": reads or changes the current project, and takes the caller's optional projectId;
  // "choose": lists, creates or opens projects; empty: no project.
  std::string project;
  // The HTTP route that forwards the method ("GET", "/api/projects"); empty: none of its own.
  std::string route_verb;
  std::string route_path;
  // The MCP tool that forwards it; empty: none.
  std::string tool;
  // How the route and the tool build the page arguments (bridge_arguments.h); empty: as given.
  std::string input;
};

// The table's JSON text, exactly as in the source tree.
std::string_view bridge_methods_json();

// Every method, in the order of the capabilities answer. Parsed once; throws std::logic_error at
// first use if the table is malformed (a build-time mistake the unit tests catch).
const std::vector<BridgeMethod>& bridge_methods();
const BridgeMethod* find_bridge_method(std::string_view name);
// The method names in table order.
std::vector<std::string> bridge_method_names();
// The method the MCP tool `tool` forwards, or null.
const BridgeMethod* find_bridge_method_by_tool(std::string_view tool);
// The page arguments of a call of `method` built from the caller's JSON as its row's `input` says;
// none at all for a method whose args are "none". Input that is neither an object nor null comes
// back unchanged, for the refusal below. Takes the input over (shaped_arguments).
nlohmann::json bridge_call_arguments(const BridgeMethod& method, nlohmann::json input);
// The refusal of a call whose arguments are not an object ("{method} takes an object of named
// arguments (got {value})"), for a method of the table that takes arguments; nullopt when the
// arguments are an object or null, or the method takes none or is not in the table.
std::optional<std::string> bridge_arguments_refusal(std::string_view method, const nlohmann::json& args);
// "{who} takes an object of named arguments (got {value})", the value's JSON cut after 200 bytes.
std::string arguments_not_object_text(std::string_view who, const nlohmann::json& args);

// The bounds of agents' arguments (the table's `inputBounds`): the most items a list may hold by
// its member name, `other_lists` for any other list, the most captions and clips that may overlap
// at one moment (counting those already on their tracks), the most clips one call may lay by
// looping one source, and the most characters of a project name. The page checks them; the
// capabilities document and the MCP tool schemas state them, and the native side checks the lists
// and project names it reads itself.
struct InputBounds {
  std::vector<std::pair<std::string, std::uint64_t>> lists;  // by member name, sorted
  std::uint64_t other_lists = 0;
  std::uint64_t stacked_captions = 0;
  std::uint64_t stacked_clips = 0;
  std::uint64_t looped_clips = 0;
  std::uint64_t project_name = 0;  // characters (Unicode code points)
};
const InputBounds& bridge_input_bounds();
// The most items the list named `name` may hold.
std::uint64_t bridge_list_bound(std::string_view name);
// The refusal of arguments holding a list longer than its bound, wherever it stands: a list is
// bounded by its member name (a list inside a list by its parent's), any other by `other_lists`.
// "{who} {path} must hold at most {bound} items (got {count})", the path as the caller wrote it
// ("timeline.main", "updates[0].elementIds"); nullopt when every list is within its bound.
std::optional<std::string> list_bound_refusal(std::string_view who, const nlohmann::json& args);
// The refusal of a project name no project may take, as the page words it: "{who} must hold at most
// {bound} characters (got {n})", or "{who} must hold no control character (got U+XXXX at character
// {i})" (C0, DEL and C1 controls); nullopt for a name that may be stored. `name` is UTF-8 text.
std::optional<std::string> project_name_refusal(std::string_view who, std::string_view name);
// How long POST /api/bridge waits for any method.
std::uint64_t bridge_generic_route_wait_seconds();

// The wait of an MCP tool or workflow for the method (the table's default for unknown names).
std::uint64_t bridge_native_wait_seconds(std::string_view method);
// The wait of the HTTP route that forwards the method; throws std::logic_error when the table
// gives the method no route wait (a route wired to the wrong method).
std::uint64_t bridge_route_wait_seconds(std::string_view method);

// The project an agent's arguments name with `projectId`: the member itself when the arguments
// are an object holding it and it is not null, else null.
nlohmann::json caller_project_id(const nlohmann::json& arguments);
// The project a page's status names as current: its `projectId` when that is a non-empty string.
std::optional<std::string> current_project_id(const nlohmann::json& status);

// The arguments of a call of `method` with the caller's `project_id` added, when the method acts on
// the current project and a project was named; the page then refuses the call (code
// "project_mismatch") unless that project is current. Other calls' arguments come back unchanged;
// absent (null) arguments of a scoped call become an object.
nlohmann::json with_caller_project(std::string_view method, nlohmann::json args, const nlohmann::json& project_id);

}  // namespace zentu::bridge
