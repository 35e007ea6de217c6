/*
 * Runs the real server inside the test process and talks to it over plain blocking sockets. The
 * constructor starts serve_http on two threads and waits for the port the server announces through
 * FakeAppHandle::emit, so a test holding a TestServer can connect at once. request() builds the
 * HTTP text by hand, raw() sends it on a connection of its own and reads up to the close, and
 * parse_response() splits what came back. Server threads and the test share the event list, so a
 * mutex guards it.
 */
#include "test_support.h"

#include <future>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "http/server_internal.h"

namespace zentu::http::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

bool FakeAppHandle::emit(const std::string& event, const nlohmann::json& payload) {
  {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, payload);
  }
  // Runs after the lock is released: a hook may call events(), which takes the same non-recursive
  // mutex.
  if (on_emit) on_emit(event, payload);
  return true;
}

std::vector<std::pair<std::string, nlohmann::json>> FakeAppHandle::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::string HttpResponse::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

HttpResponse parse_response(const std::string& raw) {
  HttpResponse out;
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) throw std::runtime_error("no complete response: " + raw);
  std::string head = raw.substr(0, end);
  out.body = raw.substr(end + 4);
  auto line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  // The three characters after the first space: "HTTP/1.1 404 Not Found" gives 404.
  out.status = std::stoi(status_line.substr(status_line.find(' ') + 1, 3));
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto next = head.find("\r\n", pos);
    if (next == std::string::npos) next = head.size();
    std::string line = head.substr(pos, next - pos);
    auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    out.headers.emplace(name, value);
    pos = next + 2;
  }
  return out;
}

TestServer::TestServer(std::chrono::milliseconds time_unit, ServerLimits limits) : app_(std::make_shared<FakeAppHandle>()) {
  state_.app_handle = app_;
  state_.bridge_queue = bridge::make_bridge_queue();
  state_.media_roots = std::make_shared<media::MediaRoots>();
  state_.time_unit = time_unit;
  std::promise<std::uint16_t> bound;
  auto bound_future = bound.get_future();
  app_->on_emit = [&bound, done = std::make_shared<std::atomic<bool>>(false)](const std::string& event,
                                                                            const nlohmann::json& payload) {
    // Only the first ready event may fill the promise, since a second set_value would throw.
    if (event == "zentu-http-ready" && !done->exchange(true)) bound.set_value(payload.at("port").get<std::uint16_t>());
  };
  // Port 0 lets the kernel pick a free port, so the number is known only from the ready event.
  // Nothing runs until the threads below call run().
  asio::co_spawn(io_, serve_http(state_, 0, limits), asio::detached);
  for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  if (bound_future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    throw std::runtime_error("server did not start");
  port_ = bound_future.get();
  app_->on_emit = nullptr;
}

TestServer::~TestServer() {
  io_.stop();
  for (auto& t : threads_) t.join();
}

std::string TestServer::raw(const std::string& bytes) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  asio::write(socket, asio::buffer(bytes));
  std::string out;
  boost::system::error_code ec;
  // The read goes on until the server closes, so it ends with an error (end of file) even when all
  // went well. What arrived before that is returned either way.
  asio::read(socket, asio::dynamic_buffer(out), ec);
  return out;
}

HttpResponse TestServer::request(const std::string& method, const std::string& target, const std::string& body,
                                 std::vector<std::pair<std::string, std::string>> headers, bool add_host) {
  std::string text = method + " " + target + " HTTP/1.1\r\n";
  if (add_host) text += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  // A POST without a body still states a length of 0.
  if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "Connection: close\r\n\r\n";
  text += body;
  return parse_response(raw(text));
}

}  // namespace zentu::http::test
