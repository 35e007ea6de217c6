// The child-process server of the descriptor-limit tests and the raw socket reads they share.
#include "child_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "common/descriptor_budget.h"
#include "test_support.h"

namespace zentu::http::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The child's side: serve until the parent hangs up, taking and giving back descriptors on request.
[[noreturn]] void run_child(int channel, int held_files, ServerLimits limits, std::chrono::milliseconds time_unit) {
  rlimit lim{1024, 1024};
  if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(2);
  std::vector<int> files;
  for (int i = 0; i < held_files; ++i) files.push_back(::open("/dev/null", O_RDONLY));
  try {
    TestServer server(time_unit, limits);
    const std::uint16_t port = server.port();
    if (::send(channel, &port, sizeof port, MSG_NOSIGNAL) != sizeof port) ::_exit(3);
    std::vector<int> taken;
    char c;
    while (::recv(channel, &c, 1, 0) == 1) {
      if (c == 'f') {
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
      } else if (c == 'r') {
        for (int fd : taken) ::close(fd);
        taken.clear();
      }
      if (::send(channel, &c, 1, MSG_NOSIGNAL) != 1) break;
    }
  } catch (...) {
    ::_exit(4);
  }
  ::_exit(0);
}

}  // namespace

ChildServer::ChildServer(int held_files, ServerLimits limits, std::chrono::milliseconds time_unit) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::close(pair[0]);
    run_child(pair[1], held_files, limits, time_unit);
  }
  ::close(pair[1]);
  channel_ = pair[0];
  net::raise_descriptor_limit();
  if (::recv(channel_, &port_, sizeof port_, MSG_WAITALL) != static_cast<ssize_t>(sizeof port_)) port_ = 0;
}

ChildServer::~ChildServer() {
  if (pid_ > 0) finish();
}

bool ChildServer::command(char c) {
  timeval limit{60, 0};
  ::setsockopt(channel_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char ack = 0;
  return ::send(channel_, &c, 1, MSG_NOSIGNAL) == 1 && ::recv(channel_, &ack, 1, 0) == 1 && ack == c;
}

int ChildServer::finish() {
  if (pid_ <= 0) return -1;
  ::close(channel_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

std::string health_request(std::uint16_t port, bool keep_alive) {
  return "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
         (keep_alive ? "" : "Connection: close\r\n") + "\r\n";
}

namespace {

// The bytes the peer sends before `deadline`, appended to `out`; false once it closed, failed or
// the deadline passed.
bool read_more(tcp::socket& socket, std::string& out, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd wait{socket.native_handle(), POLLIN, 0};
  if (::poll(&wait, 1, static_cast<int>(left.count())) != 1) return false;
  char chunk[4096];
  const ssize_t n = ::recv(socket.native_handle(), chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  out.append(chunk, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

std::string read_to_end(tcp::socket& socket, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string answer;
  while (read_more(socket, answer, deadline)) {
  }
  return answer;
}

std::string read_one_answer(tcp::socket& socket, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string answer;
  for (;;) {
    const auto end = answer.find("\r\n\r\n");
    if (end != std::string::npos) {
      const auto at = answer.find("Content-Length: ");
      const std::size_t length = at == std::string::npos ? 0 : std::stoul(answer.substr(at + 16));
      if (answer.size() >= end + 4 + length) return answer;
    }
    if (!read_more(socket, answer, deadline)) return "";
  }
}

}  // namespace zentu::http::test
