#pragma once
// One exchange with the page: queue a bridge call, tell the page with the `zentu-mcp-call` event,
// wait for the answer with a time-out, and turn the answer into success or a failure text.
// The coroutines run on any io_context (the MCP and HTTP servers' runtimes, workflows, tests).
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "bridge/bridge_queue.h"
#include "common/app_handle.h"

namespace zentu::bridge {

// How long a native caller waits for one method: the real wait, and the whole seconds that the
// time-out text names. Tests pass a short wait with the seconds of the real table.
struct BridgeWaitLimit {
  std::chrono::milliseconds wait;
  std::uint64_t seconds;
};

// The per-method wait of MCP tools and workflows, from the bridge method table (exact,
// case-sensitive names; the table's default otherwise).
std::uint64_t bridge_call_timeout_seconds(std::string_view method);
BridgeWaitLimit bridge_call_wait_limit(std::string_view method);

// The bridge-result rule: nullopt when the page's answer is a success, else the failure text.
std::optional<std::string> bridge_error_message(const nlohmann::json& answer);
// The page's machine codes for a call refused before any change, and the HTTP status each answers
// with (one table):
// - the caller's mistakes: "invalid_argument", "invalid_project_id" and "unknown_method" 400 (its
//   arguments, or a method the bridge does not have); "project_not_found" 404 (an id that names no
//   stored project); "file_not_found" 404 (a file the call names by path, to import, as music or in
//   a project, is not there);
// - the project's state: "project_mismatch" 409 (the projectId is not the current project);
//   "no_current_project" 409 (no project is open); "room_taken" 409 (a clip would go where an edit
//   of the person's took the room since the call was planned); "media_missing" 409 (an export whose
//   clips have all lost their media); "project_empty" 409 (an export of a timeline that holds nothing);
// - the page's storage: "storage_unavailable" 503 (the projects database cannot be opened);
//   "profile_from_newer_version" 503 (a newer build of the app upgraded it past what this one
//   reads); "storage_read_only" 503 (it takes no writes); "project_busy" 503 (an agent's create or
//   open could not store the open project before its caller stopped waiting: nothing switched); "insufficient_storage" 507 (what the call
//   would store does not fit the room left, checked before anything was added); "storage_full" 507
//   (the disk or the page's quota filled while storing).
// The message says why, in the page's words. Nullopt for an answer with any other code or none.
std::optional<unsigned> bridge_refusal_http_status(const nlohmann::json& answer);
inline constexpr const char* kStorageUnavailableCode = "storage_unavailable";
inline constexpr const char* kProfileFromNewerVersionCode = "profile_from_newer_version";
// The HTTP status of a failed page answer: a refusal's (above); 503 when the document that had taken
// the call went away (code "page_reloaded": the page stopped and was reloaded; its message says
// whether the call may be sent again as it is); 500 for any other failure of the page.
unsigned bridge_failure_http_status(const nlohmann::json& answer);
// The `message` member if a string, else the string itself, else compact JSON, else
// "Bridge 调用失败".
std::string describe_bridge_value(const nlohmann::json& value);

inline constexpr const char* kBridgeCallEvent = "zentu-mcp-call";
// Tells the page that a call's caller stopped waiting (time-out, or the caller went away):
// payload {"callId", "method"}. The page stops the call's work where it can (an export).
inline constexpr const char* kBridgeCancelEvent = "zentu-mcp-cancel";
inline constexpr const char* kBridgeCancelledText = "Bridge 调用被取消";
// "Bridge 调用超时（{seconds}秒）"
std::string bridge_timeout_text(std::uint64_t seconds);

// The bridge calls one caller (an MCP connection, an HTTP request) has in flight. Cancelling the
// group cancels each of them in the queue and in the page, and every call made later through the
// group ends at once as cancelled. Its calls name `caller` to the page (see kHttpCaller).
// Thread-safe.
class CallGroup {
public:
  explicit CallGroup(std::string caller = {}) : caller_(std::move(caller)) {}
  const std::string& caller() const { return caller_; }
  // False when the group is cancelled already.
  bool add(const std::string& call_id, const std::string& method);
  void remove(const std::string& call_id);
  void cancel(const SharedBridgeQueue& queue, const AppHandlePtr& app);
  bool cancelled() const;

private:
  const std::string caller_;
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::vector<std::pair<std::string, std::string>> calls_;  // id, method
};
using CallGroupPtr = std::shared_ptr<CallGroup>;

// Cancels the call in the queue and tells the page (the cancel event). True when a caller was
// still waiting for it.
bool cancel_bridge_call(const SharedBridgeQueue& queue, const AppHandlePtr& app, const std::string& call_id,
                        const std::string& method);

// ---- The low-level exchange (the HTTP API builds its own replies on it) ----

enum class ExchangeEnd { answered, closed, timed_out };

struct ExchangeOptions {
  // MCP and workflows write "[mcp] emit 失败（将依赖轮询继续处理）: {error}"; the HTTP API stays silent.
  bool log_emit_failure = true;
  // Take a status snapshot under the same lock as the cancel on a time-out.
  bool snapshot_on_timeout = false;
  // The caller's group: the call is cancelled with it.
  CallGroupPtr group;
  // Who calls, named to the page (the payload's and the event's `caller`): text with static storage
  // (kHttpCaller); null: the group's. (No std::string member: GCC's coroutines move these options
  // into their frames bitwise.)
  const char* caller = nullptr;
  // The caller has refused lists beyond their bounds already, in its own words (the MCP tools check
  // the tool's arguments, which hold every list of the call's): they are not walked again.
  bool lists_checked = false;
  // At the time-out, a call the page reports progress on (more than at the last look) gets this
  // much more time, as often as the progress goes on.
  std::chrono::milliseconds progress_grace{60000};
};

struct BridgeExchange {
  ExchangeEnd end = ExchangeEnd::closed;
  std::string call_id;
  nlohmann::json answer;  // the page's answer, unchanged, when end == answered
  std::optional<BridgeCallStatusSnapshot> timeout_snapshot;  // when asked for and timed out
};

// Arguments that are not an object, for a method of the table that takes arguments, or that hold a
// list beyond its bound (list_bound_refusal), are answered at once with the refusal {code
// "invalid_argument", error true, message} and queue nothing (call id empty). Otherwise: submit
// (create and enqueue, one lock) -> emit (the event's text {"args", "callId", "caller", "method"})
// -> wait (no lock) -> on time-out cancel (lock), unless the
// page is still making progress on the call (see ExchangeOptions::progress_grace). While the shell
// holds the page's reload back, a call whose wait would end before the reload comes is answered at
// once with BridgeQueue::reload_pending_answer, and so is a queued call whose wait ends meanwhile.
// The arguments are moved into the queue, never copied; their event text is written once, on the
// blocking pool when they hold many values (is_heavy_json), as are the checks before it.
// An answer that the page delivered before the cancel took the lock is returned as answered:
// the caller and the queue's counters then agree that the call was resolved.
boost::asio::awaitable<BridgeExchange> exchange_bridge_call(SharedBridgeQueue queue, AppHandlePtr app,
                                                            std::string method, nlohmann::json args,
                                                            std::chrono::milliseconds timeout,
                                                            ExchangeOptions options = {});

// ---- The MCP/workflow front door ----

// Ok: the page's answer, unchanged. Error: the failure text for the caller.
using BridgeCallOutcome = std::expected<nlohmann::json, std::string>;

// Waits with the method's time-out from the table.
boost::asio::awaitable<BridgeCallOutcome> execute_bridge_call_raw(SharedBridgeQueue queue, AppHandlePtr app,
                                                                  std::string method, nlohmann::json args,
                                                                  CallGroupPtr group = {});
// Waits with the given limit (tests, callers with their own time-out).
boost::asio::awaitable<BridgeCallOutcome> execute_bridge_call_raw(SharedBridgeQueue queue, AppHandlePtr app,
                                                                  std::string method, nlohmann::json args,
                                                                  BridgeWaitLimit limit, CallGroupPtr group = {});
// The same with the exchange's options (the group and lists_checked; the defaults of the others
// are the MCP ones).
boost::asio::awaitable<BridgeCallOutcome> execute_bridge_call_raw(SharedBridgeQueue queue, AppHandlePtr app,
                                                                  std::string method, nlohmann::json args,
                                                                  BridgeWaitLimit limit, ExchangeOptions options);

}  // namespace zentu::bridge
