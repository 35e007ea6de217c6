#pragma once
// The one queue of bridge calls from native callers (MCP tools, HTTP routes, workflows) to the
// page. A caller creates a call and gets a one-shot receiver for its answer, enqueues the payload
// and waits without holding the lock; the page's engine polls the queue, runs each call and posts
// the result, which completes the receiver.
//
// Every operation of BridgeCallManager is short bookkeeping. Callers go through BridgeQueue, whose
// member functions take the mutex once per step of a call (submit, take, resolve, cancel) and
// release it before returning; the mutex is never held while anybody waits for the page.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge_channel.h"

namespace zentu::bridge {

// Milliseconds since the Unix epoch (0 for a clock before the epoch).
using TimeMs = std::uint64_t;
using Clock = std::function<TimeMs()>;
TimeMs system_now_ms();

// Who sends calls, as the page's scheduler tells them apart: every HTTP request is the one caller
// "http" (the HTTP API has no connection an agent keeps); each MCP connection is a caller of its
// own, "mcp:{n}" for the n-th connection of the app's run, with the workflows it started.
inline constexpr const char* kHttpCaller = "http";

// One queued call as the page receives it.
struct BridgeCallPayload {
  std::string call_id;
  std::string method;
  nlohmann::json args;
  // Who sent it (kHttpCaller or an MCP connection's name); empty for a caller that names none.
  std::string caller;
};

// The record of one live call.
struct BridgeCallInfo {
  std::string call_id;
  std::string method = "unknown";
  TimeMs created_at_ms = 0;
  std::optional<TimeMs> queued_at_ms;
  std::optional<TimeMs> taken_at_ms;
};

// The most recent terminal event: status "resolved", "late_result" or "cancelled".
struct BridgeCallEvent {
  std::string call_id;
  std::string method;
  std::string status;
  TimeMs at_ms = 0;
  std::optional<TimeMs> age_ms;
};

// How the document whose engine took calls went away: its web process crashed, outgrew its memory
// limit or was ended otherwise (the shell then reloads the page), or a main-frame load replaced it.
enum class PageEnd { crashed, exceeded_memory_limit, terminated, replaced };
// "crashed", "exceeded_memory_limit", "terminated", "replaced".
const char* page_end_reason(PageEnd end);
// What happened to the web process, as the MCP health text says it: "崩溃", "超出内存上限" or "被终止".
const char* page_end_process_words(PageEnd end);
// The machine code of the answer a call gets when the document that took it is gone.
inline constexpr const char* kPageGoneCode = "page_reloaded";
// That answer: {"code": kPageGoneCode, "error": true, "message", "reason": page_end_reason(end)}.
// The message begins "编辑器页面已停止并重新加载（{cause}）" and says what is known of the call: a read
// of the table (`access` "read") went nowhere and may be sent again; any other call may or may not
// have stored its change, so the project is to be read before it is sent again; and the write the
// page was running when its web process ended (`running`) is named as what may have taken the page
// down, not to be sent again as it is.
nlohmann::json page_gone_answer(std::string_view method, PageEnd end, bool running = false);
// The answer a call gets while the page's reload is held back after repeated ends of its web process
// (no document is there to take it, and none comes within its wait): {"code": kPageGoneCode,
// "error": true, "message", "reason", "retryAfterSeconds": `seconds`, the seconds until the reload}.
// The message begins "编辑器页面已停止（{cause}），{seconds} 秒后重新加载" and says that the call reached no
// page and changed nothing, so it may be sent again as it is once the page is back.
nlohmann::json reload_pending_answer(std::string_view method, PageEnd end, std::uint64_t seconds);
// Whether a failure text is the message of one of those two answers.
bool is_page_gone_text(std::string_view text);

// A call named by its id and method.
struct CallName {
  std::string call_id;
  std::string method;
};

// The last end of the page's web process.
struct PageCrash {
  PageEnd end = PageEnd::crashed;  // crashed, exceeded_memory_limit or terminated; never replaced
  TimeMs at_ms = 0;
  std::optional<TimeMs> age_ms;  // set in snapshots
  std::uint64_t failed_count = 0;  // taken calls failed at once
  // The project that was current then, which the reloaded page reopens (null when none was known).
  std::optional<std::string> project_id;
  // The write the page was running then (the last report's `runningCall`, still unanswered), which
  // may be what took it down; null when none was.
  std::optional<CallName> running_call;
};

// The crash as `/api/health` names it: {"at": ISO-8601 UTC time with milliseconds, "atMs",
// "failedCount", "projectId", "reason", "runningCall": {"callId", "method"} or null}.
nlohmann::json page_crash_health_json(const PageCrash& crash);
// The crash as the MCP health text says it: "网页进程曾于 {UTC time} 崩溃，页面已重新加载。", then, with a
// running call, that it was running, may be the cause and is not to be sent again before the
// project has been read.
std::string page_crash_health_text(const PageCrash& crash);

// What the page that asks after a crash is told (the page command bridge_restore_project).
struct PageRestore {
  // The project to reopen: the one current at the last crash, until a document names its own.
  std::optional<std::string> project_id;
  // True from a crash of the web process until a page says it told the person so (crash_told): a
  // page that asks and goes away before it tells (replaced, ended) leaves it to the next one.
  bool after_crash = false;
};
// A time as ISO-8601 in UTC with milliseconds, "2025-01-02T03:04:05.678Z".
std::string utc_time_text(TimeMs ms);

struct BridgeCallStatusSnapshot {
  std::uint64_t pending_count = 0;
  std::uint64_t queued_count = 0;
  std::uint64_t poll_count = 0;
  std::optional<TimeMs> last_poll_at_ms;
  std::optional<TimeMs> last_poll_age_ms;
  std::optional<std::uint64_t> last_poll_limit;
  std::optional<std::uint64_t> last_poll_returned_count;
  std::uint64_t created_count = 0;
  std::uint64_t enqueued_count = 0;
  std::uint64_t taken_count = 0;
  std::uint64_t resolved_count = 0;
  std::uint64_t cancelled_count = 0;
  std::uint64_t late_result_count = 0;
  std::vector<BridgeCallInfo> pending;
  std::vector<BridgeCallInfo> queued;
  std::optional<BridgeCallEvent> last_event;
  std::optional<nlohmann::json> frontend_status;
  std::optional<TimeMs> frontend_status_age_ms;
  // Calls failed because the document that had taken them went away.
  std::uint64_t page_gone_count = 0;
  std::optional<PageCrash> last_page_crash;
};

// JSON in the records' fixed member order; absent values are written as null, never omitted.
nlohmann::ordered_json to_ordered_json(const BridgeCallPayload& payload);
nlohmann::ordered_json to_ordered_json(const BridgeCallInfo& info);
nlohmann::ordered_json to_ordered_json(const BridgeCallEvent& event);
nlohmann::ordered_json to_ordered_json(const PageCrash& crash);
nlohmann::ordered_json to_ordered_json(const BridgeCallStatusSnapshot& snapshot);
// The same as a plain (key-sorted) json value, for callers that embed it in their own replies.
nlohmann::json to_json_value(const BridgeCallStatusSnapshot& snapshot);

struct CreatedCall {
  std::string call_id;
  BridgeCallReceiver receiver;
};

class BridgeCallManager {
public:
  explicit BridgeCallManager(Clock clock = system_now_ms);

