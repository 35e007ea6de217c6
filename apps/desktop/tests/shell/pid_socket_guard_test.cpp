// The guard in front of recvmsg: the empty read of a starting web process's credentials is answered
// with credentials of an id no process has; every other read passes through unchanged.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <optional>

#include <gtest/gtest.h>

#include "shell/pid_socket_guard.h"

namespace zentu::shell {
namespace {

struct Read {
  ssize_t received = -1;
  std::optional<pid_t> pid;  // the credentials read, if any
};

// Reads as the web view library does: one byte and room for one set of credentials.
Read read_credentials(int fd) {
  char byte = 1;
  iovec iov{&byte, 1};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(ucred))> control{};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control.data();
  msg.msg_controllen = control.size();
  Read read;
  read.received = recvmsg(fd, &msg, 0);
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) read.pid = reinterpret_cast<ucred*>(CMSG_DATA(c))->pid;
  return read;
}

std::array<int, 2> pair(bool passes_credentials) {
  std::array<int, 2> fds{};
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds.data()), 0);
  int on = passes_credentials ? 1 : 0;
  EXPECT_EQ(setsockopt(fds[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on), 0);
  return fds;
}

TEST(PidSocketGuard, AnswersOnlyTheEmptyReadOfCredentialsThatNeverCame) {
  ASSERT_TRUE(guard_web_process_starts());
  // The process sent its credentials: they pass through.
  auto sent = pair(true);
  char byte = 0;
  ASSERT_EQ(write(sent[1], &byte, 1), 1);
  auto read = read_credentials(sent[0]);
  EXPECT_EQ(read.received, 1);
  EXPECT_EQ(read.pid, getpid());

  // It died first: one byte and an id above every process id.
  close(sent[1]);
  read = read_credentials(sent[0]);
  EXPECT_EQ(read.received, 1);
  EXPECT_EQ(read.pid, INT_MAX);
  close(sent[0]);

  // A socket that passes no credentials keeps its end of file.
  auto plain = pair(false);
  close(plain[1]);
  read = read_credentials(plain[0]);
  EXPECT_EQ(read.received, 0);
  EXPECT_FALSE(read.pid);
  close(plain[0]);
}

TEST(PidSocketGuard, TellsTheDeadStartFromOtherReads) {
  const unsigned long room = CMSG_SPACE(sizeof(ucred));
  EXPECT_TRUE(is_dead_start_read(0, 1, room, 0));
  EXPECT_FALSE(is_dead_start_read(1, 1, room, 0));         // data came
  EXPECT_FALSE(is_dead_start_read(0, 0, room, 0));         // no credentials asked of the socket
  EXPECT_FALSE(is_dead_start_read(0, 1, room * 2, 0));     // another kind of read
  EXPECT_FALSE(is_dead_start_read(0, 1, room, room));      // credentials came
}

}  // namespace
}  // namespace zentu::shell
