/*
 * Pairs the calls of native callers with the answers of the page by call id. A submitted call
 * becomes two things: a record in a map, holding the sending end of the caller's channel, and a
 * payload at the back of a queue. A poll moves payloads out but leaves their records in place, and
 * a result or a cancel then ends the record, so the steps here must cope with one existing without
 * the other. The manager's steps here take no lock themselves; the queue wrapper holds the mutex
 * around them and keeps making ids, waking callers and freeing cancelled payloads outside it.
 * Snapshots copy the whole state, and the JSON functions turn those copies into replies.
 */
#include "bridge/bridge_queue.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <boost/asio/post.hpp>

#include "bridge/bridge_protocol.h"
#include "common/blocking_pool.h"
#include "common/json_weight.h"

namespace zentu::bridge {

using nlohmann::json;
using nlohmann::ordered_json;

TimeMs system_now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A negative count cast to the unsigned type would wrap to a huge time, so it is clamped before
  // the cast.
  return ms < 0 ? 0 : static_cast<TimeMs>(ms);
}

namespace {

template <typename T>
ordered_json optional_json(const std::optional<T>& value) {
  // Both arms are built as ordered_json so that the conditional has one type; a bare nullptr and a
  // value would not share one.
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// The times are unsigned and a wall clock may be set back, so a plain difference could wrap: now
// 100 and then 150 gives 0 here, not a number close to 2^64.
TimeMs age(TimeMs now, TimeMs then) { return now > then ? now - then : 0; }

// "call_" and a random (version 4) UUID. The random bytes come from the system's generator, read
// a few kilobytes at a time per thread instead of one system call per id.
std::string new_call_id() {
  struct RandomBytes {
    std::array<unsigned char, 4096> bytes;
    // Starts as used up, so the first id on each thread fills the pool before reading from it.
    std::size_t used = bytes.size();
  };
  thread_local RandomBytes pool;
  boost::uuids::uuid uuid;
  // An id takes 16 bytes, so one fill of 4096 serves 256 ids; the refill comes when fewer than 16
  // bytes are left.
  if (pool.used + sizeof(uuid.data) > pool.bytes.size()) {
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from what has already arrived.
    while (filled < pool.bytes.size()) {
      const ssize_t got = ::getrandom(pool.bytes.data() + filled, pool.bytes.size() - filled, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw std::system_error(errno, std::generic_category(), "getrandom");
      filled += static_cast<std::size_t>(got);
    }
    // Reset after the whole pool is filled: if getrandom throws midway, the pool still counts as
    // used up and the next id starts a fresh fill.
    pool.used = 0;
  }
  std::memcpy(uuid.data, pool.bytes.data() + pool.used, sizeof(uuid.data));
  pool.used += sizeof(uuid.data);
  // Keeps the low four bits and sets the high four to 4: a random 0xAB becomes 0x4B.
  uuid.data[6] = static_cast<std::uint8_t>((uuid.data[6] & 0x0F) | 0x40);  // version 4
  // Keeps the low six bits and sets the top two to binary 10: a random 0xFF becomes 0xBF.
  uuid.data[8] = static_cast<std::uint8_t>((uuid.data[8] & 0x3F) | 0x80);  // RFC 4122 variant
  constexpr std::string_view prefix = "call_";
  // The text of a UUID is 36 characters, so with the five of the prefix the id is 41 long; the
  // string gets its full size first because the prefix and the UUID are written straight into it.
  std::string id(prefix.size() + 36, '\0');
  std::memcpy(id.data(), prefix.data(), prefix.size());
  boost::uuids::to_chars(uuid, id.data() + prefix.size());
  return id;
}

}  // namespace

// ordered_json keeps members in the order they are first assigned, so the order of the assignments
// here and in the overloads below is the order in the output.
ordered_json to_ordered_json(const BridgeCallPayload& payload) {
  ordered_json out = ordered_json::object();
  out["call_id"] = payload.call_id;
  out["method"] = payload.method;
  out["args"] = ordered_json(payload.args);
  out["caller"] = payload.caller;
  return out;
}

ordered_json to_ordered_json(const BridgeCallInfo& info) {
  ordered_json out = ordered_json::object();
  out["call_id"] = info.call_id;
  out["method"] = info.method;
  out["created_at_ms"] = info.created_at_ms;
  out["queued_at_ms"] = optional_json(info.queued_at_ms);
  out["taken_at_ms"] = optional_json(info.taken_at_ms);
  return out;
}

ordered_json to_ordered_json(const BridgeCallEvent& event) {
  ordered_json out = ordered_json::object();
  out["call_id"] = event.call_id;
  out["method"] = event.method;
  out["status"] = event.status;
  out["at_ms"] = event.at_ms;
  out["age_ms"] = optional_json(event.age_ms);
  return out;
}

ordered_json to_ordered_json(const BridgeCallStatusSnapshot& s) {
  auto list = [](const std::vector<BridgeCallInfo>& infos) {
    ordered_json out = ordered_json::array();
    for (const auto& info : infos) out.push_back(to_ordered_json(info));
    return out;
  };
  ordered_json out = ordered_json::object();
  out["pending_count"] = s.pending_count;
  out["queued_count"] = s.queued_count;
  out["poll_count"] = s.poll_count;
  out["last_poll_at_ms"] = optional_json(s.last_poll_at_ms);
  out["last_poll_age_ms"] = optional_json(s.last_poll_age_ms);
  out["last_poll_limit"] = optional_json(s.last_poll_limit);
  out["last_poll_returned_count"] = optional_json(s.last_poll_returned_count);
  out["created_count"] = s.created_count;
  out["enqueued_count"] = s.enqueued_count;
  out["taken_count"] = s.taken_count;
  out["resolved_count"] = s.resolved_count;
  out["cancelled_count"] = s.cancelled_count;
  out["late_result_count"] = s.late_result_count;
  out["pending"] = list(s.pending);
  out["queued"] = list(s.queued);
  // The conditional guards the dereference: an absent event is written as null.
  out["last_event"] = s.last_event ? to_ordered_json(*s.last_event) : ordered_json(nullptr);
  out["frontend_status"] = s.frontend_status ? ordered_json(*s.frontend_status) : ordered_json(nullptr);
  out["frontend_status_age_ms"] = optional_json(s.frontend_status_age_ms);
  out["page_gone_count"] = s.page_gone_count;
  out["last_page_crash"] = s.last_page_crash ? to_ordered_json(*s.last_page_crash) : ordered_json(nullptr);
  return out;
}

// Converting to plain json sorts the keys at every level; the values stay the same.
json to_json_value(const BridgeCallStatusSnapshot& snapshot) { return json(to_ordered_json(snapshot)); }

// ---- the manager ----

BridgeCallManager::BridgeCallManager(Clock clock) : clock_(std::move(clock)) {}

// Touches no state of the manager, and the random pool behind the id belongs to the thread, so
// this can run without the mutex.
BridgeCallManager::NewCall BridgeCallManager::new_call() {
  auto [receiver, sender] = make_bridge_channel();
  return NewCall{new_call_id(), std::move(receiver), std::move(sender)};
}

// An entry's node is kept when its call ends and reused by a later call, so that the steps under
// the lock allocate nothing in the steady state: the id and the method are assigned into the
// strings' existing room.
BridgeCallManager::LiveCall& BridgeCallManager::add_call(const std::string& call_id, BridgeCallSender sender,
                                                         TimeMs now) {
  ++created_count_;
  // With no spare node the map allocates a new one; this is the path of the first calls and of
  // times when more calls are live than there are spares.
  if (spare_nodes_.empty()) {
    // Replacing a call under the same id drops its sender, which closes its channel.
    return calls_.insert_or_assign(call_id, LiveCall{std::move(sender), "unknown", now, {}, {}, next_sequence_++})
        .first->second;
  }
  // The node still carries the previous call's id, method and times, so the fields set below are
  // overwritten before it goes back into the map. The key can be changed because the node is
  // outside the map.
  Calls::node_type node = std::move(spare_nodes_.back());
  spare_nodes_.pop_back();
  node.key() = call_id;
  LiveCall& call = node.mapped();
  call.sender = std::move(sender);
  call.method = "unknown";
  call.created_at_ms = now;
  call.queued_at_ms.reset();
  call.taken_at_ms.reset();
  call.sequence = next_sequence_++;
  auto inserted = calls_.insert(std::move(node));
  if (!inserted.inserted) {
    // The id was already live, so the insertion handed the node back. Swapping puts the new call
    // into the existing entry and the old one into the node, whose release then closes the old
    // caller's channel.
    std::swap(inserted.position->second, inserted.node.mapped());
    release_node(std::move(inserted.node));
  }
  return inserted.position->second;
}

void BridgeCallManager::add_queued_call(const std::string& call_id, BridgeCallSender sender,
                                        BridgeCallPayload payload) {
  const TimeMs now = clock_();
  LiveCall& call = add_call(call_id, std::move(sender), now);
  ++enqueued_count_;
  // Copied before the payload is moved into the queue, since the record needs the method for
  // snapshots and events after the payload has been taken.
  call.method = payload.method;
  call.queued_at_ms = now;
  queue_.push_back(std::move(payload));
}

void BridgeCallManager::release_node(Calls::node_type node) {
  node.mapped().sender = BridgeCallSender();  // closes the channel unless it was answered
  // At most 64 nodes are kept; beyond that the node is freed here, so a burst of calls does not
  // hold its memory for good.
  if (spare_nodes_.size() < kSpareNodes) spare_nodes_.push_back(std::move(node));
}

// The call is live but not queued: its method reads "unknown" and its queued time stays unset
// until enqueue_call is given a payload with the same id.
CreatedCall BridgeCallManager::create_call() {
  NewCall call = new_call();
  add_call(call.call_id, std::move(call.sender), clock_());
  return CreatedCall{std::move(call.call_id), std::move(call.receiver)};
}

void BridgeCallManager::enqueue_call(BridgeCallPayload payload) {
  ++enqueued_count_;
  // A payload whose id has no live record is still queued and counted; there is just no record to
  // update.
  if (auto it = calls_.find(payload.call_id); it != calls_.end()) {
    it->second.method = payload.method;
    it->second.queued_at_ms = clock_();
  }
  queue_.push_back(std::move(payload));
}

CreatedCall BridgeCallManager::submit_call(std::string method, json args, std::string caller) {
  NewCall call = new_call();
  // The payload gets a copy of the id, because the original is still needed as the map's key and
  // for the returned call.
  add_queued_call(call.call_id, std::move(call.sender),
                  BridgeCallPayload{call.call_id, std::move(method), std::move(args), std::move(caller)});
  return CreatedCall{std::move(call.call_id), std::move(call.receiver)};
}

std::vector<BridgeCallPayload> BridgeCallManager::take_pending_calls(std::uint64_t limit) {
  return take_queued(limit, 0);
}

std::vector<BridgeCallPayload> BridgeCallManager::take_queued(std::uint64_t limit, std::uint64_t taken_by) {
  const TimeMs now = clock_();
  ++poll_count_;
  last_poll_at_ms_ = now;
  last_poll_limit_ = limit;
  // A limit of 0 counts as 1, and the queue's length caps the result: with three calls queued,
  // limit 0 takes one and limit 10 takes three. An empty queue gives 0, so the loop below does not
  // run.
  const std::uint64_t max = std::min<std::uint64_t>(limit > 1 ? limit : 1, queue_.size());
  std::vector<BridgeCallPayload> taken;
  taken.reserve(max);
  while (taken.size() < max) {
    BridgeCallPayload& payload = queue_.front();
    // Taking a call marks its record but keeps it, since the caller goes on waiting until a result
    // or a cancel. A payload without a record is handed out all the same.
    if (auto it = calls_.find(payload.call_id); it != calls_.end()) {
      it->second.taken_at_ms = now;
      it->second.taken_by = taken_by;
    }
    taken.push_back(std::move(payload));
    queue_.pop_front();
  }
  taken_count_ += taken.size();
  last_poll_returned_count_ = taken.size();
  return taken;
}

bool BridgeCallManager::resolve_call(const std::string& call_id, json result, detail::WakeUp& wake) {
  auto it = calls_.find(call_id);
  // The id has no record: it was answered or cancelled before, or was never live. The result is
  // dropped, and the event has no age because the creation time is unknown.
  if (it == calls_.end()) {
    ++late_result_count_;
    record_terminal_event(call_id, nullptr, "late_result");
    return false;
  }
  ++resolved_count_;
  // Recorded before the node is extracted, because the event reads the method and the creation
  // time from the record.
  record_terminal_event(call_id, &it->second, "resolved");
  // Puts the answer into the channel but leaves waking the caller to whoever holds `wake`, so the
  // wake-up can run after the mutex is released. The sender is thus answered before release_node
  // replaces it.
  wake = it->second.sender.deliver(std::move(result));
  release_node(calls_.extract(it));
  return true;
}

bool BridgeCallManager::resolve_call(const std::string& call_id, json result) {
  detail::WakeUp wake;
  const bool waiting = resolve_call(call_id, std::move(result), wake);
  // Needed for the caller to be woken: the overload above only hands the wake-up back. For a late
  // result it runs in its default state.
  wake();
  return waiting;
}

bool BridgeCallManager::cancel_call(const std::string& call_id, std::vector<BridgeCallPayload>* removed) {
  bool found = false;
  if (auto it = calls_.find(call_id); it != calls_.end()) {
    found = true;
    ++cancelled_count_;
    record_terminal_event(call_id, &it->second, "cancelled");
    // Releasing the node drops the unanswered sender, which closes the channel under the waiting
    // caller.
    release_node(calls_.extract(it));
  }
  // Runs even when no record was found, and through the whole queue, so that payloads left under
  // this id are removed too. A call already taken has no payload here, and the page may still post
  // its result, which then counts as late.
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (it->call_id != call_id) {
      ++it;
      continue;
    }
    if (removed) removed->push_back(std::move(*it));
    it = queue_.erase(it);
  }
  return found;
}

// Assigns into the previous event's strings, which keep their room from one event to the next.
void BridgeCallManager::record_terminal_event(const std::string& call_id, const LiveCall* call, const char* status) {
  const TimeMs now = clock_();
  BridgeCallEvent& event = last_event_ ? *last_event_ : last_event_.emplace();
  event.call_id = call_id;
  event.status = status;
  event.at_ms = now;
  if (call) {
    event.method = call->method;
    event.age_ms = age(now, call->created_at_ms);
  } else {
    event.method = "unknown";
    event.age_ms.reset();
  }
}

std::pair<std::optional<json>, std::optional<TimeMs>> BridgeCallManager::frontend_status_report() const {
  std::optional<TimeMs> age_ms;
  if (frontend_status_at_ms_) {
    const TimeMs now = clock_();
    age_ms = now > *frontend_status_at_ms_ ? now - *frontend_status_at_ms_ : 0;
  }
  return {frontend_status_, age_ms};
}

void BridgeCallManager::set_frontend_status(json status) {
  // Checked first, so that a report from a replaced page can neither end the pending reopening nor
  // overwrite the current page's report.
  if (document_gone(status)) return;
  // A document names its current project: the reopening is done, or another project was chosen.
  if (restore_project_ && current_project_id(status)) {
    restore_project_.reset();
    restore_handed_out_ = false;
  }
  frontend_status_ = std::move(status);
  frontend_status_at_ms_ = clock_();
}

BridgeCallStatusSnapshot BridgeCallManager::status_snapshot() const {
  BridgeCallStatusSnapshot s;
  // Queue position breaks ties between records with equal times, so output is deterministic.
  std::unordered_map<std::string_view, std::size_t> queue_position;
  // The keys are views into the queue's own strings, valid while the queue is unchanged.
  // try_emplace keeps the first position if an id is queued twice.
  for (std::size_t i = 0; i < queue_.size(); ++i) queue_position.try_emplace(queue_[i].call_id, i);

  using Entry = std::pair<const std::string, LiveCall>;
  std::vector<const Entry*> records;
  records.reserve(calls_.size());
  // The entry type has to match the map's element type exactly, const key included; otherwise the
  // loop would bind to a temporary copy and the stored pointer would dangle.
  for (const Entry& entry : calls_) records.push_back(&entry);
  std::sort(records.begin(), records.end(), [](const Entry* a, const Entry* b) {
    if (a->second.created_at_ms != b->second.created_at_ms) return a->second.created_at_ms < b->second.created_at_ms;
    // Calls created in the same millisecond keep their creation order, which the unordered map
    // does not give.
    return a->second.sequence < b->second.sequence;
  });
  s.pending.reserve(records.size());
  for (const Entry* entry : records) {
    const LiveCall& call = entry->second;
    s.pending.push_back(BridgeCallInfo{entry->first, call.method, call.created_at_ms, call.queued_at_ms, call.taken_at_ms});
  }

  // Lists the live calls whose payload is still waiting. The queued count below is the length of
  // the queue itself, so it also includes payloads without a record.
  for (const auto& info : s.pending)
    if (queue_position.contains(info.call_id)) s.queued.push_back(info);
  std::sort(s.queued.begin(), s.queued.end(), [&](const BridgeCallInfo& a, const BridgeCallInfo& b) {
    const TimeMs ta = a.queued_at_ms.value_or(a.created_at_ms);
    const TimeMs tb = b.queued_at_ms.value_or(b.created_at_ms);
    if (ta != tb) return ta < tb;
    // Each call in this list was found in the position map just above, so at() does not throw.
    return queue_position.at(a.call_id) < queue_position.at(b.call_id);
  });

  // One reading serves all the ages below, so they are consistent with each other.
  const TimeMs now = clock_();
  s.pending_count = calls_.size();
  s.queued_count = queue_.size();
  s.poll_count = poll_count_;
  s.last_poll_at_ms = last_poll_at_ms_;
  if (last_poll_at_ms_) s.last_poll_age_ms = age(now, *last_poll_at_ms_);
  s.last_poll_limit = last_poll_limit_;
  s.last_poll_returned_count = last_poll_returned_count_;
  s.created_count = created_count_;
  s.enqueued_count = enqueued_count_;
  s.taken_count = taken_count_;
  s.resolved_count = resolved_count_;
  s.cancelled_count = cancelled_count_;
  s.late_result_count = late_result_count_;
  s.last_event = last_event_;
  s.frontend_status = frontend_status_;
  if (frontend_status_at_ms_) s.frontend_status_age_ms = age(now, *frontend_status_at_ms_);
  s.page_gone_count = page_gone_count_;
  if (last_page_crash_) {
    s.last_page_crash = last_page_crash_;
    // The age is set on the copy, as it depends on when the snapshot is taken; the stored crash
    // keeps its fixed time.
    s.last_page_crash->age_ms = age(now, last_page_crash_->at_ms);
  }
  return s;
}

// ---- one lock per step ----

BridgeQueueMutex::BridgeQueueMutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(&mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}
BridgeQueueMutex::~BridgeQueueMutex() { pthread_mutex_destroy(&mutex_); }
// With unlock this is what std::lock_guard needs. The mutex is not recursive: a thread that locks
// it again while holding it deadlocks, so code under the lock must call the manager, not the
// queue's own locking members.
void BridgeQueueMutex::lock() {
  if (const int error = pthread_mutex_lock(&mutex_); error != 0)
    throw std::system_error(error, std::generic_category(), "bridge queue lock");
}
bool BridgeQueueMutex::try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
void BridgeQueueMutex::unlock() { pthread_mutex_unlock(&mutex_); }

// The id, the channel and the payload are made before the lock is taken.
CreatedCall BridgeQueue::submit(std::string method, json args, std::string caller) {
  BridgeCallManager::NewCall call = BridgeCallManager::new_call();
  BridgeCallPayload payload{call.call_id, std::move(method), std::move(args), std::move(caller)};
  {
    std::lock_guard lock(mutex);
    // The id goes in by reference and is copied as the map's key, so it can still be moved into
    // the returned call after the lock is released.
    manager.add_queued_call(call.call_id, std::move(call.sender), std::move(payload));
  }
  return CreatedCall{std::move(call.call_id), std::move(call.receiver)};
}

// The answer is in the channel before the lock is released (so a racing cancel that finds no
// waiter finds the answer), and the waiter is woken after.
bool BridgeQueue::resolve(const std::string& call_id, json result) {
  detail::WakeUp wake;
  bool waiting;
  {
    std::lock_guard lock(mutex);
    waiting = manager.resolve_call(call_id, std::move(result), wake);
  }
  wake();
  return waiting;
}

namespace {

// Drops the payloads of cancelled calls: arguments of megabytes take a tenth of a second to free.
void drop_payloads(std::vector<BridgeCallPayload> removed) {
  const bool heavy = std::any_of(removed.begin(), removed.end(), [](const auto& p) { return is_heavy_json(p.args); });
  // One heavy payload sends the whole batch to the pool. A light batch is not posted and is freed
  // with the parameter, on the calling thread.
  if (heavy) boost::asio::post(blocking_pool(), [removed = std::move(removed)]() mutable { removed.clear(); });
}

}  // namespace

bool BridgeQueue::cancel(const std::string& call_id) {
  // Declared outside the locked block so that the payloads outlive the lock and are freed after
  // it.
  std::vector<BridgeCallPayload> removed;
  bool cancelled;
  {
    std::lock_guard lock(mutex);
    cancelled = manager.cancel_call(call_id, &removed);
  }
  drop_payloads(std::move(removed));
  return cancelled;
}

std::pair<bool, BridgeCallStatusSnapshot> BridgeQueue::cancel_with_snapshot(const std::string& call_id) {
  std::vector<BridgeCallPayload> removed;
  std::pair<bool, BridgeCallStatusSnapshot> out;
  {
    std::lock_guard lock(mutex);
    out.first = manager.cancel_call(call_id, &removed);
    // Taken after the cancel under the same lock, so the snapshot no longer lists the call, and no
    // other thread's step can fall between the two.
    out.second = manager.status_snapshot();
  }
  drop_payloads(std::move(removed));
  return out;
}

BridgeCallStatusSnapshot bridge_status_snapshot(const SharedBridgeQueue& queue) {
  std::lock_guard lock(queue->mutex);
  // The returned copy is complete before the guard is destroyed, so the caller can read it without
  // the lock.
  return queue->manager.status_snapshot();
}

void update_bridge_frontend_status(const SharedBridgeQueue& queue, json status) {
  std::lock_guard lock(queue->mutex);
  queue->manager.set_frontend_status(std::move(status));
}

}  // namespace zentu::bridge
