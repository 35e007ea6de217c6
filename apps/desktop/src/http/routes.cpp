#include "http/routes.h"

namespace zentu::http {

namespace {

boost::asio::awaitable<Response> health_handler(RouteInput&) {
  co_return Response::json(200, nlohmann::json{{"ok", true}, {"service", "zentu"}, {"version", "0.2.0"}});
}

}  // namespace

void register_routes(Router& router, const AppState&) {
  router.add("GET", "/api/health", BodyKind::none, health_handler);
}

}  // namespace zentu::http
