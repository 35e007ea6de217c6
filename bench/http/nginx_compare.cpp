// GET /api/health on the real HTTP server against nginx answering the same body on loopback, with
// wrk at 1, 16, 64 and 256 connections, the two measured alternately in one run. Prints a table
// with the ratio (goal: at least 0.9 at every level). Needs the Debian packages nginx and wrk.
// nginx runs one worker per core, as many as the server's event loops.
// Run: build/bench/http/http_nginx_bench [rounds per level, default 2]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "wrk_driver.h"

namespace {

namespace fs = std::filesystem;

int free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  const std::string nginx = fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
  if (!zentu::bench::have_programs({"wrk", nginx.c_str()})) {
    std::fprintf(stderr, "wrk and nginx are needed (apt-get install wrk nginx-light)\n");
    return 1;
  }
  zentu::bench::ServedApi api;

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
      << "      return 200 '{\"ok\":true,\"servers\":{\"http\":{\"port\":" << api.port()
      << ",\"state\":\"listening\"}},\"service\":\"zentu\",\"version\":\"0.2.0\"}';\n    }\n  }\n}\n";
  if (std::system((nginx + " -p " + dir.string() + " -c " + (dir / "nginx.conf").string() + " 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "nginx did not start\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const std::string ours = api.url("/api/health");
  const std::string theirs = "http://127.0.0.1:" + std::to_string(nginx_port) + "/api/health";
  std::printf("\n| connections | zentu requests/s | nginx requests/s | ratio |\n|---|---|---|---|\n");
  for (int c : {1, 16, 64, 256}) {
    // Alternate the two and keep the better run of each.
    double a = 0, b = 0;
    for (int round = 0; round < rounds; ++round) {
      a = std::max(a, zentu::bench::run_wrk(ours, c, 4).requests_per_second);
      b = std::max(b, zentu::bench::run_wrk(theirs, c, 4).requests_per_second);
    }
    std::printf("| %d | %.0f | %.0f | %.2f |\n", c, a, b, b > 0 ? a / b : 0);
    std::fflush(stdout);
  }

  std::ifstream pid_file(dir / "nginx.pid");
  pid_t nginx_pid = 0;
  if (pid_file >> nginx_pid && nginx_pid > 0) ::kill(nginx_pid, SIGQUIT);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  fs::remove_all(dir);
  return 0;
}
