// The MCP server's network side: listener, the HTTP upgrade at /mcp and each connection's
// frame loop. The only translation unit of the module that includes Beast.
#include "mcp/mcp_server.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "common/blocking_pool.h"
#include "common/closing_answer.h"
#include "common/env.h"
#include "common/json_limits.h"
#include "common/loopback_listener.h"
#include "common/origin_policy.h"
#include "common/server_listening.h"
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
constexpr std::size_t kMaxMessageBytes = kMaxMcpMessageBytes;  // one frame's limit too
constexpr std::size_t kMaxRequestBodyBytes = 1 << 20;
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);

// "mcp:{n}": the n-th MCP connection of the app's run, the caller its bridge calls name to the page.
std::string next_caller_name() {
  static std::atomic<std::uint64_t> connections{0};
  return "mcp:" + std::to_string(connections.fetch_add(1, std::memory_order_relaxed) + 1);
}
constexpr std::size_t kMaxConnections = 512;
// A server's Close frame (unmasked, FIN) with the status 1013, try again later.
constexpr std::string_view kTryAgainLaterClose{"\x88\x02\x03\xf5", 4};

// Bytes of incoming messages held across all connections at once, from the first byte read until
// the message is answered (a held message costs about three times its size: the bytes read, its
// text and the parsed request).
net::ByteBudget& message_budget() {
  static net::ByteBudget budget(6 * kMaxMessageBytes);
  return budget;
}

// A message past kLargeMessageBytes goes on only with one of kLargeSlots, held until it is
// answered; the others wait their turn (their clients' sending stalls meanwhile), so that many
// large messages at once neither exhaust the budget all together half-read nor pile up: sixteen
// maximal messages at once are read four at a time. A waiting message gives up after
// kLargeSlotWait without any slot given back: while the line moves, however slowly a busy machine
// answers, it keeps its place.
constexpr std::size_t kLargeMessageBytes = 1u << 20;
constexpr int kLargeSlots = 4;
constexpr auto kLargeSlotWait = std::chrono::seconds(60);
std::atomic<int> g_free_large_slots{kLargeSlots};
std::atomic<unsigned long> g_large_slots_given_back{0};

bool try_take_large_slot() {
  int free = g_free_large_slots.load();
  while (free > 0 && !g_free_large_slots.compare_exchange_weak(free, free - 1)) {
  }
  return free > 0;
}

// What one message holds until it is answered.
struct HeldMessage {
  std::size_t bytes = 0;
  bool large = false;
  void release() {
    message_budget().give(bytes);
    bytes = 0;
    if (large) {
      // The allocator keeps freed large blocks in its arenas; give them back to the system (off the
      // loop: trimming merges the arenas' small free blocks first, a tenth of a second and more).
      asio::post(blocking_pool(), [] { ::malloc_trim(0); });
      g_free_large_slots.fetch_add(1);
      g_large_slots_given_back.fetch_add(1);
    }
    large = false;
  }
};

std::mutex g_timings_mutex;
McpTimings g_timings;

