// The one translation unit that includes Beast: the listener and the per-connection loop.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "agentdocs/capabilities.h"
#include "bridge/bridge_call.h"
#include "common/blocking_pool.h"
#include "common/closing_answer.h"
#include "common/env.h"
#include "common/loopback_listener.h"
#include "common/origin_policy.h"
#include "common/server_listening.h"
#include "common/text.h"
#include "http/external_routes.h"
#include "http/http_server.h"
#include "http/routes.h"
#include "http/server_internal.h"

namespace zentu::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::string_view_literals;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// Bytes of request bodies held across all connections at once.
net::ByteBudget& body_budget() {
  static net::ByteBudget budget(256u * 1024 * 1024);
  return budget;
}
// Beyond this much body the connection is closed after the answer rather than drained.
constexpr std::size_t kDrainLimit = 64u * 1024 * 1024;
// Bodies up to this size are copied behind the head and sent as one buffer.
constexpr std::size_t kCopyBodyLimit = 16u * 1024;

bool is_quiet_close(const boost::system::error_code& ec) {
  return ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
         ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
         ec == asio::error::broken_pipe;
}

// One connection's socket and its one deadline. Rather than arming a timer around every read and
// write, the connection moves `deadline` (a plain store: everything here runs on the connection's
// own loop) and a watchdog closes the socket once the deadline has passed, which ends the read or
// write in progress. The watchdog wakes at the deadline or after `period` at the latest; as every
// deadline is set at least `period` ahead, it never wakes late.
struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)), watchdog(socket.get_executor()) {
    boost::system::error_code ignored;
    socket.non_blocking(true, ignored);  // direct writes return instead of waiting
  }

  void expires_after(Clock::duration d) { deadline = Clock::now() + d; }
  void expires_never() { deadline = Clock::time_point::max(); }
  void close() {
    if (closed) return;
    closed = true;
    boost::system::error_code ignored;
    socket.close(ignored);
    watchdog.cancel();
  }

  // Closes the connection to make room if the reason still holds: it waits for a request with
  // nothing unread (quiet), or it is still reading a request's header with nothing more arrived
  // (a slow head: no whole request is lost). The client is told the server stopped waiting (408),
  // so a request it sends meanwhile is known not to have run.
  bool close_for_room(net::Eviction why) {
    if (closed) return true;
    const bool in_place = why == net::Eviction::quiet ? waiting : in_head;
    if (!in_place || net::has_unread(socket.native_handle())) return false;
    net::answer_before_close(socket.native_handle(), net::kRequestTimeoutAnswer);
    close();
    return true;
  }

  tcp::socket socket;
  asio::steady_timer watchdog;
  Clock::time_point deadline = Clock::time_point::max();
  bool closed = false;
  bool waiting = false;  // for the next request, with nothing buffered
  bool in_head = false;  // reading a request's header
  std::string out;  // the answer being written (head, and the body when small)
};

asio::awaitable<void> watch(std::shared_ptr<Connection> c, Clock::duration period) {
  while (!c->closed) {
    const auto now = Clock::now();
    if (now >= c->deadline) {
      c->close();
      break;
    }
    c->watchdog.expires_at(c->deadline - now < period ? c->deadline : now + period);
    co_await c->watchdog.async_wait(kTuple);
  }
}

// The head of an answer: status line, the response's headers, the framing headers.
void append_head(std::string& out, const Response& response, unsigned version, bool keep_alive) {
  const auto status = static_cast<bhttp::status>(response.status);
  out += version == 10 ? "HTTP/1.0 "sv : "HTTP/1.1 "sv;
  out += std::to_string(response.status);
  out += ' ';
  out += bhttp::obsolete_reason(status);
  out += "\r\n"sv;
  for (const auto& [name, value] : response.headers) {
    // The framing is ours alone.
    if (beast::iequals(name, "content-length") || beast::iequals(name, "connection") ||
        beast::iequals(name, "transfer-encoding"))
      continue;
    out += name;
    out += ": "sv;
    out += trim_ows(value);
    out += "\r\n"sv;
  }
  if (version >= 11 && !keep_alive) out += "Connection: close\r\n"sv;
  if (version < 11 && keep_alive) out += "Connection: keep-alive\r\n"sv;
  out += "Content-Length: "sv;
  out += std::to_string(response.body.size());
  out += "\r\n\r\n"sv;
}

