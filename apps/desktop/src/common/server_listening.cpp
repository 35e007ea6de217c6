/*
 * Keeps one report per server name in a mutex-guarded list, which the announcing calls move from
 * state to state. Each writer bumps the generation and edits the report under the same lock.
 * Readers take a copy of the list, or just the number to learn whether an earlier copy is still
 * current.
 */
#include "common/server_listening.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace zentu {
namespace {

std::mutex g_mutex;
std::vector<ServerReport> g_servers;  // guarded by g_mutex
std::atomic<std::uint64_t> g_generation{1};

// The report of `name`, made (starting) when there is none. Called with g_mutex held.
ServerReport& report_locked(std::string_view name) {
  auto found = std::find_if(g_servers.begin(), g_servers.end(), [&](const ServerReport& r) { return r.name == name; });
  if (found != g_servers.end()) return *found;
  g_servers.push_back(ServerReport{std::string(name)});
  // The reference is good only while the lock is held, as a later push_back may move the elements.
  return g_servers.back();
}

}  // namespace

void expect_server(std::string_view name) {
  std::lock_guard lock(g_mutex);
  g_generation.fetch_add(1);
  report_locked(name);
}

void server_listening(std::string_view name, std::uint16_t port) {
  std::lock_guard lock(g_mutex);
  g_generation.fetch_add(1);
  auto& report = report_locked(name);
  report.state = ServerState::listening;
  report.port = port;
  report.error.clear();
}

void server_failed(std::string_view name, std::string error) {
  std::lock_guard lock(g_mutex);
  g_generation.fetch_add(1);
  auto& report = report_locked(name);
  report.state = ServerState::failed;
  report.port = 0;
  report.error = std::move(error);
}

void server_ended(std::string_view name) {
  std::lock_guard lock(g_mutex);
  g_generation.fetch_add(1);
  auto& report = report_locked(name);
  // Returning here keeps the specific error given to server_failed, which "ended" would otherwise
  // overwrite.
  if (report.state == ServerState::failed) return;
  report.state = ServerState::failed;
  report.port = 0;
  report.error = "ended";
}

std::vector<ServerReport> server_reports() {
  std::lock_guard lock(g_mutex);
  return g_servers;
}

// Read without the mutex. A caching reader should take the number before the reports: a change in
// between then costs one extra refresh, whereas the other order could pair old reports with the
// new number.
std::uint64_t server_reports_generation() { return g_generation.load(); }

std::string_view server_state_name(ServerState state) {
  switch (state) {
    case ServerState::starting:
      return "starting";
    case ServerState::listening:
      return "listening";
    case ServerState::failed:
      return "failed";
  }
  return "starting";
}

namespace test {
void forget_servers() {
  std::lock_guard lock(g_mutex);
  g_generation.fetch_add(1);
  g_servers.clear();
}
}  // namespace test

}  // namespace zentu
