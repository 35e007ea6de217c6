// Starting the server of the descriptor-limit tests in its own process, and the raw socket reads
// those tests share.
#include "child_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <vector>

namespace zentu::http::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The bare count, without a unit: the child reads each value with std::stoull, and the unit stands
// in the argument's name.
std::string ms(std::chrono::milliseconds d) { return std::to_string(d.count()); }

std::vector<std::string> child_arguments(int held_files, const ServerLimits& limits, std::chrono::milliseconds time_unit,
                                         unsigned descriptor_limit) {
  // Each name has to match one that serve() in child_server_main.cpp looks up with args.at(): a
  // missing one throws there, and the child exits with status 4.
  return {"held_files=" + std::to_string(held_files),
          "descriptor_limit=" + std::to_string(descriptor_limit),
          "time_unit_ms=" + ms(time_unit),
          "header_timeout_ms=" + ms(limits.header_timeout),
          "body_timeout_ms=" + ms(limits.body_timeout),
          "write_timeout_ms=" + ms(limits.write_timeout),
          "max_connections=" + std::to_string(limits.max_connections),
          "header_grace_ms=" + ms(limits.header_grace),
          "loops=" + std::to_string(limits.loops)};
}

}  // namespace

ChildServer::ChildServer(int held_files, ServerLimits limits, std::chrono::milliseconds time_unit,
                         unsigned descriptor_limit)
    : child_(ZENTU_HTTP_CHILD_SERVER, child_arguments(held_files, limits, time_unit, descriptor_limit)) {}

// The child echoes the byte only after it has done the work, so true means its descriptors are
// already taken or closed, not just that the command arrived.
bool ChildServer::command(char c) {
  const int channel = child_.channel();
  // A child that hangs would block recv for good; after 60 seconds it fails instead and the
  // command returns false.
  timeval limit{60, 0};
  ::setsockopt(channel, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char ack = 0;
  // MSG_NOSIGNAL makes writing to a child that has exited a failed send; a SIGPIPE would end the
  // whole test process.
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
  // The check above also keeps a negative timeout from poll, which would take it as no limit at
  // all.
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
  // read_more returns false for a close, an error and a passed deadline alike, so the clock is
  // asked which it was. A reset connection counts as closed.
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
      // The 16 skips "Content-Length: " itself. With the blank line found at 100 and a length of
      // 20, the answer is whole at 100 + 4 + 20 = 124 bytes; without the header the head alone is
      // enough.
      const std::size_t length = at == std::string::npos ? 0 : std::stoul(answer.substr(at + 16));
      if (answer.size() >= end + 4 + length) return answer;
    }
    // Read only when the bytes in hand fall short: on a connection kept open, one read too many
    // would wait until the deadline.
    if (!read_more(socket, answer, deadline)) return "";
  }
}

}  // namespace zentu::http::test
