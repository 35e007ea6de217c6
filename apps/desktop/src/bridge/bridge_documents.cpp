// The documents of the main view as the bridge queue sees them: which document's engine took each
// call, and the calls that fail at once when that document goes away (its web process ended, or a
// main-frame load replaced it), so that no caller waits for an answer that cannot come; what each
// such caller is told, and what the page reloaded after a crash reopens.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "bridge/bridge_protocol.h"
#include "bridge/bridge_queue.h"

namespace zentu::bridge {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// How many gone documents are remembered (their late polls take nothing).
constexpr std::size_t kKeptDocuments = 64;

// Each end's reason (machine text), cause (the failure answer's words) and what happened to the web
// process (the health text's words after "网页进程曾于 {time} "; a replaced page never gets there).
struct PageEndWords {
  PageEnd end;
  const char* reason;
  const char* cause;
  const char* process_words;
};
constexpr PageEndWords kPageEnds[] = {
    {PageEnd::crashed, "crashed", "网页进程崩溃", "崩溃"},
    {PageEnd::exceeded_memory_limit, "exceeded_memory_limit", "网页进程超出内存上限", "超出内存上限"},
    {PageEnd::terminated, "terminated", "网页进程被终止", "被终止"},
    {PageEnd::replaced, "replaced", "页面已换成新文档", "崩溃"},
};

// An end with no row of its own is described as terminated. That fallback goes by position, so
// adding or moving a row before index 2 changes it.
const PageEndWords& words_of(PageEnd end) {
  for (const auto& words : kPageEnds)
    if (words.end == end) return words;
  return kPageEnds[2];
}

}  // namespace

const char* page_end_reason(PageEnd end) { return words_of(end).reason; }

const char* page_end_process_words(PageEnd end) { return words_of(end).process_words; }

constexpr std::string_view kPageGonePrefix = "编辑器页面已停止并重新加载（";
// What both answers' messages begin with.
constexpr std::string_view kPageStoppedWords = "编辑器页面已停止";

// Matches the messages of both reload_pending_answer and page_gone_answer, because kPageGonePrefix
// itself opens with kPageStoppedWords; rewording one without the other breaks this test.
bool is_page_gone_text(std::string_view text) { return text.starts_with(kPageStoppedWords); }

// Has the same code as page_gone_answer, but its text says the call changed nothing and may be
// sent again unchanged, and only this answer carries retryAfterSeconds.
json reload_pending_answer(std::string_view method, PageEnd end, std::uint64_t seconds) {
  const std::string after = std::to_string(seconds) + " 秒";
  json out = json::object();
  out["code"] = kPageGoneCode;
  out["error"] = true;
  out["message"] = std::string(kPageStoppedWords) + "（" + words_of(end).cause + "），" + after + "后重新加载：调用 " +
                   std::string(method) + " 没有送到页面，没有改动项目；请在 " + after + "后原样重试。";
  out["reason"] = page_end_reason(end);
  out["retryAfterSeconds"] = seconds;
  return out;
}

// The order of the three endings counts: running is tested first, so the call the page was
// executing gets the warning not to resend it even if its row is read-only. A method the table
// does not know is worded like a write.
json page_gone_answer(std::string_view method, PageEnd end, bool running) {
  const std::string name(method);
  std::string message = std::string(kPageGonePrefix) + words_of(end).cause + "）";
  const BridgeMethod* row = find_bridge_method(method);
  if (running)
    message += "：页面是在执行调用 " + name +
               " 时停止的，可能正是这个调用使页面停止。它的改动可能已经保存，也可能没有；请先读取项目快照确认，"
               "不要原样再次发送这个调用。";
  else if (row && row->read_only)
    message += "，只读调用 " + name + " 没有完成，可以重试。";
  else
    message += "，调用 " + name + " 被中断：它的改动可能已经保存，也可能没有。再次发送前请先读取项目快照确认。";
  json out = json::object();
  out["code"] = kPageGoneCode;
  out["error"] = true;
  out["message"] = std::move(message);
  out["reason"] = page_end_reason(end);
  return out;
}

