#pragma once
// A server in a process of its own, for floods from the test: started from a helper program rather
// than forked from the test binary, whose threads (and the pools they serve) a forked child would
// inherit without them. The child gets its end of a socket pair as descriptor kServerChannel,
// sends its port on it and serves until the test closes the other end; the test's own descriptor
// limit is raised for its clients.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/descriptor_budget.h"

extern char** environ;

namespace zentu::testing_support {

// The child's end of the channel.
inline constexpr int kServerChannel = 3;

class SpawnedServer {
public:
  SpawnedServer(const std::string& program, const std::vector<std::string>& args) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair");
    // Out of the way of the descriptor it becomes in the child, so that the move clears its
    // close-on-exec flag.
    int child_end = ::fcntl(pair[1], F_DUPFD_CLOEXEC, kServerChannel + 1);
    ::close(pair[1]);
    channel_ = pair[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_end, kServerChannel);
    posix_spawn_file_actions_addclosefrom_np(&actions, kServerChannel + 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(child_end);
    if (rc != 0) {
      pid_ = -1;
      ::close(channel_);
      throw std::runtime_error("cannot start " + program);
    }
    net::raise_descriptor_limit();
    if (::recv(channel_, &port_, sizeof port_, MSG_WAITALL) != static_cast<ssize_t>(sizeof port_)) port_ = 0;
  }
  ~SpawnedServer() { finish(); }
  SpawnedServer(const SpawnedServer&) = delete;
  SpawnedServer& operator=(const SpawnedServer&) = delete;

  std::uint16_t port() const { return port_; }
  int channel() const { return channel_; }  // the test's end, for commands the child knows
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