  // A new call "call_<uuid v4>" with its receiver; the call is live until resolved or cancelled.
  CreatedCall create_call();
  void enqueue_call(BridgeCallPayload payload);
  // create_call and enqueue_call as one step: the payload carries the new id and `caller`.
  CreatedCall submit_call(std::string method, nlohmann::json args, std::string caller = {});
  // Oldest first; at most max(limit, 1) payloads. Counts as a poll even when the queue is empty.
  std::vector<BridgeCallPayload> take_pending_calls(std::uint64_t limit);
  // The same by the engine of `document`, the id its engine names itself by (empty: unnamed). Each
  // document runs its own engine from its start, so a document seen for the first time has replaced
  // every other: their taken calls fail at once. A document that is gone takes nothing (no poll).
  std::vector<BridgeCallPayload> take_pending_calls(std::uint64_t limit, std::string_view document);

  // The documents of the main view (bridge_documents.cpp). Calls still queued are never failed
  // here: the next document takes them.
  // A main-frame load began: the documents seen so far are the ones it replaces when it commits
  // (a document seen after this is the new one, however soon its engine polled). A reload held back
  // (below) has come.
  void page_load_started();
  // The shell holds the page's reload back for `delay` after an end of its web process.
  void page_reload_delayed(std::chrono::milliseconds delay);
  // While that reload is held back and does not come within `within`: the answer a call gets in
  // place of waiting for a page that is not there (reload_pending_answer). Nullopt otherwise.
  std::optional<nlohmann::json> reload_pending_answer(std::string_view method, std::chrono::milliseconds within) const;
  // That load committed: the calls taken by the documents it replaced fail.
  void page_load_committed();
  // The web process ended (the shell reloads the page): every taken call fails, every document seen
  // so far is gone, the crash is recorded with the project that was current (the last report's
  // `projectId`) for the reloaded page to reopen, and the last status report, now untrue, is dropped.
  void web_process_ended(PageEnd end);
  // What the reloaded page reopens: the project current at the last crash, until a document's
  // report names a current project of its own (reopened, or another chosen). A crash after it was
  // handed out and before any document named one gives it up, so a project whose opening takes the
  // page down is not reopened for ever. Every asker is told it follows a crash until one says it
  // told the person (crash_told).
  PageRestore restore_project();
  // A page told the person that it was reloaded after the last crash: later pages are not told it
  // follows one.
  void crash_told();
  // True when a caller was waiting for call_id; otherwise counts a late result.
  bool resolve_call(const std::string& call_id, nlohmann::json result);
  // True when a caller was waiting; always removes the call's payloads and record. The payloads
  // removed go to `removed` when given (for the caller to drop outside the lock), else are dropped.
  bool cancel_call(const std::string& call_id, std::vector<BridgeCallPayload>* removed = nullptr);
  BridgeCallStatusSnapshot status_snapshot() const;
  // Stores the page's status report (any value, null included) with the current time; a report of
  // a gone document (its `documentId`) is dropped.
  void set_frontend_status(nlohmann::json status);
  // The page's last status report and its age, without a whole snapshot.
  std::pair<std::optional<nlohmann::json>, std::optional<TimeMs>> frontend_status_report() const;

private:
  friend struct BridgeQueue;

