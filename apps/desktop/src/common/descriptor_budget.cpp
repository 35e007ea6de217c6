// The descriptor limit and the shares of it that the servers and the shell's kept files take.
#include "common/descriptor_budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <mutex>

namespace zentu::net {

void raise_descriptor_limit() {
  static std::once_flag once;
  std::call_once(once, [] {
    rlimit lim{};
    // A process may raise its soft limit up to the hard one without privilege. A failed read or
    // raise is ignored, and the old limit stays.
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
      lim.rlim_cur = lim.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &lim);
    }
  });
}

std::uint64_t descriptor_limit() {
  rlimit lim{};
  // 0 means no usable number, and the overloads that take no limit check for it before
  // calculating.
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 0;
  return lim.rlim_cur;
}

std::uint64_t descriptor_reserve(std::uint64_t limit) { return std::max<std::uint64_t>(256, limit / 4); }

std::size_t fit_connection_cap(std::size_t wanted, unsigned share_percent, std::uint64_t limit) {
  constexpr std::size_t kFloor = 16;
  const std::uint64_t reserve = descriptor_reserve(limit);
  // The subtraction is unsigned, so a limit below the reserve would wrap to a huge share.
  const std::uint64_t usable = limit > reserve ? limit - reserve : 0;
  const std::uint64_t share = usable * std::min(share_percent, 100u) / 100;
  // With limit 1024, 256 is reserved and 768 left; at 50 percent the share is 384, so a wanted 512
  // becomes 384. The floor comes last and also lifts a smaller `wanted` to 16.
  return std::max<std::size_t>(kFloor, std::min<std::uint64_t>(wanted, share));
}

std::size_t fit_connection_cap(std::size_t wanted, unsigned share_percent) {
  const std::uint64_t limit = descriptor_limit();
  return limit == 0 ? wanted : fit_connection_cap(wanted, share_percent, limit);
}

std::size_t fit_kept_files(std::uint64_t limit) {
  constexpr std::size_t kFloor = 16;
  return std::max<std::size_t>(kFloor, descriptor_reserve(limit) / 2);
}

std::size_t fit_kept_files() {
  const std::uint64_t limit = descriptor_limit();
  return fit_kept_files(limit == 0 ? std::uint64_t{1} << 20 : limit);
}

}  // namespace zentu::net
