// http_child_server: the real HTTP server under a descriptor limit, in a process of its own, for
// the descriptor-limit tests (child_server.h starts it). Arguments are name=value pairs (see
// child_server.cpp); it sends its port on its channel, then serves until the test hangs up, taking
// every free descriptor ('f') and giving them back ('r') when told, acknowledging each command.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "spawned_server.h"
#include "test_support.h"

namespace {

using namespace zentu::http;
using std::chrono::milliseconds;

[[noreturn]] void serve(const std::map<std::string, std::string>& args) {
  auto number = [&](const char* name) { return std::stoull(args.at(name)); };
  const int channel = zentu::testing_support::kServerChannel;
  const rlim_t descriptor_limit = number("descriptor_limit");
  rlimit lim{descriptor_limit, descriptor_limit};
  if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(2);
  std::vector<int> files;
  for (unsigned long long i = 0; i < number("held_files"); ++i) files.push_back(::open("/dev/null", O_RDONLY));
  ServerLimits limits;
  limits.header_timeout = milliseconds(number("header_timeout_ms"));
  limits.body_timeout = milliseconds(number("body_timeout_ms"));
  limits.write_timeout = milliseconds(number("write_timeout_ms"));
  limits.max_connections = number("max_connections");
  limits.header_grace = milliseconds(number("header_grace_ms"));
  limits.loops = static_cast<unsigned>(number("loops"));
  test::TestServer server(milliseconds(number("time_unit_ms")), limits);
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
  ::_exit(0);  // the server's threads go with the process
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto eq = a.find('=');
    if (eq != std::string::npos) args[a.substr(0, eq)] = a.substr(eq + 1);
  }
  try {
    serve(args);
  } catch (...) {
    ::_exit(4);
  }
}
