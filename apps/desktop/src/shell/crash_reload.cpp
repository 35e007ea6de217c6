/*
 * Works out how long to wait before a reload from the caller's running streak and the time of the
 * newest end.
 */
#include "shell/crash_reload.h"

#include <algorithm>

namespace zentu::shell {

std::chrono::milliseconds next_reload_delay(CrashStreak& streak, std::int64_t now_ms) {
  const bool quiet = streak.count == 0 || now_ms - streak.last_ms >= kCrashQuietSpell.count();
  streak.count = quiet ? 1 : streak.count + 1;
  streak.last_ms = now_ms;
  if (streak.count == 1) return std::chrono::milliseconds(0);
  std::chrono::milliseconds delay = kFirstReloadBackoff;
  // The second end waits 500 ms, the fourth 2000; the eighth doubles to 32000 and is cut to 30000.
  for (int n = 2; n < streak.count && delay < kMaxReloadBackoff; ++n) delay *= 2;
  return std::min(delay, kMaxReloadBackoff);
}

}  // namespace zentu::shell