McpTimings mcp_timings() {
  std::lock_guard lock(g_timings_mutex);
  return g_timings;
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

// Reads one whole message into `text` step by step, taking room for each step from the shared
// budget first and keeping what the step brought in `held`; past kLargeMessageBytes it waits for a
// large slot. A message the budget cannot hold, or that finds no slot in time, ends the connection
// as too big. `busy` is set while a message comes in or waits for its slot (the connection is not
// idle). Once a frame's length is known, `text` gets room for the rest of it at once, at least
// twice what it had: a message of one frame is read into its place without ever being copied (a
// copy of megabytes at its end held the loop for a tenth of a second), one of many frames is
// copied a few times, each time in a step of its own.
asio::awaitable<beast::error_code> read_message(websocket::stream<beast::tcp_stream>& ws, std::string& text,
                                                HeldMessage& held, bool& busy) {
  constexpr std::size_t kStep = 64 * 1024;
  auto buffer = asio::dynamic_buffer(text, kMaxMessageBytes);
  do {
    if (held.bytes >= kLargeMessageBytes && !held.large) {
      auto deadline = std::chrono::steady_clock::now() + kLargeSlotWait;
      auto given_back = g_large_slots_given_back.load();
      asio::steady_timer wait(ws.get_executor());
      while (!try_take_large_slot()) {
        busy = true;
        const auto now = std::chrono::steady_clock::now();
        if (const auto seen = g_large_slots_given_back.load(); seen != given_back) {
          given_back = seen;
          deadline = now + kLargeSlotWait;
        }
        if (now >= deadline) co_return websocket::error::message_too_big;
        wait.expires_after(std::chrono::milliseconds(5));
        co_await wait.async_wait(use_tuple);
      }
      held.large = true;
    }
    const std::size_t wanted = text.size() + std::min(ws.read_size_hint(kStep), kMaxMessageBytes);
    if (wanted > text.capacity()) text.reserve(std::max(wanted, 2 * text.capacity()));
    if (!message_budget().take(kStep)) co_return websocket::error::message_too_big;
    auto [ec, n] = co_await ws.async_read_some(buffer, kStep, use_tuple);
    const std::size_t kept = std::min(n, kStep);
    message_budget().give(kStep - kept);
    held.bytes += kept;
    if (kept > 0) busy = true;
    if (ec) co_return ec;
  } while (!ws.is_message_done());
  co_return beast::error_code{};
}

// One open WebSocket. Everything here runs on the connection's own loop (one thread): the reader,
// the request tasks, the writer, the idle watch and the progress tickers.
struct Session : std::enable_shared_from_this<Session> {
  Session(websocket::stream<beast::tcp_stream> stream, McpState s, bool strict_mode,
          std::shared_ptr<net::ConnectionTicket> t)
      : ws(std::move(stream)), state(std::move(s)), strict(strict_mode), ticket(std::move(t)),
        idle_timer(ws.get_executor()) {}

  websocket::stream<beast::tcp_stream> ws;
  McpState state;
  bool strict;
  std::shared_ptr<net::ConnectionTicket> ticket;
  asio::steady_timer idle_timer;
  std::deque<std::string> outbox;
  bool writing = false;
  bool pinging = false;
  bool gone = false;
  bool heard = false;         // a frame came in since the idle watch last looked
  std::size_t in_flight = 0;  // requests being answered
  HeldMessage* reading = nullptr;  // the message being read, while the reader waits for it

  void close_socket() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws).socket().close(ignored);
  }

  // Queues one text frame; frames go out whole and in the order queued.
  void send(std::string text) {
    if (gone) return;
    outbox.push_back(std::move(text));
    if (writing) return;
    writing = true;
    asio::co_spawn(ws.get_executor(), drain(shared_from_this()), asio::detached);
  }

  static asio::awaitable<void> drain(std::shared_ptr<Session> self) {
    while (!self->outbox.empty() && !self->gone) {
      std::string text = std::move(self->outbox.front());
      self->outbox.pop_front();
      self->ws.text(true);
      auto [ec, n] = co_await self->ws.async_write(asio::buffer(text), use_tuple);
      free_on_blocking_pool(std::move(text));
      if (ec) {
        self->gone = true;  // the peer went away: the reader ends on the closed socket
        self->close_socket();
      }
    }
    self->outbox.clear();
    self->writing = false;
    self->settle();
  }

  void request_started() {
    if (in_flight++ == 0) ticket->set_idle(false);
  }
  void request_ended() {
    heard = true;  // the idle time counts from the last answer
    --in_flight;
  }
  // Idle for the listener once every request is answered and every answer sent.
  void settle() {
    if (in_flight == 0 && !writing && outbox.empty() && !gone) ticket->set_idle(true);
  }
  // Closes the connection if it is truly idle: nothing being answered or sent, no message coming
  // in, nothing unread on the socket. The client first gets a Close frame with 1013 (try again
  // later: the server closes for a passing condition), so a message it sends meanwhile is known
  // to be unanswered; while a ping is being written no frame can be put beside it, and the close
  // is a plain one.
  bool close_if_idle() {
    if (gone) return true;
    auto& socket = beast::get_lowest_layer(ws).socket();
    if (in_flight > 0 || writing || !outbox.empty() || (reading && reading->bytes > 0) ||
        net::has_unread(socket.native_handle()))
      return false;
    if (!pinging) net::answer_before_close(socket.native_handle(), kTryAgainLaterClose);
    close_socket();
    return true;
  }

  // Progress notifications for one tool call: every `progress_interval`, the seconds it has run.
  std::shared_ptr<void> start_progress(nlohmann::json token) {
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    asio::co_spawn(ws.get_executor(), tick_progress(shared_from_this(), std::move(token), stopped), asio::detached);
    // Dropped when the call has its answer, before the answer is queued: no notification follows it.
    return std::shared_ptr<void>(nullptr, [stopped](void*) { *stopped = true; });
  }

  static asio::awaitable<void> tick_progress(std::shared_ptr<Session> self, nlohmann::json token,
                                             std::shared_ptr<std::atomic<bool>> stopped) {
    const auto interval = mcp_timings().progress_interval;
    const auto started = std::chrono::steady_clock::now();
    asio::steady_timer timer(self->ws.get_executor());
    std::int64_t last = 0;
    while (true) {
      timer.expires_after(interval);
      co_await timer.async_wait(use_tuple);
      if (*stopped || self->gone) break;
      // Whole seconds run so far; always more than the last notification said.
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
      last = std::max(last + 1, static_cast<std::int64_t>(seconds));
      nlohmann::json params = nlohmann::json::object();
      params["progressToken"] = token;
      params["progress"] = last;
      nlohmann::json note = nlohmann::json::object();
      note["jsonrpc"] = "2.0";
      note["method"] = "notifications/progress";
      note["params"] = std::move(params);
      self->send(note.dump());
    }
  }

  // Answers one request and queues its reply. Requests of one connection run side by side; the
  // message's bytes stay counted in the budget until it is answered.
  static asio::awaitable<void> answer(std::shared_ptr<Session> self, std::string text, HeldMessage held) {
    std::optional<FrameReply> reply;
    try {
      reply = co_await answer_text_frame(self->state, std::move(text), self->strict);
    } catch (const std::exception& e) {
      // Failed before its id could be read (answer_text_frame answers every request it read):
      // the client still hears of it.
      write_line(std::string("[mcp] request failed: ") + e.what());
      McpResponse failed;
      failed.id = nullptr;
      failed.result = nullptr;
      failed.error = McpError{-32603, "Internal error"};
      reply = FrameReply{write_response(failed, self->strict), false};
    }
    held.release();
    self->request_ended();
    if (reply) self->send(std::move(reply->text));
    self->settle();
  }

  // Closes a connection that stayed silent through a ping while it had nothing to answer; a
  // connection with a request in flight is never idle.
  static asio::awaitable<void> watch_idle(std::shared_ptr<Session> self) {
    int quiet = 0;
    while (!self->gone) {
      self->idle_timer.expires_after(mcp_timings().idle_timeout / 2);
      co_await self->idle_timer.async_wait(use_tuple);
      if (self->gone) break;
      if (self->heard || self->in_flight > 0) {
        self->heard = false;
        quiet = 0;
        continue;
      }
      if (++quiet == 1) {
        if (!self->pinging) {
          self->pinging = true;
          self->ws.async_ping({}, [self](beast::error_code) { self->pinging = false; });
        }
        continue;
      }
      self->close_socket();
      break;
    }
  }

  // The frame loop: read, hand the request to its own task, read on.
  static asio::awaitable<void> run(std::shared_ptr<Session> self) {
    std::weak_ptr<Session> weak = self;
    self->ws.control_callback([weak](websocket::frame_type, beast::string_view) {
      if (auto s = weak.lock()) s->heard = true;  // a pong (or ping) shows the peer is there
    });
    self->ticket->on_evict([weak](net::Eviction why) {
      auto s = weak.lock();
      return !s || (why == net::Eviction::quiet && s->close_if_idle());
    });
    // The connection is one caller: its tools' calls and its workflows' name it to the page.
    self->state.calls = std::make_shared<bridge::CallGroup>(next_caller_name());
    self->state.answer_folders = std::make_shared<exporting::AnswerFolders>();
    self->state.progress = [weak](nlohmann::json token) -> std::shared_ptr<void> {
      auto s = weak.lock();
      if (!s) return nullptr;
      return s->start_progress(std::move(token));
    };
    // The handshake is answered: like a new connection, the session has the grace for its first
    // message before it may give way at the cap.
    self->ticket->opened();
    asio::co_spawn(self->ws.get_executor(), watch_idle(self), asio::detached);

    while (true) {
      std::string text;
      HeldMessage held;
      self->reading = &held;
      auto ec = co_await read_message(self->ws, text, held, self->heard);
      self->reading = nullptr;
      if (ec) {
        held.release();
        if (ec == websocket::error::message_too_big && self->ws.is_open()) {
          auto [cec] = co_await self->ws.async_close(websocket::close_code::too_big, use_tuple);
        }
        break;  // closed, ended, too large, or a read error
      }
      self->heard = true;
      // The message's bytes (and its large slot) stay counted while it is answered.
      if (!self->ws.got_text()) {
        held.release();
        continue;  // binary frames get no answer
      }
      self->request_started();
      asio::co_spawn(self->ws.get_executor(), answer(self, std::move(text), held), asio::detached);
    }
    // The client is gone: what it still waits for is cancelled, in the queue and in the page.
    self->gone = true;
    self->idle_timer.cancel();
    self->state.calls->cancel(self->state.bridge, self->state.app);
    self->close_socket();
  }
};

