#include "http/routes.h"
#include "common/blocking_pool.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/url/parse.hpp>

#include "bridge/bridge_protocol.h"
#include "common/json_text.h"
#include "common/server_listening.h"
#include "http/bridge_reply.h"
#include "http/external_routes.h"
#include "media/media_files.h"
#include "media/media_roots.h"

namespace zentu::http {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

Response answer(BridgeReply reply) { return bridge_response(reply.status, std::move(reply.body)); }

// ---- locally answered ----------------------------------------------------------------------

// Each server's state as health names it: {"http": {"port", "state"}, "mcp": {...}}, a server that
// gave up with its `error`; and the servers not listening yet.
json servers_json(const std::vector<ServerReport>& reports, std::vector<std::string>& starting) {
  json servers = json::object();
  for (const auto& report : reports) {
    json one = {{"state", server_state_name(report.state)}};
    if (report.state == ServerState::listening) one["port"] = report.port;
    if (report.state == ServerState::failed) one["error"] = report.error;
    if (report.state == ServerState::starting) starting.push_back(report.name);
    servers[report.name] = std::move(one);
  }
  return servers;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

// The health answer without a page crash: its status and body.
struct HealthAnswer {
  unsigned status = 200;
  json body;
};

HealthAnswer health_answer() {
  std::vector<std::string> starting;
  HealthAnswer answer{200, {{"ok", true}, {"servers", servers_json(server_reports(), starting)}, {"service", "zentu"}, {"version", "0.2.0"}}};
  if (!starting.empty()) {
    std::string names;
    for (const auto& name : starting) names += (names.empty() ? "" : " and ") + upper(name);
    answer.status = 503;
    answer.body["ok"] = false;
    answer.body["code"] = "servers_starting";
    answer.body["error"] = "the " + names + " server" + (starting.size() > 1 ? "s are" : " is") +
                           " not listening yet; ask /api/health again shortly";
  }
  return answer;
}

asio::awaitable<Response> health_handler(AppState state) {
  // Health answers 200 only once every server the app starts listens (or gave up: its port was
  // taken), so a client that polls it may connect to either server at once; until then 503
  // (`servers_starting`, Retry-After 1) naming those still starting. After the page's web process
  // has ended it names the last crash (`lastPageCrash`). Each loop keeps the answer it rendered
  // until a server's report changes.
  thread_local std::uint64_t rendered_generation = 0;
  thread_local unsigned rendered_status = 200;
  thread_local std::string rendered_body;
  Response r;
  r.headers.reserve(3);  // these and the cross-origin layer's Vary
  r.headers.emplace_back("Content-Type", "application/json");
  if (auto crash = state.bridge_queue ? state.bridge_queue->last_page_crash() : std::nullopt) {
    HealthAnswer answer = health_answer();
    answer.body["lastPageCrash"] = bridge::page_crash_health_json(*crash);
    r.status = answer.status;
    r.body = dump_json(answer.body);
  } else {
    if (const auto generation = server_reports_generation(); generation != rendered_generation) {
      HealthAnswer answer = health_answer();
      rendered_status = answer.status;
      rendered_body = dump_json(answer.body);
      rendered_generation = generation;
    }
    r.status = rendered_status;
    r.body = rendered_body;
  }
  if (r.status == 503) r.headers.emplace_back("Retry-After", "1");
  co_return r;
}

asio::awaitable<Response> bridge_status_handler(AppState state) {
  auto snapshot = bridge::bridge_status_snapshot(state.bridge_queue);
  co_return Response::json(200, json{{"bridge", bridge::to_json_value(snapshot)}, {"ok", true}, {"service", "zentu"}});
}

// ---- POST /api/bridge ----------------------------------------------------------------------

struct BridgeCallRequest {
  std::string method;
  std::optional<json> args;  // absent and null both mean no arguments
};

// Decodes the body of POST /api/bridge: an object with `method` (string, required) and `args`
// (any, optional), each at most once; or the array [method, args]. Anything else fails with the
// decoder's message (422), except an array longer than two, which is a syntax error (400). The
// arguments are moved out of the body.
std::expected<BridgeCallRequest, Response> decode_bridge_call_request(ParsedBody& body) {
  json& v = body.value;
  BridgeCallRequest out;
  auto take_method = [&](const json& m, std::string_view where) -> std::optional<Response> {
    if (!m.is_string())
      return deserialize_error(std::string(where) + ": invalid type: " + json_kind_text(m) + ", expected a string");
    out.method = m.get<std::string>();
    return std::nullopt;
  };
  if (v.is_object()) {
    for (const auto& key : body.repeated_top_level_keys)
      if (key == "method" || key == "args") return std::unexpected(deserialize_error("duplicate field `" + key + "`"));
    auto m = v.find("method");
    if (m == v.end()) return std::unexpected(deserialize_error("missing field `method`"));
    if (auto error = take_method(*m, "method")) return std::unexpected(std::move(*error));
    if (auto a = v.find("args"); a != v.end() && !a->is_null()) out.args = std::move(*a);
    return out;
  }
  if (v.is_array()) {
    if (v.size() > 2)
      return std::unexpected(Response::text(
          400, "Failed to parse the request body as JSON: trailing characters: the array form of "
               "BridgeCallRequest holds exactly 2 elements, found " + std::to_string(v.size())));
    if (v.size() < 2)
      return std::unexpected(deserialize_error("invalid length " + std::to_string(v.size()) +
                                               ", expected struct BridgeCallRequest with 2 elements"));
    if (auto error = take_method(v[0], "[0]")) return std::unexpected(std::move(*error));
    if (!v[1].is_null()) out.args = std::move(v[1]);
    return out;
  }
  return std::unexpected(
      deserialize_error("invalid type: " + json_kind_text(v) + ", expected struct BridgeCallRequest"));
}

asio::awaitable<Response> bridge_call_handler(AppState state, RouteInput& in) {
  auto request = decode_bridge_call_request(in.body);
  if (!request) co_return std::move(request.error());
  co_return answer(co_await call_bridge(std::move(state), std::move(request->method), std::move(request->args)));
}

// ---- members read from a dynamic body ------------------------------------------------------

const json* member(const json& body, const char* name) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(name);
  return it == body.end() ? nullptr : &*it;
}

json string_member_or(const json& body, const char* name, const char* fallback) {
  auto m = member(body, name);
  return m && m->is_string() ? *m : json(fallback);
}

// A non-negative integer written without fraction or exponent that fits in 64 bits, capped;
// anything else gives the default.
std::uint64_t unsigned_member(const json& body, const char* name, std::uint64_t cap, std::uint64_t fallback) {
  auto m = member(body, name);
  if (!m || !m->is_number_unsigned()) return fallback;
  auto value = m->get<std::uint64_t>();
  return value > cap ? cap : value;
}

Response media_failure(unsigned status, const media::BridgeError& error) {
  return Response::json(status, json{{"error", error.message()}});
}

// The `projectId` query parameter, percent-decoded; null when absent or the target does not parse.
json query_project_id(const Request& request) {
  auto target = boost::urls::parse_origin_form(request.target);
  if (!target) return nullptr;
  auto params = target->params();
  auto it = params.find("projectId");
  if (it == params.end()) return nullptr;
  return json((*it).value);
}

// A route without a body: the caller may name the project it means with `?projectId=`; the
// call is then sent with it (and refused by the page unless that project is current).
asio::awaitable<Response> forward_call(AppState state, std::string method, std::uint64_t seconds, json project_id) {
  std::optional<json> args;
  if (json scoped = bridge::with_caller_project(method, json(nullptr), project_id); !scoped.is_null())
    args = std::move(scoped);
  co_return answer(co_await call_bridge_with_timeout(std::move(state), std::move(method), std::move(args), seconds));
}

asio::awaitable<Response> forward_args_call(AppState state, std::string method, std::uint64_t seconds, json args) {
  co_return answer(co_await call_bridge_with_timeout(std::move(state), std::move(method), std::move(args), seconds));
}

asio::awaitable<Response> api_local_media_roots(AppState state) {
  auto roots = media::get_authorized_media_roots_inner(*state.media_roots);
  if (!roots) co_return media_failure(500, roots.error());
  co_return Response::json(200, json(*roots));
}

asio::awaitable<Response> api_local_media_authorize(AppState state, json body) {
  std::string path = string_member_or(body, "path", "").get<std::string>();
  auto root = media::authorize_media_folder_inner(path, *state.media_roots);
  if (!root) co_return media_failure(400, root.error());
  co_return Response::json(200, json(*root));
}

asio::awaitable<Response> api_local_media_list(AppState state, json body) {
  std::string path = string_member_or(body, "path", "").get<std::string>();
  const auto depth = unsigned_member(body, "maxDepth", 16, 6);
  const auto entries = unsigned_member(body, "maxEntries", 20000, 2000);
  auto listing = co_await on_blocking_pool([&] {
    return media::list_media_folder_inner_with_options(path, *state.media_roots, depth, entries);
  });
  if (!listing) co_return media_failure(400, listing.error());
  co_return Response::json(200, json(*listing));
}

asio::awaitable<Response> api_local_media_read(AppState state, json body) {
  std::string path = string_member_or(body, "path", "").get<std::string>();
  const auto limit = unsigned_member(body, "maxBytes", 26214400, 26214400);
  auto payload = co_await on_blocking_pool(
      [&] { return media::read_media_file_base64_inner_with_limit(path, *state.media_roots, limit); });
  if (!payload) co_return media_failure(400, payload.error());
  co_return Response::json(200, json(*payload));
}

asio::awaitable<Response> api_local_media_available() { co_return Response::json(200, true); }

}  // namespace