// An answer on the wire: the head (with a small body behind it) and a large body, if any.
using Parts = std::array<asio::const_buffer, 2>;

// Lays out the whole answer (the head alone for HEAD). The parts stay valid until `c.out` or
// `response` change.
Parts lay_out(Connection& c, const Response& response, unsigned version, bool keep_alive, bool head) {
  c.out.clear();
  append_head(c.out, response, version, keep_alive);
  asio::const_buffer body;
  if (!head && response.body.size() <= kCopyBodyLimit) c.out += response.body;
  else if (!head) body = asio::buffer(response.body);
  return {asio::buffer(c.out), body};
}

// Most answers fit the socket's send buffer: sent here at once (the socket is non-blocking),
// without a trip through the event loop. True when the answer is out or failed (`ec`); false
// when the rest, after `sent` bytes, must wait for the socket.
bool send_now(Connection& c, const Parts& parts, std::size_t& sent, boost::system::error_code& ec) {
  sent = c.socket.write_some(parts, ec);
  if (ec == asio::error::would_block) {
    ec = {};
    sent = 0;
    return false;
  }
  return ec || sent == parts[0].size() + parts[1].size();
}

// The rest of an answer, written as the socket takes it, under the write deadline.
asio::awaitable<boost::system::error_code> send_rest(Connection& c, Parts parts, std::size_t sent) {
  beast::buffers_suffix<Parts> rest(parts);
  rest.consume(sent);
  auto [ec, n] = co_await asio::async_write(c.socket, rest, kTuple);
  co_return ec;
}

asio::awaitable<boost::system::error_code> send(Connection& c, const Parts& parts) {
  boost::system::error_code ec;
  std::size_t sent = 0;
  if (!send_now(c, parts, sent, ec)) ec = co_await send_rest(c, parts, sent);
  co_return ec;
}

// A large answer leaves no large buffer behind on an idle connection.
void release_large_buffer(Connection& c) {
  if (c.out.capacity() > 4 * kCopyBodyLimit) std::string().swap(c.out);
}

