#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "common/blocking_pool.h"
#include "fake_page.h"
#include "message_fixtures.h"
#include "pool_hold.h"
#include "test_helpers.h"
#include "mcp/mcp_server.h"
#include "mcp/tools.h"

namespace zentu::mcp {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

class RecordingApp : public AppHandle {
public:
  bool emit(const std::string& event, const json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(event, payload);
    if (event == "zentu-mcp-ready") ready.set_value(payload["port"].get<std::uint16_t>());
    return true;
  }
  std::filesystem::path resource_dir() const override { return {}; }
  std::string version() const override { return "0.2.0"; }

  std::mutex mutex;
  std::vector<std::pair<std::string, json>> events;
  std::promise<std::uint16_t> ready;
};

class McpServer : public ::testing::Test {
protected:
  // One MCP server on its own loops. Stopping it destroys the server (and its listener's loops)
  // while everything it refers to is still alive.
  struct Running {
    std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>(2);
    std::vector<std::thread> threads;
    std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
    std::uint16_t port = 0;

    explicit Running(bridge::SharedBridgeQueue bridge) {
      auto ready = app->ready.get_future();
      asio::co_spawn(*io, start_mcp_server(app, std::move(bridge), std::make_shared<media::MediaRoots>()),
                     asio::detached);
      for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io->run(); });
      if (ready.wait_for(std::chrono::seconds(10)) == std::future_status::ready) port = ready.get();
    }
    ~Running() {
      io->stop();
      for (auto& t : threads) t.join();
      io.reset();
    }
  };

  static void SetUpTestSuite() {
    setenv("ZENTU_MCP_PORT", "0", 1);
    // Progress every 100 ms; the idle deadline is far away but for the tests of idleness, which
    // shorten it for their own connections (ShortIdleDeadline).
    set_mcp_timings({kLongIdle, std::chrono::milliseconds(100)});
    unsetenv("ZENTU_ALLOWED_ORIGINS");
    // "noAnswer" is held in the page past its 100 ms wait, so it always times out; every other call
    // waits far longer than any machine takes, so that only a fault times it out.
    set_bridge_wait_policy([](std::string_view method) {
      return bridge::BridgeWaitLimit{method == "noAnswer" ? std::chrono::milliseconds(100) : std::chrono::milliseconds(120000),
                                     bridge::bridge_call_timeout_seconds(method)};
    });
    queue = bridge::make_bridge_queue();
    server = std::make_unique<Running>(queue);
    ASSERT_NE(server->port, 0);
    app = server->app;
    port = server->port;
    page = std::make_unique<test::FakePage>(queue, [](const std::string& method, const json& args) -> json {
      if (method == "gated") gate.get_future().wait();
      if (method == "reviewAiEditingCut") return {{"frames", json::array({{{"thumbnailDataUrl", "data:image/jpeg;base64,YWJj"}}})}};
      // As the editor answers it: what was placed, not the arguments again.
      if (method == "applyProject")
        return {{"captions", args["captions"].size()}, {"main", args["timeline"]["main"].size()}, {"media", args["media"].size()}};
      if (method == "held" || method == "noAnswer") {
        std::unique_lock lock(held_mutex);
        held_cv.wait_for(lock, std::chrono::seconds(60), [] { return held_released; });
      }
      return test::echo_answer(method, args);
    });
  }
  static void TearDownTestSuite() {
    server.reset();
    page.reset();
    set_bridge_wait_policy(nullptr);
  }

  // A raw HTTP exchange: the response of one request with the given extra headers.
  static http::response<http::string_body> http_request(http::verb verb, const std::string& target,
                                                        std::vector<std::pair<std::string, std::string>> headers,
                                                        bool default_host = true, std::uint16_t to = 0) {
    if (to == 0) to = port;
    asio::io_context ctx;
    tcp::socket socket(ctx);
    socket.connect({asio::ip::make_address("127.0.0.1"), to});
    http::request<http::empty_body> req{verb, target, 11};
    if (default_host) req.set(http::field::host, "127.0.0.1:" + std::to_string(to));
    for (auto& [k, v] : headers) req.set(k, v);
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    return res;
  }

  static std::vector<std::pair<std::string, std::string>> upgrade_headers() {
    return {{"Connection", "Upgrade"},
            {"Upgrade", "websocket"},
            {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
            {"Sec-WebSocket-Version", "13"}};
  }

  struct Client {
    asio::io_context ctx;
    websocket::stream<tcp::socket> ws{ctx};
    std::string chosen_protocol;

    explicit Client(std::string subprotocol = {}) {
      ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
      ws.set_option(websocket::stream_base::decorator([subprotocol](websocket::request_type& req) {
        if (!subprotocol.empty()) req.set(http::field::sec_websocket_protocol, subprotocol);
      }));
      websocket::response_type res;
      ws.handshake(res, "127.0.0.1:" + std::to_string(port), "/mcp");
      chosen_protocol = std::string(res[http::field::sec_websocket_protocol]);
    }
    void send(const std::string& text) {
      ws.text(true);
      ws.write(asio::buffer(text));
    }
    std::string receive() {
      beast::flat_buffer buffer;
      ws.read(buffer);
      return beast::buffers_to_string(buffer.data());
    }
    json ask(const std::string& text) {
      send(text);
      return json::parse(receive());
    }
  };

  static inline std::unique_ptr<Running> server;
  static inline std::shared_ptr<RecordingApp> app;
  static inline bridge::SharedBridgeQueue queue;
  static inline std::unique_ptr<test::FakePage> page;
  static inline std::uint16_t port = 0;
  static inline std::promise<void> gate;
  static constexpr std::chrono::milliseconds kLongIdle{120000};
  // "held" and "noAnswer" calls wait in the page until released (a minute at most, so that a
  // failing test ends rather than hangs).
  static inline std::mutex held_mutex;
  static inline std::condition_variable held_cv;
  static inline bool held_released = false;
  static void hold_calls() {
    std::lock_guard lock(held_mutex);
    held_released = false;
  }
  static void release_calls() {
    {
      std::lock_guard lock(held_mutex);
      held_released = true;
    }
    held_cv.notify_all();
  }
  // How many calls of `method` the page has taken so far.
  static std::size_t page_seen(std::string_view method) { return page->count(method); }
  // Connections opened while it lives have a 400 ms idle deadline.
  struct ShortIdleDeadline {
    ShortIdleDeadline() { set_mcp_timings({std::chrono::milliseconds(400), std::chrono::milliseconds(100)}); }
    ~ShortIdleDeadline() { set_mcp_timings({kLongIdle, std::chrono::milliseconds(100)}); }
  };
  // For a test that reads what a connection was sent: no idle ping comes in however long a busy
  // machine makes it take (one comes after half the idle deadline without a frame).
  struct NoIdlePing {
    NoIdlePing() { set_mcp_timings({std::chrono::hours(24), std::chrono::milliseconds(100)}); }
    ~NoIdlePing() { set_mcp_timings({kLongIdle, std::chrono::milliseconds(100)}); }
  };
  static constexpr const char* kHeldCall =
      R"({"id":"long","method":"tools/call","params":{"name":"bridge_call","arguments":{"method":"held"}}})";
};

