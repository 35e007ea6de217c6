// The reload after an end of the web process backs off while ends follow each other closely.
#include <gtest/gtest.h>

#include "shell/crash_reload.h"

namespace zentu::shell {
namespace {

TEST(CrashReload, WaitsLongerWhileEndsFollowEachOtherAndStartsAfreshAfterAQuietSpell) {
  CrashStreak streak;
  struct Step {
    std::int64_t at_ms;
    std::int64_t delay_ms;
  } steps[] = {
      {1'000, 0},       // the first end reloads at once
      {3'000, 500},     // then 0.5 s, doubling
      {4'000, 1'000},
      {6'000, 2'000},
      {9'000, 4'000},
      {14'000, 8'000},
      {23'000, 16'000},
      {40'000, 30'000},  // capped
      {71'000, 30'000},
      {131'000, 0},      // a minute after the last end: a new streak
      {132'000, 500},
  };
  for (const auto& step : steps) EXPECT_EQ(next_reload_delay(streak, step.at_ms).count(), step.delay_ms) << step.at_ms;
}

}  // namespace
}  // namespace zentu::shell