// Waits until the peer sends something (or hangs up); false when the deadline passed or the
// connection was closed meanwhile.
asio::awaitable<bool> wait_for_bytes(beast::tcp_stream& stream, std::chrono::steady_clock::time_point deadline) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(stream.get_executor(), deadline);
  auto first = co_await (stream.socket().async_wait(tcp::socket::wait_read, use_tuple) || timer.async_wait(use_tuple));
  if (first.index() != 0) co_return false;
  auto [ec] = std::get<0>(first);
  co_return !ec;
}

asio::awaitable<void> handle_connection(tcp::socket socket, McpState state, std::uint16_t port, Origins admitted,
                                        std::shared_ptr<net::ConnectionTicket> ticket) {
  beast::tcp_stream stream(std::move(socket));
  // At the connection cap a connection is closed to make room (run on this loop) while it waits for
  // a request with nothing unread, or while its request's header comes slower than the listener's
  // grace with nothing more arrived; once the header is in, the request is answered.
  bool waiting = false;
  bool in_head = false;
  ticket->on_evict([&stream, &waiting, &in_head](net::Eviction why) {
    const bool in_place = why == net::Eviction::quiet ? waiting : in_head;
    if (!in_place || net::has_unread(stream.socket().native_handle())) return false;
    // A handshake on its way meanwhile is answered, as by the HTTP API: not taken, send it again.
    net::answer_before_close(stream.socket().native_handle(), net::kRequestTimeoutAnswer);
    beast::error_code ignored;
    stream.socket().close(ignored);
    return true;
  });
  beast::flat_buffer buffer;
  for (bool first = true;; first = false) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxRequestBodyBytes);
    const auto deadline = std::chrono::steady_clock::now() + kHandshakeTimeout;
    if (buffer.size() == 0) {
      if (!first) ticket->set_idle(true);  // a new connection is the listener's "fresh" until now
      waiting = true;
      const bool bytes_came = co_await wait_for_bytes(stream, deadline);
      waiting = false;
      if (!bytes_came) co_return;
    }
    ticket->reading_head();
    stream.expires_at(deadline);
    in_head = true;
    auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, use_tuple);
    in_head = false;
    if (!ec) {
      ticket->set_idle(false);
      std::tie(ec, n) = co_await http::async_read(stream, buffer, parser, use_tuple);
    }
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
    // The handshake has its deadline; the idle deadline is the session's own (it knows which
    // requests are in flight).
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kHandshakeTimeout;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws.set_option(timeouts);
    ws.set_option(websocket::stream_base::decorator([strict](websocket::response_type& r) {
      if (strict) r.set(http::field::sec_websocket_protocol, "mcp");
    }));
    // Beast keeps any bytes read past the request; hand them on.
    auto [aec] = co_await ws.async_accept(req, use_tuple);
    if (aec) co_return;  // dropped without a word
    auto session = std::make_shared<Session>(std::move(ws), std::move(state), strict, std::move(ticket));
    co_await Session::run(std::move(session));
    co_return;
  }
}

}  // namespace