  // The live part of a call: its sending end and its record (the id is the map's key).
  struct LiveCall {
    BridgeCallSender sender;
    std::string method = "unknown";
    TimeMs created_at_ms = 0;
    std::optional<TimeMs> queued_at_ms;
    std::optional<TimeMs> taken_at_ms;
    std::uint64_t sequence = 0;  // creation order, to break ties between equal times
    std::uint64_t taken_by = 0;  // the sequence number of the document that took it (0: unnamed)
  };
  // A call id and its channel, made before the mutex is taken.
  struct NewCall {
    std::string call_id;
    BridgeCallReceiver receiver;
    BridgeCallSender sender;
  };
  static NewCall new_call();
  // create_call's bookkeeping for a call made by new_call, created at `now`; returns its record.
  LiveCall& add_call(const std::string& call_id, BridgeCallSender sender, TimeMs now);
  // add_call and enqueue_call as one step, with one clock reading for both times.
  void add_queued_call(const std::string& call_id, BridgeCallSender sender, BridgeCallPayload payload);
  // resolve_call, leaving the waiter's wake-up in `wake` for the caller to run after unlocking.
  bool resolve_call(const std::string& call_id, nlohmann::json result, detail::WakeUp& wake);
  void record_terminal_event(const std::string& call_id, const LiveCall* call, const char* status);
  // take_pending_calls's work, the calls marked as taken by document `taken_by`.
  std::vector<BridgeCallPayload> take_queued(std::uint64_t limit, std::uint64_t taken_by);
  // The document steps, each leaving the wake-ups of the callers whose calls failed in `wakes`.
  std::vector<BridgeCallPayload> take_pending_calls(std::uint64_t limit, std::string_view document,
                                                    std::vector<detail::WakeUp>& wakes);
  void page_load_committed(std::vector<detail::WakeUp>& wakes);
  void web_process_ended(PageEnd end, std::vector<detail::WakeUp>& wakes);
  // Fails every taken call whose document's sequence number `gone` names; returns how many.
  // The call `running` names (when given) gets the running write's answer.
  template <typename Gone>
  std::uint64_t fail_taken_calls(Gone gone, PageEnd end, std::vector<detail::WakeUp>& wakes,
                                 const std::optional<CallName>& running = std::nullopt);
  // The write the last report names as running, while it is taken and unanswered.
  std::optional<CallName> running_write() const;
  // Marks gone every document up to sequence number `last` (all: none left) and fails their calls.
  std::uint64_t replace_documents(std::uint64_t last, PageEnd end, std::vector<detail::WakeUp>& wakes);
  // Drops the status report when a gone document made it.
  void drop_status_of_gone_document();
  bool document_gone(const nlohmann::json& status) const;

