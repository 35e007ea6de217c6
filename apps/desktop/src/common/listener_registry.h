#pragma once
// The listener's registry of live connections, shared by its accept loop (loopback_listener.cpp)
// and the choice of whom to close for room (listener_room.cpp); not for use outside the listener.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

#include "common/loopback_listener.h"

namespace zentu::net {

// Every live connection. Guarded by `mutex`; taken once when a connection starts and once when
// it ends, and by the listener when it looks for room. A ticket leaves the list in its destructor,
// under the mutex, so the pointers are valid while it is held; no owning pointer is made or
// dropped under it (dropping the last one would run that destructor, which takes the mutex).
struct ConnectionTicket::Registry {
  std::mutex mutex;
  std::list<ConnectionTicket*> live;
  // Set while the listener waits for room; then every change calls `wake` (under the mutex; the
  // listener clears it before it goes away).
  std::atomic<bool> waiting{false};
  std::function<void()> wake;
  // Set while the head watch will look again at the live connections (it has a head to wait for);
  // cleared when it sleeps with none. A head that begins while it is clear sets it and calls
  // `wake_head_watch` (under the mutex; the listener clears it before it goes away).
  std::atomic<bool> heads_watched{false};
  std::function<void()> wake_head_watch;

  void notify() {
    if (!waiting.load()) return;
    std::lock_guard lock(mutex);
    if (wake) wake();
  }
  // A head began (its state already stored): the watch learns of it unless it looks again anyway.
  void head_began() {
    if (heads_watched.load() || heads_watched.exchange(true)) return;
    std::lock_guard lock(mutex);
    if (wake_head_watch) wake_head_watch();
  }
};

inline std::int64_t now_ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace zentu::net
