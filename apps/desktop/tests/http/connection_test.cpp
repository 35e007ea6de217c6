// One connection over its life: how answers are framed on the wire, keep-alive for HTTP/1.1 and
// 1.0, read deadlines that start afresh with each request, and long answers written off the loop
// the connection shares with others.
#include <poll.h>

#include <chrono>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/blocking_pool.h"
#include "pool_hold.h"
#include "test_support.h"

namespace zentu::http::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ::testing::HasSubstr;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A client connection that reads one framed answer at a time (Content-Length bodies).
class Client {
public:
  explicit Client(std::uint16_t port) : socket_(io_) {
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
  }
  void send(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }
  // The next answer, head and body (none for HEAD); throws when the server closes first.
  std::string answer(bool to_head = false) {
    const std::size_t head_end = asio::read_until(socket_, asio::dynamic_buffer(pending_), "\r\n\r\n");
    const auto response = parse_response(pending_.substr(0, head_end));
    const std::size_t length = to_head ? 0 : std::stoul(response.header("content-length"));
    if (pending_.size() < head_end + length)
      asio::read(socket_, asio::dynamic_buffer(pending_), asio::transfer_exactly(head_end + length - pending_.size()));
    std::string out = pending_.substr(0, head_end + length);
    pending_.erase(0, head_end + length);
    return out;
  }
  // Bytes of an answer that have arrived and are not read yet.
  std::size_t unread() { return pending_.size() + socket_.available(); }
  // Whether the server closes the connection within `limit`.
  bool closed_within(std::chrono::milliseconds limit) {
    pollfd wait{socket_.native_handle(), POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(limit.count())) != 1) return false;
    char byte;
    boost::system::error_code ec;
    socket_.read_some(asio::buffer(&byte, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

private:
  asio::io_context io_;
  tcp::socket socket_;
  std::string pending_;
};

TEST(HttpConnection, AnswersAreFramedForTheRequestsVersion) {
  TestServer server;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  struct Case {
    std::string method;
    std::string version;
    std::string extra;       // request headers besides Host
    std::string connection;  // the answer's Connection header, "" for none
    bool stays_open;
  } cases[] = {
      {"GET", "HTTP/1.1", "", "", true},
      {"GET", "HTTP/1.1", "Connection: close\r\n", "close", false},
      {"GET", "HTTP/1.0", "", "", false},
      {"GET", "HTTP/1.0", "Connection: keep-alive\r\n", "keep-alive", true},
      {"HEAD", "HTTP/1.1", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.version + " " + c.extra);
    Client client(server.port());
    client.send(c.method + " /api/health " + c.version + "\r\n" + host + c.extra + "\r\n");
    const std::string raw = client.answer(c.method == "HEAD");
    const auto response = parse_response(raw);
    EXPECT_THAT(raw, ::testing::StartsWith(c.version + " 200 OK\r\n"));
    EXPECT_EQ(response.header("connection"), c.connection);
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_EQ(response.header("vary"), "origin, access-control-request-method, access-control-request-headers");
    const std::string health = R"({"ok":true,"servers":{"http":{"port":)" + std::to_string(server.port()) +
                               R"(,"state":"listening"}},"service":"zentu","version":"0.2.0"})";
    EXPECT_EQ(response.header("content-length"), std::to_string(health.size()));
    EXPECT_EQ(response.headers.count("content-length"), 1u);
    EXPECT_EQ(response.body, c.method == "HEAD" ? "" : health);
    if (c.stays_open) {
      // A second request on the same connection is answered too.
      client.send("GET /api/health HTTP/1.1\r\n" + host + "\r\n");
      EXPECT_EQ(parse_response(client.answer()).status, 200);
    } else {
      EXPECT_TRUE(client.closed_within(std::chrono::seconds(2)));
    }
  }
}

TEST(HttpConnection, LargeAndSmallAnswersArriveWhole) {
  TestServer server;
  const std::string big(200 * 1024, 'x');
  FakePage page(server.state().bridge_queue, [&](const bridge::BridgeCallPayload& call) {
    return call.method == "listProjects" ? json{{"ok", true}, {"result", big}} : json{{"ok", true}, {"result", "small"}};
  });
  Client client(server.port());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  // Pipelined: a large answer between two small ones keeps the framing of each.
  client.send("GET /api/projects/current HTTP/1.1\r\n" + host + "\r\nGET /api/projects HTTP/1.1\r\n" + host +
              "\r\nGET /api/health HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_THAT(parse_response(client.answer()).body, HasSubstr("small"));
  const auto large = parse_response(client.answer());
  EXPECT_EQ(large.status, 200);
  EXPECT_THAT(large.body, HasSubstr(big));
  EXPECT_EQ(large.header("content-length"), std::to_string(large.body.size()));
  EXPECT_EQ(parse_response(client.answer()).json()["service"], "zentu");
}

// A project snapshot of about 2.9 MB: 16,400 clips.
json large_snapshot() {
  json main = json::array();
  for (int i = 0; i < 16400; ++i)
    main.push_back({{"duration", 1.5}, {"id", "element_" + std::to_string(i)}, {"mediaId", "media_" + std::to_string(i % 500)},
                    {"name", "镜头 " + std::to_string(i) + " 的画面.mp4"}, {"sourceEnd", 12.25}, {"sourceStart", 10.75},
                    {"start", i * 1.5}, {"type", "video"}, {"volume", -6.5}});
  return {{"project", {{"id", "project_a"}, {"name", "长项目"}}}, {"timeline", {{"main", std::move(main)}}}};
}

// A page answer of megabytes is written out off the loop: on a server of one loop, with the
// blocking pool held, a health request on another connection is answered once the page has given
// the snapshot, while none of the snapshot's answer has been sent; let go, it comes whole.
TEST(HttpConnection, AHealthRequestBesideAMultiMegabyteAnswerIsNotHeldBack) {
  ServerLimits limits;
  limits.loops = 1;
  // A bridge second of a real second: the 2.9 MB answer must never time out on a busy machine.
  TestServer server(std::chrono::seconds(1), limits);
  const json snapshot = large_snapshot();
  ASSERT_GT(snapshot.dump().size(), 2'500'000u);
  FakePage page(server.state().bridge_queue, [&](const bridge::BridgeCallPayload&) { return snapshot; });
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  Client big(server.port());
  Client beside(server.port());
  testing_support::PoolHold hold;
  const int threads = static_cast<int>(blocking_pool_threads());
  hold.queue(threads);
  ASSERT_TRUE(hold.wait_started(threads));
  big.send("GET /api/projects/snapshot HTTP/1.1\r\n" + host + "\r\n");
  auto& queue = server.state().bridge_queue;
  for (int i = 0; i < 60000 && bridge::bridge_status_snapshot(queue).resolved_count == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(bridge::bridge_status_snapshot(queue).resolved_count, 1u);
  beside.send("GET /api/health HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_EQ(parse_response(beside.answer()).json()["ok"], true);
  EXPECT_EQ(big.unread(), 0u) << "the loop wrote the answer out";
  hold.release_all();
  const auto answer = parse_response(big.answer());
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("content-type"), "application/json");
  EXPECT_EQ(answer.json(), snapshot);
}

TEST(HttpConnection, DeadlinesStartAfreshWithEachRequest) {
  ServerLimits limits;
  limits.header_timeout = std::chrono::milliseconds(300);
  limits.body_timeout = std::chrono::milliseconds(2000);
  limits.write_timeout = std::chrono::milliseconds(2000);
  TestServer server(std::chrono::milliseconds(100), limits);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";

  // Busy for several header deadlines in a row: never cut.
  Client busy(server.port());
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(1000)) {
    busy.send("GET /api/health HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(parse_response(busy.answer()).status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // After a request with a body (whose deadline is longer), waiting for the next request is
  // again cut at the short header deadline.
  Client idle(server.port());
  idle.send("POST /api/mute-all HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n{}");
  FakePage page(server.state().bridge_queue, [](const bridge::BridgeCallPayload&) { return json{{"ok", true}}; });
  EXPECT_EQ(parse_response(idle.answer()).status, 200);
  const auto answered = Clock::now();
  EXPECT_TRUE(idle.closed_within(std::chrono::seconds(3)));
  EXPECT_LT(Clock::now() - answered, std::chrono::milliseconds(1200));

  // A body that stops arriving is cut at the body deadline, without an answer.
  Client slow(server.port());
  slow.send("POST /api/timeline/apply HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 10\r\n\r\n{");
  const auto sent = Clock::now();
  EXPECT_TRUE(slow.closed_within(std::chrono::seconds(5)));
  EXPECT_GT(Clock::now() - sent, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace zentu::http::test
