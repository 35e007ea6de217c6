#pragma once
// Keeps a web process that dies as it starts from taking the app down with it (see
// pid_socket_guard.cpp).

namespace zentu::shell {

// Readies the guard (finds the C library's recvmsg); call once, before the web view starts its
// first process. Answers whether the guard is in place (false only if the C library's function
// cannot be found, when every recvmsg fails with ENOSYS).
bool guard_web_process_starts();

// Whether an empty read is the web view library's wait for a starting web process's credentials
// that the process died before sending: end of file, a Unix socket that passes credentials, and a
// control buffer of room for exactly one set of them.
bool is_dead_start_read(long received, int passes_credentials, unsigned long control_room, unsigned long control_got);

}  // namespace zentu::shell
