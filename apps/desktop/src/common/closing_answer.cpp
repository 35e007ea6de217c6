// The close with an answer that the listener and both servers use for connections they give up.
#include "common/closing_answer.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

namespace zentu::net {

void answer_before_close(int fd, std::string_view answer) {
  (void)::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  // What is left unread when the descriptor closes turns the close into a reset; read off what
  // has come (a request, up to 64 KiB) so that the client meets the answer and then the end.
  char sink[4096];
  for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
}

bool has_unread(int fd) {
  int unread = 0;
  return ::ioctl(fd, FIONREAD, &unread) != 0 || unread > 0;
}

}  // namespace zentu::net