TEST_F(McpServer, HandshakeLimits) {
  // An oversized handshake is answered 413 before the connection closes.
  auto big = http_request(http::verb::get, "/mcp", {{"X-Pad", std::string(20000, 'a')}});
  EXPECT_EQ(big.result_int(), 413);
  // Two Host headers: refused.
  asio::io_context ctx;
  tcp::socket socket(ctx);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  asio::write(socket, asio::buffer("GET /mcp HTTP/1.1\r\n" + host + host +
                                   "Connection: Upgrade\r\nUpgrade: websocket\r\n"
                                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  EXPECT_EQ(res.result_int(), 400);
}

TEST_F(McpServer, ReadyEventNamesTheBoundPort) {
  EXPECT_NE(port, 0);
  std::lock_guard lock(app->mutex);
  ASSERT_FALSE(app->events.empty());
  EXPECT_EQ(app->events.front().first, "zentu-mcp-ready");
  EXPECT_EQ(app->events.front().second, (json{{"port", port}}));
}

TEST_F(McpServer, RefusesBadHandshakes) {
  struct Case {
    http::verb verb;
    std::string target;
    std::string drop;                                   // header left out
    std::vector<std::pair<std::string, std::string>> set;  // headers replaced or added
    unsigned status;
    std::string body;
  };
  const Case cases[] = {
      {http::verb::get, "/mcp", "Connection", {}, 400, "Connection header did not include 'upgrade'"},
      {http::verb::get, "/mcp", "Upgrade", {}, 400, "`Upgrade` header did not include 'websocket'"},
      {http::verb::get, "/mcp", "", {{"Upgrade", "h2c"}}, 400, "`Upgrade` header did not include 'websocket'"},
      {http::verb::get, "/mcp", "Sec-WebSocket-Key", {}, 400, "`Sec-WebSocket-Key` header missing"},
      {http::verb::get, "/mcp", "", {{"Sec-WebSocket-Version", "12"}}, 400,
       "`Sec-WebSocket-Version` header did not include '13'"},
      {http::verb::post, "/mcp", "", {}, 405, ""},
      {http::verb::get, "/", "", {}, 404, ""},
      {http::verb::get, "/mcp", "", {{"Origin", "https://evil.example"}}, 403, "Origin not allowed"},
      {http::verb::get, "/mcp", "", {{"Host", "evil.example:" + std::to_string(port)}}, 403, "Host not allowed"},
      {http::verb::get, "/mcp", "", {{"Host", "127.0.0.1:1"}}, 403, "Host not allowed"},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (auto& h : upgrade_headers())
      if (h.first != c.drop) headers.push_back(h);
    for (auto& h : c.set) headers.push_back(h);
    auto res = http_request(c.verb, c.target, headers);
    EXPECT_EQ(res.result_int(), c.status) << c.target << " " << c.drop;
    EXPECT_EQ(res.body(), c.body) << c.target << " " << c.drop;
  }
  // A cross-origin preflight is answered by the server's wildcard layer.
  auto preflight = http_request(http::verb::options, "/mcp",
                                {{"Origin", "http://example.test"}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_EQ(preflight.result_int(), 200);
  EXPECT_EQ(preflight[http::field::access_control_allow_origin], "*");
  EXPECT_EQ(preflight[http::field::access_control_allow_methods], "*");
  EXPECT_EQ(preflight[http::field::access_control_allow_headers], "*");
  // A plain GET without any upgrade header.
  auto plain = http_request(http::verb::get, "/mcp", {});
  EXPECT_EQ(plain.result_int(), 400);
  EXPECT_EQ(plain.body(), "Connection header did not include 'upgrade'");
}

TEST_F(McpServer, AdmitsOriginsFromTheSetting) {
  // The setting is read when a server starts; the suite's server started without it.
  std::unique_ptr<Running> admitting;
  {
    testing_support::ScopedEnv origins("ZENTU_ALLOWED_ORIGINS", "zentu://localhost");
    admitting = std::make_unique<Running>(queue);
  }
  ASSERT_NE(admitting->port, 0);
  auto headers = upgrade_headers();
  headers.emplace_back("Origin", "zentu://localhost");
  EXPECT_EQ(http_request(http::verb::get, "/mcp", headers, true, admitting->port).result_int(), 101);
  EXPECT_EQ(http_request(http::verb::get, "/mcp", headers).result_int(), 403);
}

TEST_F(McpServer, AnswersEveryTextFrameInOrder) {
  Client client;
  EXPECT_EQ(client.chosen_protocol, "");
  auto parse = client.ask("hello");
  EXPECT_EQ(parse["error"]["code"], -32700);
  EXPECT_TRUE(parse["id"].is_null());
  EXPECT_FALSE(parse.contains("result"));

  // A binary frame gets no answer; the next text frame's answer comes first.
  client.ws.binary(true);
  client.ws.write(asio::buffer(std::string(R"({"id":"bin","method":"ping"})")));
  EXPECT_EQ(client.ask(R"({"id":1,"method":"notifications/initialized"})"),
            json::parse(R"({"jsonrpc":"2.0","id":1,"result":null,"error":null})"));

  // Back to back: requests run side by side, so the ping is answered while the held call runs;
  // each reply carries its request's id.
  hold_calls();
  client.send(R"({"id":"a","method":"tools/call","params":{"name":"bridge_call","arguments":{"method":"held"}}})");
  client.send(R"({"id":"b","method":"ping"})");
  auto first = json::parse(client.receive());
  release_calls();
  auto second = json::parse(client.receive());
  EXPECT_EQ(first["id"], "b");
  EXPECT_EQ(second["id"], "a");
  EXPECT_EQ(json::parse(second["result"]["content"][0]["text"].get<std::string>())["method"], "held");
}

TEST_F(McpServer, ToolCallsOverTheWire) {
  Client client;
  auto list = client.ask(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  EXPECT_EQ(list["result"]["tools"].size(), 43u);

  auto health = client.ask(R"({"id":2,"method":"tools/call","params":{"name":"health","arguments":{}}})");
  EXPECT_EQ(health["result"]["content"][0]["text"], kHealthWaitingText);

  auto bridge_tool = client.ask(R"({"id":3,"method":"tools/call","params":{"name":"project_create","arguments":{"name":"片子"}}})");
  EXPECT_EQ(json::parse(bridge_tool["result"]["content"][0]["text"].get<std::string>()),
            (json{{"method", "createProject"}, {"args", {{"name", "片子"}}}}));

  auto local = client.ask(R"({"id":4,"method":"tools/call","params":{"name":"local_media_list","arguments":{}}})");
  EXPECT_EQ(local["result"]["isError"], true);
  EXPECT_EQ(local["result"]["content"][0]["text"], "Path does not exist.");

  // The page takes longer than the (shortened) wait: the time-out text names the real seconds.
  hold_calls();
  auto late = client.ask(R"({"id":5,"method":"tools/call","params":{"name":"noAnswer"}})");
  release_calls();
  EXPECT_EQ(late["result"]["isError"], true);
  EXPECT_EQ(late["result"]["content"][0]["text"], "Bridge 调用超时（30秒）");
  EXPECT_TRUE(late["error"].is_null());
}

// Each connection is one caller: every call it makes, those of the workflows it starts included,
// names it to the page; another connection's calls name another.
TEST_F(McpServer, EachConnectionIsACallerOfItsOwn) {
  const std::size_t before = page->seen().size();
  Client first;
  Client second;
  first.ask(R"({"id":1,"method":"tools/call","params":{"name":"project_create","arguments":{"name":"甲"}}})");
  second.ask(R"({"id":2,"method":"tools/call","params":{"name":"project_create","arguments":{"name":"乙"}}})");
  auto polished = first.ask(R"({"id":3,"method":"tools/call","params":{"name":"project_polish","arguments":{}}})");
  EXPECT_FALSE(polished["result"].contains("isError")) << polished.dump();
  auto seen = page->seen();
  seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(before));
  std::vector<std::string> methods;
  for (const auto& call : seen) methods.push_back(call.method);
  ASSERT_EQ(methods, (std::vector<std::string>{"createProject", "createProject", "applyTransitions", "validateProject"}));
  EXPECT_TRUE(seen[0].caller.starts_with("mcp:")) << seen[0].caller;
  EXPECT_TRUE(seen[1].caller.starts_with("mcp:")) << seen[1].caller;
  EXPECT_NE(seen[1].caller, seen[0].caller);
  EXPECT_EQ(seen[2].caller, seen[0].caller);
  EXPECT_EQ(seen[3].caller, seen[0].caller);
}

TEST_F(McpServer, ConnectionsAreServedIndependently) {
  Client busy;
  busy.send(R"({"id":"g","method":"tools/call","params":{"name":"bridge_call","arguments":{"method":"gated","args":{}}}})");
  // While the first connection waits for the page, another one is answered.
  auto other = std::async(std::launch::async, [] {
    Client client;
    return client.ask(R"({"id":"p","method":"ping"})");
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(other.get()["id"], "p");
  gate.set_value();
  auto reply = json::parse(busy.receive());
  EXPECT_EQ(reply["id"], "g");
  EXPECT_FALSE(reply["result"].contains("isError")) << reply.dump();
}

TEST_F(McpServer, McpSubprotocolGetsStrictJsonRpc) {
  Client client("mcp");
  EXPECT_EQ(client.chosen_protocol, "mcp");
  client.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(client.ask(R"({"jsonrpc":"2.0","id":7,"method":"ping"})"), json::parse(R"({"jsonrpc":"2.0","id":7,"result":{}})"));
  EXPECT_EQ(client.ask(R"({"jsonrpc":"2.0","id":8,"method":"nope"})"),
            json::parse(R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"Method not found: nope"}})"));
}

TEST_F(McpServer, MessagesOverTheLimitEndTheConnection) {
  Client client;
  client.ws.auto_fragment(false);  // one frame announcing its length: refused on its header
  std::string big(16777216 + 1, ' ');
  beast::error_code ec;
  client.ws.text(true);
  client.ws.write(asio::buffer(big), ec);
  beast::flat_buffer buffer;
  client.ws.read(buffer, ec);
  EXPECT_TRUE(ec);  // closed by the server, no reply
}

// A client's text frame as it goes on the wire: masked with the zero key, which leaves the payload
// as it is.
std::string masked_text_frame(const std::string& payload) {
  std::string frame = "\x81";
  const std::uint64_t n = payload.size();
  if (n < 126) {
    frame += static_cast<char>(0x80 | n);
  } else if (n < 65536) {
    frame += static_cast<char>(0x80 | 126);
    for (int shift = 8; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xff);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xff);
  }
  return frame + std::string(4, '\0') + payload;
}

// 15 MiB of tiny values (about 5.2 million) is refused: -32600 naming the bound, with its id;
// nothing reaches the page and the connection goes on. While it comes in, the other connections
// (one of which shares its loop) are answered; it is read whole off the loops, so a ping right
// behind it in the same stream, read only once the whole message is, is answered first.
TEST_F(McpServer, AMessageOfTooManyValuesIsRefusedWhileOthersAreAnswered) {
  const auto created_before = bridge::bridge_status_snapshot(queue).created_count;
  Client big;
  // The listener gives connections to its loops (one per core) in turn: the last of these shares
  // the loop of `big`.
  std::vector<std::unique_ptr<Client>> others;
  for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) others.push_back(std::make_unique<Client>());
  const std::string message = masked_text_frame(test::tiny_values_message(15u << 20, R"("big")"));
  const std::string rest = message.substr(message.size() - 1000) + masked_text_frame(R"({"id":"behind","method":"ping"})");
  asio::write(big.ws.next_layer(), asio::buffer(message.data(), message.size() - 1000));
  for (auto& other : others) EXPECT_EQ(other->ask(R"({"id":"beside","method":"ping"})")["id"], "beside");
  asio::write(big.ws.next_layer(), asio::buffer(rest));
  EXPECT_EQ(json::parse(big.receive())["id"], "behind");

  auto refusal = json::parse(big.receive());
  EXPECT_EQ(refusal["id"], "big");
  EXPECT_TRUE(refusal["result"].is_null());
  EXPECT_EQ(refusal["error"]["code"], -32600);
  EXPECT_NE(refusal["error"]["message"].get<std::string>().find("JSON values, more than the 1000000 one message may hold"),
            std::string::npos)
      << refusal.dump();
  EXPECT_EQ(big.ask(R"({"id":"after","method":"ping"})")["id"], "after");
  EXPECT_EQ(bridge::bridge_status_snapshot(queue).created_count, created_before);
}

// The largest input agents may send (11.6 MB, about 615,000 values) reaches the page whole, sent
// as the client library splits it (frames of 4 KiB).
TEST_F(McpServer, TheLargestInputReachesThePage) {
  Client client;
  const json sent = test::largest_project_apply_arguments();
  client.send(test::largest_legitimate_message("largest", sent));
  auto reply = json::parse(client.receive());
  EXPECT_EQ(reply["id"], "largest");
  ASSERT_FALSE(reply["result"].contains("isError")) << reply.dump();
  EXPECT_EQ(json::parse(reply["result"]["content"][0]["text"].get<std::string>()),
            (json{{"captions", 10000}, {"main", 10000}, {"media", 500}}));
  const auto calls = page->seen();
  auto call = std::find_if(calls.rbegin(), calls.rend(), [](const test::SeenCall& c) { return c.method == "applyProject"; });
  ASSERT_NE(call, calls.rend());
  for (const char* list : {"media", "captions"}) EXPECT_EQ(call->args[list], sent[list]) << list;
  EXPECT_EQ(call->args["timeline"], sent["timeline"]);
}

// An answer of megabytes is written out off the loop: with the page holding a call of the largest
// arguments until the blocking pool is held, the pings on each other connection (the last shares the
// call's loop) are answered while the answer waits to be written, and none of it has been sent; let
// go, the answer comes whole: the page's echo of every argument.
TEST_F(McpServer, PingsBesideTheLargestAnswerAreAnsweredBeforeItIsWritten) {
  NoIdlePing quiet;
  Client big;
  std::vector<std::unique_ptr<Client>> others;
  for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) others.push_back(std::make_unique<Client>());
  const json sent = test::largest_project_apply_arguments();
  const json message = {{"id", "largest"}, {"method", "tools/call"},
                        {"params", {{"name", "bridge_call"}, {"arguments", {{"method", "held"}, {"args", sent}}}}}};
  hold_calls();
  const auto taken_before = page_seen("held");
  big.send(message.dump());
  for (int i = 0; i < 60000 && page_seen("held") == taken_before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(page_seen("held"), taken_before + 1);
  // The page has the call, so nothing of it is left for the pool: hold every thread of it, then let
  // the page answer and wait until the queue has the answer.
  testing_support::PoolHold hold;
  const int threads = static_cast<int>(blocking_pool_threads());
  hold.queue(threads);
  ASSERT_TRUE(hold.wait_started(threads));
  const auto resolved_before = bridge::bridge_status_snapshot(queue).resolved_count;
  release_calls();
  for (int i = 0; i < 60000 && bridge::bridge_status_snapshot(queue).resolved_count == resolved_before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (auto& other : others) EXPECT_EQ(other->ask(R"({"id":"beside","method":"ping"})")["id"], "beside");
  EXPECT_EQ(big.ws.next_layer().available(), 0u) << "the loop wrote the answer out";
  hold.release_all();
  big.ws.read_message_max(64u << 20);  // the echo, pretty-printed and escaped: about 21 MB
  auto reply = json::parse(big.receive());
  EXPECT_EQ(reply["id"], "largest");
  EXPECT_EQ(json::parse(reply["result"]["content"][0]["text"].get<std::string>()), test::echo_answer("held", sent));
}

// A call far longer than the idle deadline: the client neither sends nor reads meanwhile (so it
// answers no ping either), yet the connection stays and the answer arrives.
TEST_F(McpServer, ALongCallWithAnIdleClientGetsItsAnswer) {
  ShortIdleDeadline short_idle;
  hold_calls();
  Client client;
  client.send(kHeldCall);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // over three idle deadlines
  release_calls();
  auto reply = json::parse(client.receive());
  EXPECT_EQ(reply["id"], "long");
  EXPECT_FALSE(reply["result"].contains("isError")) << reply.dump();
}

// Pings during a long call are answered, each with its own id, before the call's answer (which
// the page holds until all three are in).
TEST_F(McpServer, PingsAreAnsweredWhileACallRuns) {
  hold_calls();
  Client client;
  client.send(kHeldCall);
  for (int i = 0; i < 3; ++i) {
    auto pong = client.ask(R"({"id":)" + std::to_string(i) + R"(,"method":"ping"})");
    EXPECT_EQ(pong["id"], i);
  }
  release_calls();
  EXPECT_EQ(json::parse(client.receive())["id"], "long");
}

// A connection with nothing in flight that stays silent through a ping is closed.
TEST_F(McpServer, ASilentIdleConnectionIsClosed) {
  ShortIdleDeadline short_idle;
  Client client;
  EXPECT_EQ(client.ask(R"({"id":1,"method":"ping"})")["id"], 1);
  // Read the raw bytes below the WebSocket layer, which would answer the server's ping: the
  // server's ping frame arrives, then the end of the stream once it has closed the connection.
  auto& socket = client.ws.next_layer();
  std::array<char, 256> bytes;
  beast::error_code ec;
  std::size_t received = 0;
  while (!ec) received += socket.read_some(asio::buffer(bytes), ec);
  EXPECT_EQ(ec, asio::error::eof) << ec.message();
  EXPECT_GT(received, 0u) << "the server pinged before closing";
}

// With a progress token, a running call sends progress notifications with that token and a
// growing count until its answer.
TEST_F(McpServer, ProgressNotificationsWhileACallRuns) {
  hold_calls();
  Client client;
  client.send(R"({"id":"p","method":"tools/call","params":{"name":"bridge_call","arguments":{"method":"held"},"_meta":{"progressToken":"tok-1"}}})");
  std::vector<json> notes;
  while (notes.size() < 3) {
    auto message = json::parse(client.receive());
    ASSERT_EQ(message["method"], "notifications/progress") << message.dump();
    notes.push_back(message);
  }
  release_calls();
  auto reply = json::parse(client.receive());
  while (reply.contains("method")) reply = json::parse(client.receive());
  EXPECT_EQ(reply["id"], "p");
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i]["params"]["progressToken"], "tok-1");
    if (i > 0) EXPECT_GT(notes[i]["params"]["progress"].get<double>(), notes[i - 1]["params"]["progress"].get<double>());
  }
  // Without a token: no notification, only the answer.
  hold_calls();
  client.send(kHeldCall);
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  release_calls();
  EXPECT_EQ(json::parse(client.receive())["id"], "long");
}

// A client that goes away while its call runs: the call is cancelled in the queue and the page
// is told.
TEST_F(McpServer, AClientThatGoesAwayCancelsItsCalls) {
  hold_calls();
  const auto before = bridge::bridge_status_snapshot(queue).cancelled_count;
  const auto seen_before = page_seen("held");
  {
    Client client;
    client.send(kHeldCall);
    // Gone once the page has the call.
    while (page_seen("held") == seen_before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    client.ws.next_layer().close();
  }
  // The page is told (a minute at most, for a failing test to end).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  bool told = false;
  while (!told && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard lock(app->mutex);
    for (const auto& [event, payload] : app->events)
      if (event == "zentu-mcp-cancel" && payload["method"] == "held") told = true;
  }
  EXPECT_TRUE(told);
  EXPECT_EQ(bridge::bridge_status_snapshot(queue).cancelled_count, before + 1);
  release_calls();
}

// The frames a connection's answers name stay while it is open and go when it closes.
TEST_F(McpServer, ReviewFramesLiveAsLongAsTheirConnection) {
  testing_support::TempDir cache;
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  std::filesystem::path folder;
  {
    Client client;
    auto answer = client.ask(R"({"id":1,"method":"tools/call","params":{"name":"ai_cut_review","arguments":{"goal":"g"}}})");
    auto body = json::parse(answer["result"]["content"][0]["text"].get<std::string>());
    const std::filesystem::path frame = body["frames"][0]["thumbnailPath"].get<std::string>();
    folder = frame.parent_path();
    EXPECT_EQ(folder.parent_path(), cache.path() / "ai.zentu.desktop" / "review-frames");
    EXPECT_TRUE(std::filesystem::exists(frame));
    client.ws.close(websocket::close_code::normal);
  }
  // Gone once the server has let the connection go (a minute at most, for a failing test to end).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::filesystem::exists(folder) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
  unsetenv("XDG_CACHE_HOME");
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

// Sixteen clients send the largest message at once: all are answered, a few at a time, and the
// server's memory stays well under 600 MB.
TEST_F(McpServer, SixteenMaximalMessagesAtOnceStayWithinTheBudget) {
  const std::string head = R"({"id":1,"method":"ping","params":{"pad":")";
  const std::string tail = R"("}})";
  const std::string message = head + std::string(16777216 - head.size() - tail.size(), 'a') + tail;
  const long baseline = resident_kib();
  std::atomic<long> peak{baseline};
  std::atomic<bool> sending{true};
  std::thread sampler([&] {
    while (sending) {
      peak = std::max(peak.load(), resident_kib());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::vector<std::thread> senders;
  std::mutex failures_mutex;
  std::vector<std::string> failures;  // why a client got no answer
  for (int i = 0; i < 16; ++i) {
    senders.emplace_back([&, i] {
      std::string failure;
      try {
        Client client;
        client.ws.auto_fragment(false);  // one frame, as agents' WebSocket libraries send it
        client.send(message);
        beast::flat_buffer buffer;
        beast::error_code ec;
        client.ws.read(buffer, ec);
        if (ec) failure = "reading the answer: " + ec.message();
      } catch (const std::exception& e) {
        failure = e.what();
      }
      if (failure.empty()) return;
      std::lock_guard lock(failures_mutex);
      failures.push_back("client " + std::to_string(i) + ": " + failure);
    });
  }
  for (auto& t : senders) t.join();
  sending = false;
  sampler.join();
  EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
  EXPECT_LT((peak.load() - baseline) / 1024, 600) << "peak growth in MiB";
  // The budget is whole again: a small request is answered.
  Client after;
  EXPECT_EQ(after.ask(R"({"id":2,"method":"ping"})")["id"], 2);
}

}  // namespace
}  // namespace zentu::mcp
