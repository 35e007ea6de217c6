#pragma once
// A server run in a child process, for floods from the parent: the child gets its end of a socket
// pair, sends its port on it and serves until the parent closes the other end; the parent's own
// descriptor limit is raised for its clients.
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <stdexcept>

#include "common/descriptor_budget.h"

namespace zentu::testing_support {

class ForkedServer {
public:
  // `serve` runs in the child with its end of the channel and must end the child (_exit).
  explicit ForkedServer(const std::function<void(int channel)>& serve) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(pair[0]);
      serve(pair[1]);
      ::_exit(5);
    }
    ::close(pair[1]);
    channel_ = pair[0];
    net::raise_descriptor_limit();
    if (::recv(channel_, &port_, sizeof port_, MSG_WAITALL) != static_cast<ssize_t>(sizeof port_)) port_ = 0;
  }
  ~ForkedServer() { finish(); }
  ForkedServer(const ForkedServer&) = delete;
  ForkedServer& operator=(const ForkedServer&) = delete;

  std::uint16_t port() const { return port_; }
  int channel() const { return channel_; }  // the parent's end, for commands the child knows
  // Closes the channel, so the child ends (a client still waiting hears the close); its status.
  int finish() {
    if (pid_ <= 0) return -1;
    ::close(channel_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

private:
  pid_t pid_ = -1;
  int channel_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace zentu::testing_support
