// The web view library learns each web process's id from the process itself, which sends its
// credentials over a socket as it starts. A process that dies before it has sent them (killed in
// its first tens of milliseconds) leaves the library an empty read there, which it treats as fatal
// to the whole app ("readPIDFromPeer: Unexpected short read from PID socket", a GLib error: the app
// aborts inside the library, its servers with it). The library offers no hook for this, and GLib
// ends the process after any handler of that error, so the guard acts before the error: the
// executable's `recvmsg` comes before the C library's for every library in the process (its symbols
// are exported), and passes every call through to it unchanged but that one empty read, which it
// answers with the credentials of a process id no process can have (above the kernel's limit). The
// library then goes on as with a process that died just after it started: its connection closes
// at once, the view reports the web process crashed, and the view policy reloads the page. Nothing
// is ever sent to that id (a signal to it finds no process).
#include "shell/pid_socket_guard.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace zentu::shell {

namespace {

using RecvMsg = ssize_t (*)(int, struct msghdr*, int);
RecvMsg real_recvmsg = nullptr;

// Above every process id the kernel hands out (its limit is 2^22).
constexpr pid_t kNoProcess = INT_MAX;

RecvMsg resolve() {
  if (!real_recvmsg) real_recvmsg = reinterpret_cast<RecvMsg>(dlsym(RTLD_NEXT, "recvmsg"));
  return real_recvmsg;
}

bool passes_credentials(int fd) {
  int on = 0;
  socklen_t size = sizeof on;
  return getsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, &size) == 0 && on != 0;
}

}  // namespace

bool guard_web_process_starts() { return resolve() != nullptr; }

bool is_dead_start_read(long received, int passes, unsigned long control_room, unsigned long control_got) {
  return received == 0 && passes != 0 && control_room == CMSG_SPACE(sizeof(struct ucred)) && control_got == 0;
}

}  // namespace zentu::shell

extern "C" ssize_t recvmsg(int fd, struct msghdr* msg, int flags) {
  using namespace zentu::shell;
  RecvMsg real = resolve();
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  const std::size_t room = msg ? msg->msg_controllen : 0;
  const ssize_t received = real(fd, msg, flags);
  // Only an empty read with room for credentials is looked at any further: the web view library
  // reads its starting processes' credentials on the main thread.
  if (received != 0 || room != CMSG_SPACE(sizeof(struct ucred)) || !msg || !msg->msg_control ||
      gettid() != getpid())
    return received;
  if (!is_dead_start_read(received, passes_credentials(fd), room, msg->msg_controllen)) return received;
  std::fputs("墨维AI剪辑: a web process died before it told its process id; it counts as crashed\n", stderr);
  std::memset(msg->msg_control, 0, room);
  struct cmsghdr* header = reinterpret_cast<struct cmsghdr*>(msg->msg_control);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_CREDENTIALS;
  header->cmsg_len = CMSG_LEN(sizeof(struct ucred));
  struct ucred credentials{kNoProcess, getuid(), getgid()};
  std::memcpy(CMSG_DATA(header), &credentials, sizeof credentials);
  msg->msg_controllen = room;
  msg->msg_flags = 0;
  // The one byte the starting process sends with its credentials.
  if (msg->msg_iovlen > 0 && msg->msg_iov[0].iov_len > 0) {
    static_cast<char*>(msg->msg_iov[0].iov_base)[0] = 0;
    return 1;
  }
  return 0;
}