void register_routes(Router& router, const AppState& state) {
  using B = BodyKind;
  // 1-3
  router.add("GET", "/api/health", B::none, [state](RouteInput&) { return health_handler(state); });
  router.add("POST", "/api/bridge", B::json,
             [state](RouteInput& in) { return bridge_call_handler(state, in); });
  router.add("GET", "/api/bridge/status", B::none, [state](RouteInput&) { return bridge_status_handler(state); });
  // 4-6
  router.add("GET", "/api/capabilities", B::none, [](RouteInput&) { return api_capabilities(); });
  router.add("GET", "/api/skills", B::none, [state](RouteInput&) { return api_bundled_skills(state); });
  router.add("GET", "/api/skills/download/{file_name}", B::none,
             [state](RouteInput& in) { return api_bundled_skill_download(state, in.params["file_name"]); });
  // The routes that forward one bridge call, as the method table names them, each waiting as the
  // table says: a method without arguments takes no body (the caller may name its project with
  // `?projectId=`), any other a JSON body from which the table's `input` builds its arguments (the
  // body's `projectId` going with them when the method acts on the current project).
  for (const bridge::BridgeMethod& method : bridge::bridge_methods()) {
    if (method.route_path.empty()) continue;
    const std::string name = method.name;
    const std::uint64_t seconds = *method.route_wait_seconds;
    if (method.args == "none") {
      router.add(method.route_verb, method.route_path, B::none, [state, name, seconds](RouteInput& in) {
        return forward_call(state, name, seconds, query_project_id(in.request));
      });
    } else {
      router.add(method.route_verb, method.route_path, B::json, [state, &method, seconds](RouteInput& in) {
        // The body is not read again: its value moves into the call's arguments, never copied.
        json project_id = bridge::caller_project_id(in.body.value);
        json args = bridge::with_caller_project(
            method.name, bridge::bridge_call_arguments(method, std::move(in.body.value)), project_id);
        return forward_args_call(state, method.name, seconds, std::move(args));
      });
    }
  }
  router.add("POST", "/api/ai-editing/from-folder", B::json,
             [state](RouteInput& in) { return api_ai_editing_from_folder(state, std::move(in.body.value)); });
  // 26-27
  router.add("POST", "/api/export", B::json, [state](RouteInput& in) { return api_project_export(state, in); });
  router.add("POST", "/api/export/validate", B::json, [](RouteInput& in) { return api_project_export_validate(in); });
  // 32-36: local media, straight on the shared allow-list
  router.add("GET", "/api/local-media/available", B::none, [](RouteInput&) { return api_local_media_available(); });
  router.add("GET", "/api/local-media/roots", B::none, [state](RouteInput&) { return api_local_media_roots(state); });
  router.add("POST", "/api/local-media/authorize", B::json,
             [state](RouteInput& in) { return api_local_media_authorize(state, std::move(in.body.value)); });
  router.add("POST", "/api/local-media/list", B::json,
             [state](RouteInput& in) { return api_local_media_list(state, std::move(in.body.value)); });
  router.add("POST", "/api/local-media/read", B::json,
             [state](RouteInput& in) { return api_local_media_read(state, std::move(in.body.value)); });
}

}  // namespace zentu::http