void set_mcp_timings(McpTimings timings) {
  std::lock_guard lock(g_timings_mutex);
  g_timings = timings;
}

asio::awaitable<void> start_mcp_server(AppHandlePtr app, bridge::SharedBridgeQueue bridge,
                                       media::MediaRootsPtr media_roots) {
  try {
    std::uint16_t port = port_from_env("ZENTU_MCP_PORT", 4890);
    McpState state{std::move(app), std::move(bridge), std::move(media_roots)};
    auto executor = co_await asio::this_coro::executor;
    // Read once, like the HTTP server: the setting holds for the life of the server.
    Origins admitted = std::make_shared<const std::vector<std::string>>(admitted_origins());

    // Half the HTTP API's share of the descriptors (see the HTTP server).
    auto listener = net::LoopbackListener::bind(executor, port, {kMaxConnections, 0, 30});
    if (!listener) {
      // Health stops waiting for it before the line says so.
      server_failed("mcp", listener.error().message());
      write_line("墨维AI剪辑 MCP Server 启动失败 (端口 " + std::to_string(port) + "): " + listener.error().message());
      co_return;
    }
    // With port 0 the system picked a free port; name the one actually bound.
    port = (*listener)->port();
    set_bound_mcp_port(port);
    server_listening("mcp", port);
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
    server_failed("mcp", ec.message());
  } catch (const std::exception& e) {
    write_line(std::string("墨维AI剪辑 MCP Server 错误: ") + e.what());
    server_failed("mcp", e.what());
  }
}

}  // namespace zentu::mcp
