#pragma once
// A real HTTP server in a process of its own (http_child_server, child_server_main.cpp) under a
// hard limit of descriptors (1,024 unless told), for floods from the test (whose own limit is
// raised): the test may also have the child take every free descriptor and give them back.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "spawned_server.h"
#include "http/server_internal.h"

namespace zentu::http::test {

class ChildServer {
public:
  // `held_files` descriptors are taken by open files before the server starts.
  ChildServer(int held_files, ServerLimits limits, std::chrono::milliseconds time_unit = std::chrono::milliseconds(100),
              unsigned descriptor_limit = 1024);

  std::uint16_t port() const { return child_.port(); }
  // The child opens files until none is left / closes them again; true once it has.
  bool take_every_descriptor() { return command('f'); }
  bool give_descriptors_back() { return command('r'); }
  // The child's exit status once the parent is done with it.
  int finish() { return child_.finish(); }

private:
  bool command(char c);
  testing_support::SpawnedServer child_;  // commands out, acknowledgements in on its channel
};

std::string health_request(std::uint16_t port, bool keep_alive = false);

// Everything until the server closes (or `limit` passes).
std::string read_to_end(boost::asio::ip::tcp::socket& socket, std::chrono::seconds limit = std::chrono::seconds(60));

// Everything the server sent before it closed the connection; nothing when it is still open after
// `limit`.
std::optional<std::string> read_until_closed(boost::asio::ip::tcp::socket& socket,
                                             std::chrono::seconds limit = std::chrono::seconds(30));

// One answer (head and Content-Length body) on a connection kept open; "" when the server closed it
// or `limit` passed first.
std::string read_one_answer(boost::asio::ip::tcp::socket& socket, std::chrono::seconds limit);

}  // namespace zentu::http::test
