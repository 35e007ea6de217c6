// The one translation unit that includes Beast: the listener and the per-connection loop.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "agentdocs/capabilities.h"
#include "common/env.h"
#include "common/loopback_listener.h"
#include "common/origin_policy.h"
#include "common/text.h"
#include "http/http_server.h"
#include "http/routes.h"
#include "http/server_internal.h"

namespace zentu::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// Bytes of request bodies held across all connections at once.
net::ByteBudget& body_budget() {
  static net::ByteBudget budget(256u * 1024 * 1024);
  return budget;
}
// Beyond this much body the connection is closed after the answer rather than drained.
constexpr std::size_t kDrainLimit = 64u * 1024 * 1024;

bool is_quiet_close(const boost::system::error_code& ec) {
  return ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
         ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
         ec == asio::error::broken_pipe;
}

asio::awaitable<void> write_response(beast::tcp_stream& socket, const Response& response, unsigned version,
                                     bool keep_alive, bool head) {
  if (head) {
    bhttp::response<bhttp::empty_body> res{static_cast<bhttp::status>(response.status), version};
    for (const auto& [name, value] : response.headers) res.set(name, value);
    res.keep_alive(keep_alive);
    res.set(bhttp::field::content_length, std::to_string(response.body.size()));
    co_await bhttp::async_write(socket, res, kTuple);
    co_return;
  }
  bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(response.status), version};
  for (const auto& [name, value] : response.headers) res.set(name, value);
  res.keep_alive(keep_alive);
  res.body() = response.body;
  res.prepare_payload();
  co_await bhttp::async_write(socket, res, kTuple);
}

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<const Router> router,
                                       std::shared_ptr<net::ConnectionTicket> ticket, ServerLimits limits) {
  beast::tcp_stream stream(std::move(socket));
  // At the connection cap an idle connection is closed to admit a new one (run on this loop).
  ticket->on_evict([&stream] { stream.socket().close(); });
  std::size_t budget_taken = 0;
  try {
    beast::flat_buffer buffer;
    for (;;) {
      bhttp::request_parser<bhttp::buffer_body> parser;
      parser.body_limit(boost::none);  // the size rule is ours, applied per route
      // Waiting for the next request (idle) and reading its header share one deadline.
      ticket->set_idle(true);
      stream.expires_after(limits.header_timeout);
      auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, parser, kTuple);
      ticket->set_idle(false);
      if (ec) {
        if (!is_quiet_close(ec) && ec != bhttp::error::partial_message && ec != beast::error::timeout) {
          stream.expires_after(limits.write_timeout);
          co_await write_response(stream, Response::empty(400), 11, false, false);
        }
        break;
      }
      auto& head = parser.get();
      Request request;
      request.method = std::string(head.method_string());
      request.target = std::string(head.target());
      for (const auto& field : head) request.headers.emplace_back(ascii_lower(field.name_string()), std::string(field.value()));
      bool keep_alive = parser.keep_alive();
      // Two Host headers name two servers: which one was meant cannot be told.
      if (std::ranges::count(request.headers, std::string("host"), [](const auto& h) { return h.first; }) > 1) {
        stream.expires_after(limits.write_timeout);
        co_await write_response(stream, Response::empty(400), head.version(), false, false);
        break;
      }

      if (auto expect = request.header("expect"); expect && ascii_lower(*expect) == "100-continue") {
        bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, head.version()};
        stream.expires_after(limits.write_timeout);
        auto [wec, wn] = co_await bhttp::async_write(stream, cont, kTuple);
        if (wec) break;
      }

      // Read the whole body: keep up to the limit, drain the rest so the answer reaches a
      // client that is still sending. The body has a deadline of its own.
      char chunk[16384];
      std::size_t drained = 0;
      if (!parser.is_done()) stream.expires_after(limits.body_timeout);
      while (!parser.is_done()) {
        head.body().data = chunk;
        head.body().size = sizeof chunk;
        auto [rec, rn] = co_await bhttp::async_read(stream, buffer, parser, kTuple);
        if (rec == bhttp::error::need_buffer) rec = {};
        std::size_t got = sizeof chunk - head.body().size;
        if (request.body_state == BodyState::complete) {
          if (request.body.size() + got > kBodyLimit || !body_budget().take(got)) {
            request.body_state = BodyState::too_large;
            body_budget().give(budget_taken);
            budget_taken = 0;
            request.body.clear();
            request.body.shrink_to_fit();
          } else {
            budget_taken += got;
            request.body.append(chunk, got);
          }
        }
        drained += got;
        if (rec) {
          request.body_state = BodyState::read_error;
          request.body.clear();
          request.body_error = rec.message();
          keep_alive = false;
          if (is_quiet_close(rec) || rec == beast::error::timeout) co_return;
          break;
        }
        if (drained > kDrainLimit) {
          keep_alive = false;
          break;
        }
      }

      bool is_head = request.method == "HEAD";
      unsigned version = head.version();
      // A handler may wait on the page for minutes: no deadline while it runs (nothing is read).
      stream.expires_never();
      Response response = co_await router->handle(std::move(request));
      body_budget().give(budget_taken);
      budget_taken = 0;
      stream.expires_after(limits.write_timeout);
      co_await write_response(stream, response, version, keep_alive, is_head);
      if (!keep_alive) break;
    }
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[http] connection failed: %s\n", e.what());
  }
  body_budget().give(budget_taken);
}

}  // namespace

asio::awaitable<void> start_http_server(AppHandlePtr app_handle, bridge::SharedBridgeQueue bridge_queue,
                                        media::MediaRootsPtr media_roots) {
  std::uint16_t port = port_from_env("ZENTU_HTTP_PORT", 4891);
  AppState state{std::move(app_handle), std::move(bridge_queue), std::move(media_roots)};
  co_await serve_http(std::move(state), port);
}

asio::awaitable<void> serve_http(AppState state, std::uint16_t port, ServerLimits limits) {
  try {
    auto router = std::make_shared<Router>(admitted_origins());
    register_routes(*router, state);

    auto executor = co_await asio::this_coro::executor;
    auto listener = net::LoopbackListener::bind(executor, port, {limits.max_connections, limits.loops});
    if (!listener) {
      std::fprintf(stderr, "墨维AI剪辑 HTTP Server 启动失败 (端口 %u): %s\n", static_cast<unsigned>(port),
                   listener.error().message().c_str());
      co_return;
    }
    // With port 0 the system picks one; announce the port that answers.
    port = (*listener)->port();
    router->set_port(port);
    agentdocs::record_bound_http_port(port);
    std::fprintf(stderr, "墨维AI剪辑 HTTP Server 已启动: http://127.0.0.1:%u/api/health\n",
                 static_cast<unsigned>(port));
    try {
      if (state.app_handle) state.app_handle->emit("zentu-http-ready", nlohmann::json{{"port", port}});
    } catch (...) {
      // The page takes calls by polling; a lost ready event changes nothing.
    }

    std::shared_ptr<const Router> shared_router = router;
    // Each connection runs on one loop of the listener from accept to close.
    auto ec = co_await (*listener)->run([shared_router, limits](tcp::socket socket,
                                                                std::shared_ptr<net::ConnectionTicket> ticket) {
      auto ex = socket.get_executor();
      asio::co_spawn(ex, serve_connection(std::move(socket), shared_router, std::move(ticket), limits),
                     asio::detached);
    });
    std::fprintf(stderr, "墨维AI剪辑 HTTP Server 错误: %s\n", ec.message().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "墨维AI剪辑 HTTP Server 错误: %s\n", e.what());
  }
}

}  // namespace zentu::http
