#pragma once
// Our small router: exact paths with `{name}` segments, the JSON body rules, 404/405 with
// Allow, HEAD on GET routes, the cross-origin layer and the refusal of foreign Host/Origin.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "http/json_body.h"
#include "http/message.h"

namespace zentu::http {

enum class BodyKind {
  none,  // the body is never looked at
  json   // checks 1 to 3 run before the handler; the handler gets the parsed value
};

struct RouteInput {
  const Request& request;
  std::map<std::string, std::string> params;  // percent-decoded path parameters
  ParsedBody body;                            // empty unless the route takes JSON
};

using Handler = std::function<boost::asio::awaitable<Response>(RouteInput&)>;

class Router {
public:
  // `admitted` are the web origins the cross-origin layer admits.
  explicit Router(std::vector<std::string> admitted = {});

  void add(std::string method, std::string path, BodyKind body, Handler handler);

  // The port requests must name in their Host header (the port actually bound).
  void set_port(std::uint16_t port) {
    port_ = port;
    usual_host_ = "127.0.0.1:" + std::to_string(port);
  }

  // Answers one request; never throws (a handler's exception becomes a 500).
  boost::asio::awaitable<Response> handle(Request request) const;

  std::size_t size() const { return routes_.size(); }
  // Whether a route answers `method` on `path` (a `{name}` segment stands for any one segment).
  bool has_route(std::string_view method, std::string_view path) const;

private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;  // "{name}" marks a parameter
    BodyKind body;
    Handler handler;
  };

  struct Match {
    const Route* route;
    std::map<std::string, std::string> params;
  };
  // The route that answers the request, or the framework's own answer (404, 405, 400).
  std::expected<Match, Response> find_route(const Request& request) const;
  void add_cors(Response& response, std::optional<std::string_view> origin) const;

  std::vector<Route> routes_;
  std::vector<std::string> admitted_;
  std::uint16_t port_ = 0;
  std::string usual_host_;  // what most clients send as Host, admitted without parsing
};

}  // namespace zentu::http
