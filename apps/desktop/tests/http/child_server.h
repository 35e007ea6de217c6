#pragma once
// A real HTTP server in a child process under a hard limit of 1,024 descriptors, for floods from
// the parent (whose own limit is raised): the parent may also have the child take every free
// descriptor and give them back.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "http/server_internal.h"

namespace zentu::http::test {

class ChildServer {
public:
  // `held_files` descriptors are taken by open files before the server starts.
  ChildServer(int held_files, ServerLimits limits, std::chrono::milliseconds time_unit = std::chrono::milliseconds(100));
  ~ChildServer();
  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The child opens files until none is left / closes them again; true once it has.
  bool take_every_descriptor() { return command('f'); }
  bool give_descriptors_back() { return command('r'); }
  // The child's exit status once the parent is done with it.
  int finish();

private:
  bool command(char c);
  pid_t pid_ = -1;
  int channel_ = -1;  // a socket pair's end: commands out, acknowledgements in
  std::uint16_t port_ = 0;
};

std::string health_request(std::uint16_t port, bool keep_alive = false);

// Everything until the server closes (or `limit` passes).
std::string read_to_end(boost::asio::ip::tcp::socket& socket, std::chrono::seconds limit = std::chrono::seconds(60));

// One answer (head and Content-Length body) on a connection kept open; "" when the server closed it
// or `limit` passed first.
std::string read_one_answer(boost::asio::ip::tcp::socket& socket, std::chrono::seconds limit);

}  // namespace zentu::http::test
