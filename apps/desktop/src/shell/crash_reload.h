#pragma once
// How soon the page is reloaded after its web process ended: at once after a quiet spell, then
// later and later while ends follow each other closely, so that a page whose web process dies as it
// starts is not restarted in a tight loop (each start costs the machine a new web process, and one
// killed in its first moments is the web view library's weakest spot).
#include <chrono>
#include <cstdint>

namespace zentu::shell {

// The ends of the web process that followed each other closely (monotonic milliseconds).
struct CrashStreak {
  int count = 0;
  std::int64_t last_ms = 0;
};

// An end this long after the previous one starts a new streak.
inline constexpr std::chrono::milliseconds kCrashQuietSpell{60'000};
// The second end of a streak waits this long; each later one twice the one before, up to the cap.
inline constexpr std::chrono::milliseconds kFirstReloadBackoff{500};
inline constexpr std::chrono::milliseconds kMaxReloadBackoff{30'000};

// The wait before the reload that follows an end at `now_ms` (0 for the first of a streak); counts
// the end in `streak`.
std::chrono::milliseconds next_reload_delay(CrashStreak& streak, std::int64_t now_ms);

}  // namespace zentu::shell
