// recvmsg through the guard against the C library's own, on a Unix socket pair: one byte written
// and read back per iteration, as a server's read of a small request would (no control buffer, the
// road every read of the servers takes), and with room for credentials (the road the guard looks at
// further, once a read comes back empty).
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include <benchmark/benchmark.h>

#include "shell/pid_socket_guard.h"

namespace {

using RecvMsg = ssize_t (*)(int, msghdr*, int);

void read_back(benchmark::State& state, RecvMsg receive, bool with_control) {
  std::array<int, 2> fds{};
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds.data()) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  char byte = 1;
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(ucred))> control{};
  for (auto _ : state) {
    if (write(fds[1], &byte, 1) != 1) state.SkipWithError("write");
    iovec iov{&byte, 1};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (with_control) {
      msg.msg_control = control.data();
      msg.msg_controllen = control.size();
    }
    benchmark::DoNotOptimize(receive(fds[0], &msg, 0));
  }
  close(fds[0]);
  close(fds[1]);
}

RecvMsg libc_recvmsg() { return reinterpret_cast<RecvMsg>(dlsym(RTLD_NEXT, "recvmsg")); }

void BM_GuardedRecvmsg(benchmark::State& state) { read_back(state, &recvmsg, state.range(0) != 0); }
void BM_LibcRecvmsg(benchmark::State& state) { read_back(state, libc_recvmsg(), state.range(0) != 0); }

BENCHMARK(BM_GuardedRecvmsg)->Arg(0)->Arg(1);
BENCHMARK(BM_LibcRecvmsg)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  if (!zentu::shell::guard_web_process_starts()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