// An absent age, project or running call becomes an explicit null, so the set of keys does not
// vary. The keys keep the order written here, unlike the sorted ones of page_crash_health_json.
ordered_json to_ordered_json(const PageCrash& crash) {
  ordered_json out = ordered_json::object();
  out["reason"] = page_end_reason(crash.end);
  out["at_ms"] = crash.at_ms;
  out["age_ms"] = crash.age_ms ? ordered_json(*crash.age_ms) : ordered_json(nullptr);
  out["failed_count"] = crash.failed_count;
  out["project_id"] = crash.project_id ? ordered_json(*crash.project_id) : ordered_json(nullptr);
  out["running_call"] = crash.running_call
                            ? ordered_json{{"call_id", crash.running_call->call_id}, {"method", crash.running_call->method}}
                            : ordered_json(nullptr);
  return out;
}

// Splits the value into whole seconds and a remainder: 61234 gives 61 s and 234 ms, so the text
// ends in 00:01:01.234Z.
std::string utc_time_text(TimeMs ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03uZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<unsigned>(ms % 1000));
  return text;
}

json page_crash_health_json(const PageCrash& crash) {
  return json{{"at", utc_time_text(crash.at_ms)},
              {"atMs", crash.at_ms},
              {"failedCount", crash.failed_count},
              {"projectId", crash.project_id ? json(*crash.project_id) : json(nullptr)},
              {"reason", page_end_reason(crash.end)},
              {"runningCall", crash.running_call ? json{{"callId", crash.running_call->call_id},
                                                        {"method", crash.running_call->method}}
                                                 : json(nullptr)}};
}

std::string page_crash_health_text(const PageCrash& crash) {
  std::string text = "网页进程曾于 " + utc_time_text(crash.at_ms) + " " + page_end_process_words(crash.end) + "，页面已重新加载。";
  if (crash.running_call)
    text += "当时页面正在执行调用 " + crash.running_call->method + "（" + crash.running_call->call_id +
            "），可能正是它使页面停止；它的改动可能已经保存，也可能没有，请先读取项目快照确认，不要原样再次发送。";
  return text;
}

// ---- the manager's document steps ----

template <typename Gone>
std::uint64_t BridgeCallManager::fail_taken_calls(Gone gone, PageEnd end, std::vector<detail::WakeUp>& wakes,
                                                  const std::optional<CallName>& running) {
  // Calls still waiting in the queue have no taken_at_ms and stay for the next document. The
  // wake-ups are only collected here, for the caller to run once the state is settled.
  std::uint64_t failed = 0;
  for (auto it = calls_.begin(); it != calls_.end();) {
    LiveCall& call = it->second;
    if (!call.taken_at_ms || !gone(call.taken_by)) {
      ++it;
      continue;
    }
    ++failed;
    // Comes before the extraction because it is given the key and the call still held in the map.
    record_terminal_event(it->first, &call, "page_gone");
    const bool was_running = running && running->call_id == it->first;
    wakes.push_back(call.sender.deliver(page_gone_answer(call.method, end, was_running)));
    // Extracting the node invalidates its iterator, so the successor is fetched first.
    auto next = std::next(it);
    release_node(calls_.extract(it));
    it = next;
  }
  page_gone_count_ += failed;
  return failed;
}

// Retires the documents numbered up to last: marks them, fails the calls they took and drops a
// status one of them reported. With last 4, calls taken by documents 1 to 4 fail while those of
// document 5 go on.
std::uint64_t BridgeCallManager::replace_documents(std::uint64_t last, PageEnd end,
                                                   std::vector<detail::WakeUp>& wakes) {
  for (auto& [id, document] : documents_)
    if (document.sequence <= last) document.gone = true;
  // Only the newest gone documents are remembered.
  while (documents_.size() > kKeptDocuments) {
    auto oldest = documents_.end();
    for (auto it = documents_.begin(); it != documents_.end(); ++it)
      if (it->second.gone && (oldest == documents_.end() || it->second.sequence < oldest->second.sequence)) oldest = it;
    // Live documents are not erased, so without a gone one left the loop has to stop here or it
    // would never end.
    if (oldest == documents_.end()) break;
    documents_.erase(oldest);
  }
  // Calls taken under 0 came from polls that named no document, so a replacement leaves them
  // alone; web_process_ended fails those too.
  const std::uint64_t failed =
      fail_taken_calls([last](std::uint64_t by) { return by != 0 && by <= last; }, end, wakes);
  drop_status_of_gone_document();
  return failed;
}

// A status without a string documentId, or with an id not in documents_, counts as not gone and is
// kept.
bool BridgeCallManager::document_gone(const json& status) const {
  if (!status.is_object()) return false;
  auto id = status.find("documentId");
  if (id == status.end() || !id->is_string()) return false;
  auto it = documents_.find(id->get_ref<const std::string&>());
  return it != documents_.end() && it->second.gone;
}