  Clock clock_;
  std::deque<BridgeCallPayload> queue_;
  // The waiters and the records of the live calls in one map: a call has both from its creation
  // until it is resolved or cancelled, so one entry holds both.
  using Calls = std::unordered_map<std::string, LiveCall>;
  Calls calls_;
  // Nodes of ended calls, kept for reuse (their strings keep their room).
  static constexpr std::size_t kSpareNodes = 64;
  std::vector<Calls::node_type> spare_nodes_;
  void release_node(Calls::node_type node);
  std::uint64_t next_sequence_ = 0;
  std::uint64_t created_count_ = 0;
  std::uint64_t enqueued_count_ = 0;
  std::uint64_t taken_count_ = 0;
  std::uint64_t resolved_count_ = 0;
  std::uint64_t cancelled_count_ = 0;
  std::uint64_t late_result_count_ = 0;
  std::uint64_t poll_count_ = 0;
  std::optional<TimeMs> last_poll_at_ms_;
  std::optional<std::uint64_t> last_poll_limit_;
  std::optional<std::uint64_t> last_poll_returned_count_;
  std::optional<BridgeCallEvent> last_event_;
  std::optional<nlohmann::json> frontend_status_;
  std::optional<TimeMs> frontend_status_at_ms_;

  // The documents whose engines have polled, by id; gone ones are kept (a few) so that their late
  // polls take nothing.
  struct Document {
    std::uint64_t sequence = 0;
    bool gone = false;
  };
  std::unordered_map<std::string, Document> documents_;
  std::uint64_t document_sequence_ = 0;
  std::optional<std::uint64_t> load_mark_;  // documents up to this one are replaced at the commit
  std::uint64_t page_gone_count_ = 0;
  std::optional<PageCrash> last_page_crash_;
  std::optional<std::string> restore_project_;
  bool restore_handed_out_ = false;
  std::optional<TimeMs> reload_at_ms_;  // when the reload held back comes
  bool crash_untold_ = false;  // no page has told the person of the last crash of the web process
};

// The queue's mutex. It is held only for short bookkeeping, by callers on several threads at once,
// so a contender first spins briefly (glibc's adaptive mutex) before it sleeps: most waits end
// within the spin and cost neither side a system call.
class BridgeQueueMutex {
public:
  BridgeQueueMutex();
  ~BridgeQueueMutex();
  BridgeQueueMutex(const BridgeQueueMutex&) = delete;
  BridgeQueueMutex& operator=(const BridgeQueueMutex&) = delete;
  void lock();
  bool try_lock();
  void unlock();

private:
  pthread_mutex_t mutex_;
};

// The manager behind its mutex: each member function is one locked step. `mutex` and `manager`
// stay reachable for callers that need several operations under one lock (and for tests).
struct BridgeQueue {
  explicit BridgeQueue(Clock clock = system_now_ms) : manager(std::move(clock)) {}

  // Creates and enqueues a call of `caller` under one lock.
  CreatedCall submit(std::string method, nlohmann::json args, std::string caller = {});
  // Stores the page's status report when given (not null) and takes up to max(limit, 1) calls for
  // the engine of `document`, under one lock.
  std::vector<BridgeCallPayload> take(std::uint64_t limit, std::optional<nlohmann::json> frontend_status = {},
                                      std::string_view document = {});
  bool resolve(const std::string& call_id, nlohmann::json result);
  // The payloads a cancel removes are dropped after unlocking, on the blocking pool when their
  // arguments hold many values (is_heavy_json): never under the lock, nor on a server's loop.
  bool cancel(const std::string& call_id);
  // A cancel and a snapshot under one lock (the HTTP time-out path).
  std::pair<bool, BridgeCallStatusSnapshot> cancel_with_snapshot(const std::string& call_id);
  // The manager's document steps, each under one lock; failed callers are woken after it.
  void page_load_started();
  void page_load_committed();
  void web_process_ended(PageEnd end);
  void page_reload_delayed(std::chrono::milliseconds delay);
  // The manager's answer while a reload is held back; takes no lock while none is.
  std::optional<nlohmann::json> reload_pending_answer(std::string_view method, std::chrono::milliseconds within);
  PageRestore restore_project();
  void crash_told();
  // The last crash as recorded (its age unset: only status snapshots give one); reads no lock until a
  // crash has happened.
  std::optional<PageCrash> last_page_crash();

  BridgeQueueMutex mutex;
  BridgeCallManager manager;

private:
  std::atomic<bool> crashed_{false};
  std::atomic<bool> reload_held_back_{false};
};

using SharedBridgeQueue = std::shared_ptr<BridgeQueue>;

inline SharedBridgeQueue make_bridge_queue(Clock clock = system_now_ms) {
  return std::make_shared<BridgeQueue>(std::move(clock));
}

// The shell's shared-state record for the queue.
struct SharedBridgeState {
  SharedBridgeQueue queue;
};

// Locks the queue, takes a snapshot, unlocks.
BridgeCallStatusSnapshot bridge_status_snapshot(const SharedBridgeQueue& queue);
// Locks the queue, stores the page's status report and its time, unlocks.
void update_bridge_frontend_status(const SharedBridgeQueue& queue, nlohmann::json status);

}  // namespace zentu::bridge
