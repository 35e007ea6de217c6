#pragma once
// A real server on 127.0.0.1 port 0 with its own io_context, the page stand-in on the bridge queue,
// and a small blocking HTTP client.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "bridge/bridge_queue.h"
#include "common/app_handle.h"
#include "http/app_state.h"
#include "http/server_internal.h"
#include "fake_bridge_page.h"

namespace zentu::http::test {

class FakeAppHandle : public AppHandle {
public:
  bool emit(const std::string& event, const nlohmann::json& payload) override;
  std::filesystem::path resource_dir() const override { return {}; }
  std::string version() const override { return "0.2.0"; }

  std::vector<std::pair<std::string, nlohmann::json>> events() const;
  // Called inside emit (with no lock of ours held).
  std::function<void(const std::string&, const nlohmann::json&)> on_emit;

private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

struct HttpResponse {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& lower_name) const;
  bool has_header(const std::string& lower_name) const { return headers.count(lower_name) > 0; }
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

class TestServer {
public:
  // `time_unit`: the length of one bridge time-out second.
  explicit TestServer(std::chrono::milliseconds time_unit = std::chrono::milliseconds(100), ServerLimits limits = {});
  ~TestServer();

  std::uint16_t port() const { return port_; }
  AppState& state() { return state_; }
  FakeAppHandle& app() { return *app_; }

  // Sends one request and reads the answer (the connection closes after it).
  // Headers are added as given; Host defaults to 127.0.0.1:{port}, Content-Length is computed.
  HttpResponse request(const std::string& method, const std::string& target, const std::string& body = "",
                       std::vector<std::pair<std::string, std::string>> headers = {}, bool add_host = true);
  HttpResponse get(const std::string& target) { return request("GET", target); }
  HttpResponse post_json(const std::string& target, const std::string& body) {
    return request("POST", target, body, {{"Content-Type", "application/json"}});
  }
  // Raw bytes out, everything until the server closes back.
  std::string raw(const std::string& bytes);

private:
  std::shared_ptr<FakeAppHandle> app_;
  AppState state_;
  boost::asio::io_context io_;
  std::vector<std::thread> threads_;
  std::uint16_t port_ = 0;
};

// Polls the queue like the injected engine, answers each call, records what it took.
using testing_support::FakePage;

HttpResponse parse_response(const std::string& raw);

}  // namespace zentu::http::test
