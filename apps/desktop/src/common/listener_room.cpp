// Room at the listener's cap and the headers' grace: the connections' states as they report them,
// the choice of which to close, how many at a time, for the clients waiting in the kernel's queue,
// and the watch that closes headers still unfinished when their grace ends.
#include <algorithm>
#include <cstddef>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/listener_registry.h"
#include "common/loopback_listener.h"

namespace zentu::net {

namespace asio = boost::asio;

ConnectionTicket::~ConnectionTicket() {
  if (!registry_) return;
  std::lock_guard lock(registry_->mutex);
  registry_->live.erase(pos_);
  if (registry_->waiting.load() && registry_->wake) registry_->wake();
}

void ConnectionTicket::set_idle(bool now_idle) {
  if (!now_idle) {
    state_.store(busy);  // a request is complete: an eviction on its way gives way
    return;
  }
  settle_as(idle);
}

void ConnectionTicket::opened() { settle_as(fresh); }

void ConnectionTicket::settle_as(State state) {
  since_.store(now_ticks());
  // Chosen for eviction meanwhile: keep the mark, the connection's loop decides.
  int current = state_.load();
  while (current != evicting && !state_.compare_exchange_weak(current, state)) {
  }
  if (registry_) registry_->notify();
}

void ConnectionTicket::reading_head() {
  // Accepted in its head: the listener has counted its grace from the connection, and may have
  // asked it to close already.
  if (std::exchange(head_at_accept_, false)) return;
  since_.store(now_ticks());
  state_.store(head);  // a quiet eviction on its way finds bytes and gives way
  if (!registry_) return;
  // The listener, if it waits for room, and the head watch learn when this head's grace ends.
  registry_->notify();
  registry_->head_began();
}

void LoopbackListener::ask_to_close(ConnectionTicket* ticket, int state) {
  const Eviction why = state == ConnectionTicket::head ? Eviction::slow_head : Eviction::quiet;
  asio::post(ticket->executor_, [weak = ticket->weak_from_this(), why] {
    auto t = weak.lock();
    if (!t) return;
    int expected = ConnectionTicket::evicting;
    if (t->state_.load() == expected && t->evict_ && t->evict_(why)) return;  // closed: it ends soon
    // Kept: a quiet one had bytes after all and reads its request now; a slow head had bytes not
    // yet read, and is looked at again once they are.
    t->state_.compare_exchange_strong(expected, why == Eviction::slow_head ? ConnectionTicket::head : ConnectionTicket::busy);
    t->registry_->notify();
  });
}

bool LoopbackListener::evict_for_room_locked(Clock::time_point now, Clock::time_point& next_due,
                                             std::size_t wanted) {
  const std::int64_t grace = std::chrono::duration_cast<Clock::duration>(options_.header_grace).count();
  const std::int64_t now_count = now.time_since_epoch().count();
  // Idle ones have had their answers, fresh ones past the grace have asked nothing; a head past it
  // is holding a place it does not use. Among equals the oldest goes.
  auto rank = [](int state) { return state == ConnectionTicket::idle ? 0 : state == ConnectionTicket::fresh ? 1 : 2; };
  std::size_t under_way = 0;
  candidates_.clear();
  for (ConnectionTicket* t : registry_->live) {
    const int state = t->state_.load();
    if (state == ConnectionTicket::evicting) {
      ++under_way;
      continue;
    }
    if (state != ConnectionTicket::idle && state != ConnectionTicket::fresh && state != ConnectionTicket::head) continue;
    const std::int64_t since = t->since_.load();
    if (state != ConnectionTicket::idle && now_count < since + grace) {
      next_due = std::min(next_due, Clock::time_point(Clock::duration(since + grace)));
      continue;
    }
    candidates_.push_back({rank(state), since, t, state});
  }
  // As many as wait: the clients in the queue want that many places, and an eviction refused
  // (bytes came meanwhile) wakes the listener to choose again.
  if (under_way >= wanted) return true;
  std::ranges::sort(candidates_, {}, [](const Candidate& c) { return std::pair(c.rank, c.since); });
  std::size_t asked = 0;
  for (const Candidate& c : candidates_) {
    if (under_way + asked >= wanted) break;
    int expected = c.state;
    // One that changed state since it was looked at is passed over.
    if (!c.ticket->state_.compare_exchange_strong(expected, ConnectionTicket::evicting)) continue;
    ++asked;
    ask_to_close(c.ticket, c.state);
  }
  return under_way + asked > 0;
}

void LoopbackListener::close_late_heads_locked(Clock::time_point now, Clock::time_point& next_due) {
  // An eviction refused because bytes were still unread is asked again after this long, by when
  // the connection has read them.
  constexpr auto kLookAgain = std::chrono::milliseconds(50);
  const std::int64_t grace = std::chrono::duration_cast<Clock::duration>(options_.header_grace).count();
  const std::int64_t now_count = now.time_since_epoch().count();
  for (ConnectionTicket* t : registry_->live) {
    int state = t->state_.load();
    if (state == ConnectionTicket::evicting) {
      next_due = std::min(next_due, now + kLookAgain);
      continue;
    }
    if (state != ConnectionTicket::head) continue;
    const std::int64_t due = t->since_.load() + grace;
    if (now_count < due) {
      next_due = std::min(next_due, Clock::time_point(Clock::duration(due)));
      continue;
    }
    if (!t->state_.compare_exchange_strong(state, ConnectionTicket::evicting)) {
      next_due = std::min(next_due, now + kLookAgain);  // changed meanwhile: looked at again
      continue;
    }
    ask_to_close(t, ConnectionTicket::head);
    next_due = std::min(next_due, now + kLookAgain);
  }
}

asio::awaitable<void> LoopbackListener::watch_heads() {
  constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
  auto look = [this](Clock::time_point& due) {
    std::lock_guard lock(registry_->mutex);
    close_late_heads_locked(Clock::now(), due);
  };
  // A header is read in microseconds: a look between requests mostly finds none. Rather than sleep
  // and be woken by the next request, the watch looks again a grace later (a head begun meanwhile
  // is not due before then), and sleeps only after two looks in a row found none.
  bool found_none_before = false;
  while (accepting_) {
    auto due = Clock::time_point::max();
    look(due);
    if (due != Clock::time_point::max()) {
      found_none_before = false;
    } else if (!found_none_before) {
      found_none_before = true;
      due = Clock::now() + options_.header_grace;
    } else {
      // Asleep until a head begins. One that began after the look and found the watch still set
      // did not wake it, so look once more after clearing the flag.
      found_none_before = false;
      registry_->heads_watched.store(false);
      look(due);
      if (due != Clock::time_point::max()) registry_->heads_watched.store(true);
    }
    heads_due_->expires_at(due);
    co_await heads_due_->async_wait(kTuple);  // cancelled when a head begins while asleep
  }
}

asio::awaitable<void> LoopbackListener::wait_for_change(Clock::time_point until) {
  change_->expires_at(until);
  co_await change_->async_wait(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> LoopbackListener::make_room() {
  // Looked at again after this long even when nothing changed (more clients may have come).
  constexpr auto kRecheck = std::chrono::seconds(1);
  for (;;) {
    const auto now = Clock::now();
    auto until = now + kRecheck;
    const std::size_t wanted = queued();
    {
      std::lock_guard lock(registry_->mutex);
      if (registry_->live.size() < options_.max_connections) {
        registry_->waiting.store(false);
        co_return;
      }
      // Set before looking, so that a change after the look wakes the wait below.
      registry_->waiting.store(true);
      evict_for_room_locked(now, until, wanted);
    }
    co_await wait_for_change(until);
  }
}

}  // namespace zentu::net
