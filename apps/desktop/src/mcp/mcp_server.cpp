// The MCP server's network side: listener, the HTTP upgrade at /mcp and each connection's
// frame loop. The only translation unit of the module that includes Beast.
#include "mcp/mcp_server.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "common/env.h"
#include "common/loopback_listener.h"
#include "common/origin_policy.h"
#include "common/text.h"
#include "mcp/json_rpc.h"
#include "mcp/tools.h"

namespace zentu::mcp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kMaxMessageBytes = 67108864;  // 64 MiB
constexpr std::size_t kMaxRequestBodyBytes = 1 << 20;
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);
constexpr auto kIdleTimeout = std::chrono::seconds(120);
constexpr std::size_t kMaxConnections = 512;

// Bytes of incoming messages held across all connections at once.
net::ByteBudget& message_budget() {
  static net::ByteBudget budget(256u * 1024 * 1024);
  return budget;
}

void write_line(const std::string& line) {
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// True when the comma-separated header list holds the token (case-insensitive).
bool header_has_token(std::string_view value, std::string_view token) {
  std::string wanted = ascii_lower(token);
  while (true) {
    auto comma = value.find(',');
    if (ascii_lower(trim_ows(value.substr(0, comma))) == wanted) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response make_response(const Request& req, http::status status, std::string body) {
  Response res{status, req.version()};
  res.set(http::field::access_control_allow_origin, "*");
  res.set(http::field::access_control_expose_headers, "*");
  if (!body.empty()) res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.body() = std::move(body);
  res.keep_alive(req.keep_alive());
  res.prepare_payload();
  return res;
}

// The checks of an opening handshake, in order; the failing check's status and text.
struct Refusal {
  http::status status;
  std::string text;
};

using Origins = std::shared_ptr<const std::vector<std::string>>;

std::optional<Refusal> check_upgrade(const Request& req, std::uint16_t bound_port, const Origins& admitted) {
  // Browsers apply no CORS to WebSocket: a page may connect only from an admitted origin,
  // and only through a loopback Host naming our port (no DNS rebinding).
  if (auto origin = req.find(http::field::origin); origin != req.end()) {
    if (!is_origin_admitted(origin->value(), *admitted))
      return Refusal{http::status::forbidden, "Origin not allowed"};
  }
  auto host = req.find(http::field::host);
  if (req.count(http::field::host) > 1) return Refusal{http::status::bad_request, "Host header given twice"};
  if (host == req.end() || !is_loopback_host(host->value(), bound_port))
    return Refusal{http::status::forbidden, "Host not allowed"};

  auto connection = req.find(http::field::connection);
  if (connection == req.end() || !header_has_token(connection->value(), "upgrade"))
    return Refusal{http::status::bad_request, "Connection header did not include 'upgrade'"};
  auto upgrade = req.find(http::field::upgrade);
  if (upgrade == req.end() || ascii_lower(upgrade->value()) != "websocket")
    return Refusal{http::status::bad_request, "`Upgrade` header did not include 'websocket'"};
  if (req.find(http::field::sec_websocket_key) == req.end())
    return Refusal{http::status::bad_request, "`Sec-WebSocket-Key` header missing"};
  auto version = req.find(http::field::sec_websocket_version);
  if (version == req.end() || version->value() != "13")
    return Refusal{http::status::bad_request, "`Sec-WebSocket-Version` header did not include '13'"};
  return std::nullopt;
}

bool offers_mcp_subprotocol(const Request& req) {
  for (auto it = req.find(http::field::sec_websocket_protocol);
       it != req.end() && it->name() == http::field::sec_websocket_protocol; ++it) {
    if (header_has_token(it->value(), "mcp")) return true;
  }
  return false;
}

// Reads one whole message frame by frame, taking its bytes from the shared budget first; a message
// the budget cannot hold ends the connection as too big.
asio::awaitable<beast::error_code> read_message(websocket::stream<beast::tcp_stream>& ws, beast::flat_buffer& buffer,
                                                std::size_t& taken) {
  constexpr std::size_t kStep = 64 * 1024;
  do {
    if (!message_budget().take(kStep)) co_return websocket::error::message_too_big;
    taken += kStep;
    auto [ec, n] = co_await ws.async_read_some(buffer, kStep, use_tuple);
    if (ec) co_return ec;
  } while (!ws.is_message_done());
  co_return beast::error_code{};
}

// One connection's frame loop: read, answer, read again. Nothing is logged.
asio::awaitable<void> handle_ws_socket(websocket::stream<beast::tcp_stream> ws, McpState state,
                                       bool strict) {
  beast::flat_buffer buffer;
  while (true) {
    buffer.clear();
    std::size_t taken = 0;
    auto ec = co_await read_message(ws, buffer, taken);
    if (ec) {
      message_budget().give(taken);
      if (ec == websocket::error::message_too_big && ws.is_open()) {
        auto [cec] = co_await ws.async_close(websocket::close_code::too_big, use_tuple);
      }
      break;  // closed, ended, too large, or a read error
    }
    const bool text_frame = ws.got_text();
    std::string text = text_frame ? beast::buffers_to_string(buffer.data()) : std::string();
    buffer.clear();
    buffer.shrink_to_fit();
    message_budget().give(taken);
    if (!text_frame) continue;  // binary frames get no answer
    auto reply = co_await answer_text_frame(state, std::move(text), strict);
    if (!reply) continue;
    ws.text(true);
    auto [wec, wn] = co_await ws.async_write(asio::buffer(reply->text), use_tuple);
    if (wec && !reply->is_parse_error) break;
  }
  beast::error_code ignored;
  ws.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
}

asio::awaitable<void> handle_connection(tcp::socket socket, McpState state, std::uint16_t port, Origins admitted,
                                        std::shared_ptr<net::ConnectionTicket> ticket) {
  beast::tcp_stream stream(std::move(socket));
  // At the connection cap an idle connection is closed to admit a new one (run on this loop).
  ticket->on_evict([&stream] { stream.socket().close(); });
  beast::flat_buffer buffer;
  while (true) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxRequestBodyBytes);
    ticket->set_idle(true);
    stream.expires_after(kHandshakeTimeout);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, use_tuple);
    ticket->set_idle(false);
    if (ec == http::error::header_limit || ec == http::error::body_limit) {
      // Too large a handshake: say so before closing.
      Response too_large{http::status::payload_too_large, 11};
      too_large.set(http::field::content_type, "text/plain; charset=utf-8");
      too_large.body() = "Request too large";
      too_large.keep_alive(false);
      too_large.prepare_payload();
      auto [wec, wn] = co_await http::async_write(stream, too_large, use_tuple);
      beast::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
    if (ec) co_return;
    Request req = parser.release();

    std::optional<Response> res;
    bool preflight = req.method() == http::verb::options &&
                     req.find(http::field::origin) != req.end() &&
                     req.find(http::field::access_control_request_method) != req.end();
    if (preflight) {
      res = make_response(req, http::status::ok, "");
      res->set(http::field::access_control_allow_methods, "*");
      res->set(http::field::access_control_allow_headers, "*");
      res->prepare_payload();
    } else if (req.target() != "/mcp" && !req.target().starts_with("/mcp?")) {
      res = make_response(req, http::status::not_found, "");
    } else if (req.method() != http::verb::get) {
      res = make_response(req, http::status::method_not_allowed, "");
      res->set(http::field::allow, "GET,HEAD");
    } else if (auto refusal = check_upgrade(req, port, admitted)) {
      res = make_response(req, refusal->status, refusal->text);
    }
    if (res) {
      stream.expires_after(kHandshakeTimeout);
      auto [wec, wn] = co_await http::async_write(stream, *res, use_tuple);
      if (wec || !res->keep_alive()) {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        co_return;
      }
      continue;
    }

    bool strict = offers_mcp_subprotocol(req);
    stream.expires_never();
    websocket::stream<beast::tcp_stream> ws(std::move(stream));
    ws.read_message_max(kMaxMessageBytes);
    // The handshake has its deadline; an open socket that stays silent through a ping is closed.
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kHandshakeTimeout;
    timeouts.idle_timeout = kIdleTimeout;
    timeouts.keep_alive_pings = true;
    ws.set_option(timeouts);
    ws.set_option(websocket::stream_base::decorator([strict](websocket::response_type& r) {
      if (strict) r.set(http::field::sec_websocket_protocol, "mcp");
    }));
    // Beast keeps any bytes read past the request; hand them on.
    auto [aec] = co_await ws.async_accept(req, use_tuple);
    if (aec) co_return;  // dropped without a word
    ticket->set_idle(false);
    co_await handle_ws_socket(std::move(ws), std::move(state), strict);
    co_return;
  }
}

}  // namespace

