#include "http/router.h"

#include <cstdio>
#include <exception>

#include <boost/url/decode_view.hpp>
#include <boost/url/pct_string_view.hpp>

#include "common/blocking_pool.h"
#include "common/env.h"
#include "common/origin_policy.h"

namespace zentu::http {

namespace {

constexpr const char* kVary = "origin, access-control-request-method, access-control-request-headers";

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.empty() || path.front() != '/') return out;
  path.remove_prefix(1);
  for (;;) {
    auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view segment) {
  auto checked = boost::urls::make_pct_string_view(segment);
  if (!checked) return std::nullopt;
  std::string out = checked->decode();
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

Response forbidden(std::string_view what) {
  return Response::json(403, nlohmann::json{{"error", std::string(what)}});
}

// A JSON body that Response::json left unwritten (a heavy one) is written on the blocking pool,
// and its value dropped there, so that the connections sharing this loop are answered meanwhile.
boost::asio::awaitable<void> write_unwritten_json(Response& response) {
  if (!response.unwritten_json) co_return;
  response.body = co_await on_blocking_pool([&response] {
    const nlohmann::json value = std::move(*response.unwritten_json);
    response.unwritten_json.reset();
    return dump_json(value);
  });
}

}  // namespace

Router::Router(std::vector<std::string> admitted) : admitted_(std::move(admitted)) {}

void Router::add(std::string method, std::string path, BodyKind body, Handler handler) {
  Route route{std::move(method), {}, body, std::move(handler)};
  for (auto segment : split_path(path)) route.segments.emplace_back(segment);
  routes_.push_back(std::move(route));
}

bool Router::has_route(std::string_view method, std::string_view path) const {
  const auto segments = split_path(path);
  for (const auto& route : routes_) {
    if (route.method != method || route.segments.size() != segments.size()) continue;
    bool match = true;
    for (std::size_t i = 0; i < segments.size() && match; ++i)
      match = route.segments[i] == segments[i] || (route.segments[i].starts_with('{') && !segments[i].empty());
    if (match) return true;
  }
  return false;
}

void Router::add_cors(Response& response, std::optional<std::string_view> origin) const {
  response.set_header("Vary", kVary);
  if (origin && is_origin_admitted(*origin, admitted_)) {
    response.set_header("Access-Control-Allow-Origin", std::string(*origin));
    response.set_header("Access-Control-Expose-Headers", "*");
  }
}

boost::asio::awaitable<Response> Router::handle(Request request) const {
  auto origin = request.header("origin");
  // Without authentication of its own, the API must not be reachable from web pages: a
  // rebinding DNS name shows in Host, a foreign page in Origin.
  auto host = request.header("host");
  if (host && (usual_host_.empty() || *host != usual_host_) && !is_loopback_host(*host, port_)) {
    Response r = forbidden("Host not allowed");
    add_cors(r, std::nullopt);
    co_return r;
  }
  if (request.method == "OPTIONS") {
    Response r = Response::empty(200);
    r.set_header("Vary", kVary);
    if (origin && is_origin_admitted(*origin, admitted_)) {
      r.set_header("Access-Control-Allow-Origin", std::string(*origin));
      r.set_header("Access-Control-Allow-Methods", "*");
      r.set_header("Access-Control-Allow-Headers", "*");
    }
    co_return r;
  }
  if (origin && !is_origin_admitted(*origin, admitted_)) {
    Response r = forbidden("Origin not allowed");
    add_cors(r, std::nullopt);
    co_return r;
  }
  Response response;
  try {
    // Finding the route is plain code: only the handler's own frame is added per request.
    auto match = find_route(request);
    if (!match) {
      response = std::move(match.error());
    } else {
      RouteInput input{request, std::move(match->params), {}};
      std::optional<Response> refused;
      if (match->route->body == BodyKind::json) {
        // A body of up to 2 MiB may hold a million values, hundreds of milliseconds to parse: a
        // long one is parsed on the blocking pool, so that the connections sharing this loop are
        // answered meanwhile.
        std::expected<ParsedBody, Response> body = std::unexpected(Response{});
        if (request.body.size() < kParseOnLoopBytes) body = take_json_body(request);
        else body = co_await on_blocking_pool([&request] { return take_json_body(request); });
        if (body) input.body = std::move(*body);
        else refused = std::move(body.error());
      }
      if (refused) response = std::move(*refused);
      else response = co_await match->route->handler(input);
    }
    co_await write_unwritten_json(response);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[http] %s %s: handler failed: %s\n", request.method.c_str(),
                 std::string(request.path()).c_str(), e.what());
    response = Response::json(500, nlohmann::json{{"error", e.what()}});
  }
  add_cors(response, origin);
  co_return response;
}

std::expected<Router::Match, Response> Router::find_route(const Request& request) const {
  auto segments = split_path(request.path());
  std::vector<std::string> allowed;
  bool bad_encoding = false;
  for (const auto& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    std::map<std::string, std::string> params;
    bool match = true;
    for (std::size_t i = 0; i < segments.size() && match; ++i) {
      const auto& pattern = route.segments[i];
      if (pattern.size() > 2 && pattern.front() == '{' && pattern.back() == '}') {
        // A parameter is one non-empty segment.
        if (segments[i].empty()) match = false;
        else if (auto decoded = percent_decode(segments[i])) params[pattern.substr(1, pattern.size() - 2)] = *decoded;
        else bad_encoding = true, match = false;
      } else {
        match = pattern == segments[i];
      }
    }
    if (!match) continue;
    // The first route that takes the method answers; `allowed` only matters when none does.
    if (route.method == request.method || (route.method == "GET" && request.method == "HEAD"))
      return Match{&route, std::move(params)};
    allowed.push_back(route.method);
    if (route.method == "GET") allowed.push_back("HEAD");
  }
  if (allowed.empty()) {
    if (bad_encoding)
      return std::unexpected(Response::text(400, "Invalid URL: path parameter is not valid percent-encoded UTF-8"));
    return std::unexpected(Response::empty(404));
  }
  std::string allow;
  for (const auto& m : allowed) {
    if (allow.find(m) != std::string::npos) continue;
    if (!allow.empty()) allow += ",";
    allow += m;
  }
  Response r = Response::empty(405);
  r.set_header("Allow", allow);
  return std::unexpected(std::move(r));
}

}  // namespace zentu::http