void BridgeCallManager::drop_status_of_gone_document() {
  if (frontend_status_ && document_gone(*frontend_status_)) {
    frontend_status_.reset();
    frontend_status_at_ms_.reset();
  }
}

std::vector<BridgeCallPayload> BridgeCallManager::take_pending_calls(std::uint64_t limit, std::string_view document,
                                                                     std::vector<detail::WakeUp>& wakes) {
  if (document.empty()) return take_queued(limit, 0);
  auto [it, first_seen] = documents_.try_emplace(std::string(document));
  if (first_seen) {
    // Every other document this view showed is gone: this one's engine started with it.
    it->second.sequence = ++document_sequence_;
    // If four documents were seen before, the new one is number 5 and 1 to 4 are replaced. The new
    // entry is not marked gone, so the pruning cannot erase it and the iterator stays valid.
    replace_documents(it->second.sequence - 1, PageEnd::replaced, wakes);
  } else if (it->second.gone) {
    // A late poll from a replaced document takes nothing, so the calls stay queued for the
    // document now shown.
    return {};
  }
  return take_queued(limit, it->second.sequence);
}

std::vector<BridgeCallPayload> BridgeCallManager::take_pending_calls(std::uint64_t limit, std::string_view document) {
  std::vector<detail::WakeUp> wakes;
  auto taken = take_pending_calls(limit, document, wakes);
  for (auto& wake : wakes) wake();
  return taken;
}

void BridgeCallManager::page_load_started() {
  // The commit replaces only documents seen up to now. With 3 seen the mark is 3; a new document
  // that polls before the commit becomes 4 and survives it.
  load_mark_ = document_sequence_;
  reload_at_ms_.reset();
}

void BridgeCallManager::page_reload_delayed(std::chrono::milliseconds delay) {
  // A zero or negative delay also clears a time set earlier.
  if (delay.count() > 0) reload_at_ms_ = clock_() + static_cast<TimeMs>(delay.count());
  else reload_at_ms_.reset();
}

// Turns a call away only when the reload lies beyond the time given in within. With now 10000,
// reload at 12500 and within 1000, 12500 is past 11000, so the 2500 ms left are rounded up to 3
// seconds; with within 2500 the result is nullopt.
std::optional<json> BridgeCallManager::reload_pending_answer(std::string_view method,
                                                             std::chrono::milliseconds within) const {
  if (!reload_at_ms_) return std::nullopt;
  const TimeMs now = clock_();
  if (*reload_at_ms_ <= now + static_cast<TimeMs>(within.count())) return std::nullopt;
  const TimeMs left = *reload_at_ms_ - now;
  const PageEnd end = last_page_crash_ ? last_page_crash_->end : PageEnd::crashed;
  return bridge::reload_pending_answer(method, end, (left + 999) / 1000);
}

void BridgeCallManager::page_load_committed(std::vector<detail::WakeUp>& wakes) {
  // A commit without a load start before it, or after web_process_ended cleared the mark, replaces
  // nothing.
  if (!load_mark_) return;
  replace_documents(*load_mark_, PageEnd::replaced, wakes);
  load_mark_.reset();
}

void BridgeCallManager::page_load_committed() {
  std::vector<detail::WakeUp> wakes;
  page_load_committed(wakes);
  for (auto& wake : wakes) wake();
}

// The id from the page's last report must still belong to a taken call in calls_, otherwise no
// call is blamed. The method name comes from calls_, not from the report.
std::optional<CallName> BridgeCallManager::running_write() const {
  if (!frontend_status_ || !frontend_status_->is_object()) return std::nullopt;
  auto running = frontend_status_->find("runningCall");
  if (running == frontend_status_->end() || !running->is_object()) return std::nullopt;
  auto id = running->find("callId");
  if (id == running->end() || !id->is_string()) return std::nullopt;
  auto call = calls_.find(id->get_ref<const std::string&>());
  if (call == calls_.end() || !call->second.taken_at_ms) return std::nullopt;
  return CallName{call->first, call->second.method};
}