asio::awaitable<void> start_mcp_server(AppHandlePtr app, bridge::SharedBridgeQueue bridge,
                                       media::MediaRootsPtr media_roots) {
  try {
    std::uint16_t port = port_from_env("ZENTU_MCP_PORT", 4890);
    McpState state{std::move(app), std::move(bridge), std::move(media_roots)};
    auto executor = co_await asio::this_coro::executor;
    // Read once, like the HTTP server: the setting holds for the life of the server.
    Origins admitted = std::make_shared<const std::vector<std::string>>(admitted_origins());

    auto listener = net::LoopbackListener::bind(executor, port, {kMaxConnections, 0});
    if (!listener) {
      write_line("墨维AI剪辑 MCP Server 启动失败 (端口 " + std::to_string(port) + "): " + listener.error().message());
      co_return;
    }
    // With port 0 the system picked a free port; name the one actually bound.
    port = (*listener)->port();
    set_bound_mcp_port(port);
    write_line("墨维AI剪辑 MCP Server 已启动: ws://127.0.0.1:" + std::to_string(port) + "/mcp");
    if (state.app) {
      try {
        state.app->emit("zentu-mcp-ready", nlohmann::json{{"port", port}});
      } catch (...) {
      }
    }

    // Each connection runs on one loop of the listener from accept to close: Beast's timers never
    // run beside the connection's own operations.
    // A named callback: g++ 12 destroyed a temporary one twice when the server was torn down.
    net::LoopbackListener::Serve serve = [state, port, admitted](tcp::socket socket,
                                                                 std::shared_ptr<net::ConnectionTicket> ticket) {
      auto connection_executor = socket.get_executor();
      asio::co_spawn(connection_executor, handle_connection(std::move(socket), state, port, admitted, std::move(ticket)),
                     [](std::exception_ptr e) {
                       if (!e) return;
                       try {
                         std::rethrow_exception(e);
                       } catch (const std::exception& ex) {
                         write_line(std::string("[mcp] connection task failed: ") + ex.what());
                       } catch (...) {
                         write_line("[mcp] connection task failed");
                       }
                     });
    };
    auto ec = co_await (*listener)->run(serve);
    if (ec != asio::error::operation_aborted) write_line("墨维AI剪辑 MCP Server 错误: " + ec.message());
  } catch (const std::exception& e) {
    write_line(std::string("墨维AI剪辑 MCP Server 错误: ") + e.what());
  }
}

}  // namespace zentu::mcp
