// GET /api/health on the real HTTP server against nginx answering the same body on loopback, with
// wrk at 1, 16, 64 and 256 connections, the two measured alternately in one run. Prints a table
// with the ratio (goal: at least 0.9 at every level). Needs the Debian packages nginx and wrk.
// Run: build/bench/http/http_nginx_bench
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "bridge/bridge_queue.h"
#include "http/server_internal.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class ReadyHandle : public zentu::AppHandle {
public:
  bool emit(const std::string& event, const json& payload) override {
    if (event == "zentu-http-ready" && !announced.exchange(true)) port.set_value(payload.at("port").get<std::uint16_t>());
    return true;
  }
  std::filesystem::path resource_dir() const override { return {}; }
  std::string version() const override { return "0.2.0"; }
  std::atomic<bool> announced{false};
  std::promise<std::uint16_t> port;
};

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), buf.size(), pipe)) out += buf.data();
  pclose(pipe);
  return out;
}

double requests_per_second(const std::string& url, int connections) {
  const int threads = connections < 4 ? connections : 4;
  const std::string out = run("wrk -t" + std::to_string(threads) + " -c" + std::to_string(connections) + " -d4s " +
                              url + " 2>&1");
  std::smatch m;
  if (std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) return std::stod(m[1]);
  std::fprintf(stderr, "wrk output:\n%s\n", out.c_str());
  return 0;
}

int free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

}  // namespace

int main() {
  if (std::system("command -v wrk >/dev/null 2>&1 && command -v nginx >/dev/null 2>&1 || test -x /usr/sbin/nginx") != 0) {
    std::fprintf(stderr, "wrk and nginx are needed (apt-get install wrk nginx-light)\n");
    return 1;
  }
  auto app = std::make_shared<ReadyHandle>();
  auto port_future = app->port.get_future();
  zentu::http::AppState state{app, zentu::bridge::make_bridge_queue(), std::make_shared<zentu::media::MediaRoots>()};
  boost::asio::io_context io;
  boost::asio::co_spawn(io, zentu::http::serve_http(state, 0), boost::asio::detached);
  std::thread server([&io] { io.run(); });
  const std::uint16_t port = port_future.get();

  // nginx with one worker per core, answering the same body and headers.
  const fs::path dir = fs::temp_directory_path() / ("zentu-nginx-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "logs");
  const int nginx_port = free_port();
  std::ofstream(dir / "nginx.conf")
      << "worker_processes auto;\npid " << (dir / "nginx.pid").string() << ";\nerror_log " << (dir / "logs/error.log").string()
      << ";\nevents { worker_connections 4096; }\nhttp {\n  access_log off;\n  server_tokens off;\n"
      << "  keepalive_requests 1000000;\n  server {\n    listen 127.0.0.1:" << nginx_port << ";\n"
      << "    location = /api/health {\n      default_type application/json;\n"
      << "      add_header Vary \"origin, access-control-request-method, access-control-request-headers\";\n"
      << "      return 200 '{\"ok\":true,\"service\":\"zentu\",\"version\":\"0.2.0\"}';\n    }\n  }\n}\n";
  const std::string nginx = fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
  if (std::system((nginx + " -p " + dir.string() + " -c " + (dir / "nginx.conf").string() + " 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "nginx did not start\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const std::string ours = "http://127.0.0.1:" + std::to_string(port) + "/api/health";
  const std::string theirs = "http://127.0.0.1:" + std::to_string(nginx_port) + "/api/health";
  std::printf("\n| connections | zentu requests/s | nginx requests/s | ratio |\n|---|---|---|---|\n");
  for (int c : {1, 16, 64, 256}) {
    // Alternate the two, twice each, and keep the better run of each.
    double a = 0, b = 0;
    for (int round = 0; round < 2; ++round) {
      a = std::max(a, requests_per_second(ours, c));
      b = std::max(b, requests_per_second(theirs, c));
    }
    std::printf("| %d | %.0f | %.0f | %.2f |\n", c, a, b, b > 0 ? a / b : 0);
    std::fflush(stdout);
  }

  std::ifstream pid_file(dir / "nginx.pid");
  pid_t nginx_pid = 0;
  if (pid_file >> nginx_pid && nginx_pid > 0) ::kill(nginx_pid, SIGQUIT);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  fs::remove_all(dir);
  io.stop();
  server.join();
  return 0;
}
