#pragma once
// Which of the app's servers take connections. The app announces each server it starts before the
// server's thread runs (`expect_server`); the server then says once that it listens on its port, or
// that it gave up (its port taken, or its accept loop ended). The HTTP API's health answer reads
// this, so a client that polls health connects to a server only once it listens.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zentu {

enum class ServerState { starting, listening, failed };

struct ServerReport {
  std::string name;  // "http", "mcp"
  ServerState state = ServerState::starting;
  std::uint16_t port = 0;  // the bound port while listening; 0 before
  std::string error;       // why it gave up (failed only)
};

// The server `name` will start: it counts as starting until it says otherwise. Thread-safe, as the rest.
void expect_server(std::string_view name);
// The server listens on `port` (connections are queued by the kernel from now on).
void server_listening(std::string_view name, std::uint16_t port);
// The server gave up; `error` says why. A server that never listened, or no longer does.
void server_failed(std::string_view name, std::string error);
// The server's thread ended: a server still counted as starting or listening gave up ("ended").
void server_ended(std::string_view name);
// Every server announced or heard of, in the order it first was.
std::vector<ServerReport> server_reports();
// A number that changes whenever a report does (a reader may keep what it made of the reports
// until then).
std::uint64_t server_reports_generation();
// "starting", "listening", "failed".
std::string_view server_state_name(ServerState state);

namespace test {
// Forgets every server (tests only).
void forget_servers();
}  // namespace test

}  // namespace zentu
