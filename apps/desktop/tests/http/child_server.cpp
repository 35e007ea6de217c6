// The child-process server of the descriptor-limit tests and the raw socket reads they share.
#include "child_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "test_support.h"

namespace zentu::http::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The child's side: serve until the parent hangs up, taking and giving back descriptors on request.
[[noreturn]] void run_child(int channel, int held_files, ServerLimits limits, std::chrono::milliseconds time_unit,
                           unsigned descriptor_limit) {
  rlimit lim{descriptor_limit, descriptor_limit};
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

ChildServer::ChildServer(int held_files, ServerLimits limits, std::chrono::milliseconds time_unit,
                         unsigned descriptor_limit)
    : child_([&](int channel) { run_child(channel, held_files, limits, time_unit, descriptor_limit); }) {}

bool ChildServer::command(char c) {
  const int channel = child_.channel();
  timeval limit{60, 0};
  ::setsockopt(channel, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char ack = 0;
  return ::send(channel, &c, 1, MSG_NOSIGNAL) == 1 && ::recv(channel, &ack, 1, 0) == 1 && ack == c;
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

std::optional<std::string> read_until_closed(tcp::socket& socket, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string answer;
  while (read_more(socket, answer, deadline)) {
  }
  if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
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