// While a handler runs nothing is read. A client that hangs up meanwhile shows here (its socket
// reads as ended or fails) and the bridge calls of its request are cancelled, in the page too.
// Bytes of a next request mean the client is still there: the watch ends.
asio::awaitable<void> watch_for_hangup(std::shared_ptr<Connection> c, std::shared_ptr<bool> handled,
                                       bridge::CallGroupPtr calls, AppState state) {
  auto [ec] = co_await c->socket.async_wait(tcp::socket::wait_read, kTuple);
  if (*handled || ec == asio::error::operation_aborted) co_return;
  char byte;
  const ssize_t n = ::recv(c->socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  const bool gone = ec || c->closed || n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  if (gone) calls->cancel(state.bridge_queue, state.app_handle);
}

asio::awaitable<void> serve_connection(std::shared_ptr<Connection> conn, std::shared_ptr<const Router> router,
                                       std::shared_ptr<net::ConnectionTicket> ticket, ServerLimits limits,
                                       AppState state) {
  auto& c = *conn;
  const Clock::duration period =
      std::max<Clock::duration>(std::chrono::milliseconds(1),
                                std::min({limits.header_timeout, limits.body_timeout, limits.write_timeout}));
  asio::co_spawn(c.socket.get_executor(), watch(conn, period), asio::detached);
  std::size_t budget_taken = 0;
  try {
    beast::flat_buffer buffer;
    for (bool first = true;; first = false) {
      bhttp::request_parser<bhttp::buffer_body> parser;
      parser.body_limit(boost::none);  // the size rule is ours, applied per route
      // Waiting for the next request and reading its header share one deadline. The connection
      // may be closed to make room while it waits with nothing unread, or while its header comes
      // slower than the listener's grace; once the header is in, the request is answered.
      c.expires_after(limits.header_timeout);
      if (buffer.size() == 0) {
        if (!first) ticket->set_idle(true);  // a new connection is the listener's "fresh" until now
        c.waiting = true;
        auto [wec] = co_await c.socket.async_wait(tcp::socket::wait_read, kTuple);
        c.waiting = false;
        if (wec || c.closed) break;
      }
      ticket->reading_head();
      c.in_head = true;
      auto [ec, n] = co_await bhttp::async_read_header(c.socket, buffer, parser, kTuple);
      c.in_head = false;
      if (ec) {
        if (!c.closed && !is_quiet_close(ec) && ec != bhttp::error::partial_message) {
          c.expires_after(limits.write_timeout);
          co_await send(c, lay_out(c, Response::empty(400), 11, false, false));
        }
        break;
      }
      ticket->set_idle(false);
      auto& head = parser.get();
      Request request;
      request.method = std::string(head.method_string());
      request.target = std::string(head.target());
      for (const auto& field : head) request.headers.emplace_back(ascii_lower(field.name_string()), std::string(field.value()));
      bool keep_alive = parser.keep_alive();
      const unsigned version = head.version();
      // Two Host headers name two servers: which one was meant cannot be told.
      if (std::ranges::count_if(request.headers, [](const auto& h) { return h.first == "host"; }) > 1) {
        c.expires_after(limits.write_timeout);
        co_await send(c, lay_out(c, Response::empty(400), version, false, false));
        break;
      }

      if (auto expect = request.header("expect"); expect && ascii_lower(*expect) == "100-continue") {
        c.out = version == 10 ? "HTTP/1.0 100 Continue\r\n\r\n" : "HTTP/1.1 100 Continue\r\n\r\n";
        c.expires_after(limits.write_timeout);
        if (co_await send(c, {asio::buffer(c.out), asio::const_buffer()})) break;
      }

      // Read the whole body: keep up to the limit, drain the rest so the answer reaches a
      // client that is still sending. The body has a deadline of its own.
      char chunk[16384];
      std::size_t drained = 0;
      bool gone = false;
      if (!parser.is_done()) c.expires_after(limits.body_timeout);
      while (!parser.is_done()) {
        head.body().data = chunk;
        head.body().size = sizeof chunk;
        auto [rec, rn] = co_await bhttp::async_read(c.socket, buffer, parser, kTuple);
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
          // Past its deadline or gone: nobody is left to answer.
          gone = c.closed || is_quiet_close(rec);
          break;
        }
        if (drained > kDrainLimit) {
          keep_alive = false;
          break;
        }
      }

      if (gone) break;

      const bool is_head = request.method == "HEAD";
      // A handler may wait on the page for minutes: no deadline while it runs (nothing is read
      // but the hang-up watch).
      c.expires_never();
      std::shared_ptr<bool> handled;
      if (cancels_on_hangup(request)) {
        request.calls = std::make_shared<bridge::CallGroup>(bridge::kHttpCaller);
        handled = std::make_shared<bool>(false);
        asio::co_spawn(c.socket.get_executor(), watch_for_hangup(conn, handled, request.calls, state), asio::detached);
      }
      Response response = co_await router->handle(std::move(request));
      if (handled) {
        *handled = true;
        boost::system::error_code ignored_cancel;
        c.socket.cancel(ignored_cancel);
      }
      if (budget_taken != 0) body_budget().give(budget_taken);  // the budget is shared by every loop
      budget_taken = 0;
      // Written in place rather than through `send`: one coroutine frame fewer per request. Only
      // a write that must wait for the socket needs a deadline.
      const Parts parts = lay_out(c, response, version, keep_alive, is_head);
      boost::system::error_code wec;
      std::size_t sent = 0;
      if (!send_now(c, parts, sent, wec)) {
        c.expires_after(limits.write_timeout);
        wec = co_await send_rest(c, parts, sent);
      }
      release_large_buffer(c);
      // A body of megabytes is freed on the blocking pool: a large free first merges the small
      // free blocks of its arena, which no loop should spend its time on.
      free_on_blocking_pool(std::move(response.body));
      if (wec || !keep_alive) break;
    }
    boost::system::error_code ignored;
    if (!c.closed) c.socket.shutdown(tcp::socket::shutdown_send, ignored);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[http] connection failed: %s\n", e.what());
  }
  if (budget_taken != 0) body_budget().give(budget_taken);
  // The watchdog ends with the connection; the socket closes when the last of the two lets go.
  c.closed = true;
  c.watchdog.cancel();
}

}  // namespace