void BridgeCallManager::web_process_ended(PageEnd end, std::vector<detail::WakeUp>& wakes) {
  // Read from the dead document's last report before it is dropped.
  std::optional<std::string> current = frontend_status_ ? current_project_id(*frontend_status_) : std::nullopt;
  std::optional<CallName> running = running_write();
  // A project the dead page had open replaces the remembered one. If it reported none although the
  // remembered one had been handed out, that one is forgotten and not offered again; if it was not
  // yet handed out, it is kept for the next page.
  if (current) {
    restore_project_ = current;
    restore_handed_out_ = false;
  } else if (restore_handed_out_) {
    restore_project_.reset();
    restore_handed_out_ = false;
  }
  crash_untold_ = true;
  // Every taken call went with the process, whichever document (or none) took it.
  std::uint64_t failed = fail_taken_calls([](std::uint64_t) { return true; }, end, wakes, running);
  // Marks the documents seen so far as gone. Their calls were already removed by the pass above,
  // which alone is told of the running call, so this adds nothing to the count.
  failed += replace_documents(document_sequence_, end, wakes);
  load_mark_.reset();
  PageCrash crash;
  crash.end = end;
  crash.at_ms = clock_();
  crash.failed_count = failed;
  // When the dead page had reported no project, this can be one still remembered from an earlier
  // crash.
  crash.project_id = restore_project_;
  crash.running_call = std::move(running);
  last_page_crash_ = std::move(crash);
  // What the dead document last reported is no longer true of the page.
  frontend_status_.reset();
  frontend_status_at_ms_.reset();
}

void BridgeCallManager::web_process_ended(PageEnd end) {
  std::vector<detail::WakeUp> wakes;
  web_process_ended(end, wakes);
  for (auto& wake : wakes) wake();
}

// Asking does not use the project up: later pages get the same answer until web_process_ended
// changes it. The hand-out is noted for that method's decision to keep or forget the project.
PageRestore BridgeCallManager::restore_project() {
  if (restore_project_) restore_handed_out_ = true;
  return PageRestore{restore_project_, crash_untold_};
}

void BridgeCallManager::crash_told() { crash_untold_ = false; }

// ---- one lock per step ----

std::vector<BridgeCallPayload> BridgeQueue::take(std::uint64_t limit, std::optional<json> frontend_status,
                                                 std::string_view document) {
  std::vector<detail::WakeUp> wakes;
  std::vector<BridgeCallPayload> taken;
  {
    std::lock_guard lock(mutex);
    // A missing or null status leaves the last report in place. Storing the report and taking
    // calls share one lock, so no other step comes between them.
    if (frontend_status && !frontend_status->is_null()) manager.set_frontend_status(std::move(*frontend_status));
    taken = manager.take_pending_calls(limit, document, wakes);
  }
  // Run after the lock's scope has closed, so a wake-up that needs the mutex does not deadlock on
  // it.
  for (auto& wake : wakes) wake();
  return taken;
}

void BridgeQueue::page_load_started() {
  std::lock_guard lock(mutex);
  manager.page_load_started();
  reload_held_back_.store(false, std::memory_order_release);
}

void BridgeQueue::page_reload_delayed(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex);
  manager.page_reload_delayed(delay);
  reload_held_back_.store(delay.count() > 0, std::memory_order_release);
}

std::optional<json> BridgeQueue::reload_pending_answer(std::string_view method, std::chrono::milliseconds within) {
  // Lets calls pass without the mutex while no reload is held back. The flag alone turns nothing
  // away: the manager compares the times under the lock.
  if (!reload_held_back_.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(mutex);
  return manager.reload_pending_answer(method, within);
}

void BridgeQueue::page_load_committed() {
  std::vector<detail::WakeUp> wakes;
  {
    std::lock_guard lock(mutex);
    manager.page_load_committed(wakes);
  }
  for (auto& wake : wakes) wake();
}

void BridgeQueue::web_process_ended(PageEnd end) {
  std::vector<detail::WakeUp> wakes;
  {
    std::lock_guard lock(mutex);
    manager.web_process_ended(end, wakes);
    // Set after the manager has recorded the crash, so a reader that sees the flag finds
    // last_page_crash_ filled in.
    crashed_.store(true, std::memory_order_release);
  }
  for (auto& wake : wakes) wake();
}

PageRestore BridgeQueue::restore_project() {
  std::lock_guard lock(mutex);
  return manager.restore_project();
}

void BridgeQueue::crash_told() {
  std::lock_guard lock(mutex);
  manager.crash_told();
}

std::optional<PageCrash> BridgeQueue::last_page_crash() {
  if (!crashed_.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(mutex);
  return manager.last_page_crash_;
}

}  // namespace zentu::bridge