namespace {

// For tests of long calls in the real window: ZENTU_HTTP_TIME_UNIT_MS, read once at start, is the
// length in milliseconds (1 to 1000) of one second of the routes' bridge waits. Anything else, or
// nothing, leaves a second a second.
std::chrono::milliseconds time_unit_from_env() {
  constexpr std::chrono::milliseconds kSecond{1000};
  auto text = env_text("ZENTU_HTTP_TIME_UNIT_MS");
  if (!text || text->empty() || text->size() > 4) return kSecond;
  int ms = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return kSecond;
    ms = ms * 10 + (c - '0');
  }
  if (ms < 1 || ms > 1000) return kSecond;
  std::fprintf(stderr, "墨维AI剪辑 HTTP Server: bridge waits count %d ms per second (ZENTU_HTTP_TIME_UNIT_MS)\n", ms);
  return std::chrono::milliseconds(ms);
}

}  // namespace

asio::awaitable<void> start_http_server(AppHandlePtr app_handle, bridge::SharedBridgeQueue bridge_queue,
                                        media::MediaRootsPtr media_roots) {
  std::uint16_t port = port_from_env("ZENTU_HTTP_PORT", 4891);
  AppState state{std::move(app_handle), std::move(bridge_queue), std::move(media_roots)};
  state.time_unit = time_unit_from_env();
  co_await serve_http(std::move(state), port);
}

asio::awaitable<void> serve_http(AppState state, std::uint16_t port, ServerLimits limits) {
  try {
    auto router = std::make_shared<Router>(admitted_origins());
    register_routes(*router, state);

    auto executor = co_await asio::this_coro::executor;
    // The HTTP API may hold most of the descriptors; the MCP server gets half as many.
    auto listener =
        net::LoopbackListener::bind(executor, port, {limits.max_connections, limits.loops, 60, limits.header_grace});
    if (!listener) {
      server_failed("http", listener.error().message());
      std::fprintf(stderr, "墨维AI剪辑 HTTP Server 启动失败 (端口 %u): %s\n", static_cast<unsigned>(port),
                   listener.error().message().c_str());
      co_return;
    }
    // With port 0 the system picks one; announce the port that answers.
    port = (*listener)->port();
    router->set_port(port);
    agentdocs::record_bound_http_port(port);
    server_listening("http", port);
    std::fprintf(stderr, "墨维AI剪辑 HTTP Server 已启动: http://127.0.0.1:%u/api/health\n",
                 static_cast<unsigned>(port));
    try {
      if (state.app_handle) state.app_handle->emit("zentu-http-ready", nlohmann::json{{"port", port}});
    } catch (...) {
      // The page takes calls by polling; a lost ready event changes nothing.
    }

    std::shared_ptr<const Router> shared_router = router;
    // Each connection runs on one loop of the listener from accept to close.
    // A named callback: g++ 12 destroyed a temporary one twice when the server was torn down.
    net::LoopbackListener::Serve serve = [shared_router, limits, state](tcp::socket socket,
                                                                 std::shared_ptr<net::ConnectionTicket> ticket) {
      auto conn = std::make_shared<Connection>(std::move(socket));
      // At the connection cap a connection may be closed to make room (run on this loop).
      // Set before the connection's task starts, so that an eviction queued meanwhile finds it.
      ticket->on_evict([weak = std::weak_ptr<Connection>(conn)](net::Eviction why) {
        auto alive = weak.lock();
        return !alive || alive->close_for_room(why);
      });
      auto ex = conn->socket.get_executor();
      asio::co_spawn(ex, serve_connection(std::move(conn), shared_router, std::move(ticket), limits, state),
                     asio::detached);
    };
    auto ec = co_await (*listener)->run(serve);
    std::fprintf(stderr, "墨维AI剪辑 HTTP Server 错误: %s\n", ec.message().c_str());
    server_failed("http", ec.message());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "墨维AI剪辑 HTTP Server 错误: %s\n", e.what());
    server_failed("http", e.what());
  }
}

}  // namespace zentu::http
