#pragma once
// How the process's open-descriptor limit is shared out: the servers' connection caps and the
// files the shell keeps open for the page, each sized from RLIMIT_NOFILE so that together they
// leave room for the rest of the app (the web view's processes and pipes, ffmpeg's pipes, the
// servers' event loops, the files a request opens for a moment).
#include <cstddef>
#include <cstdint>

namespace zentu::net {

// Raises the soft limit of open descriptors to the hard limit (once per process).
void raise_descriptor_limit();

// The current soft limit of open descriptors; 0 when it cannot be read or is unlimited.
std::uint64_t descriptor_limit();

// What is kept back from the servers for everything else: a quarter of the limit, at least 256.
std::uint64_t descriptor_reserve(std::uint64_t descriptor_limit);

// The connection cap for a server that may use `share_percent` of the descriptors left after the
// reserve: `wanted`, or less under a low limit; never below 16.
std::size_t fit_connection_cap(std::size_t wanted, unsigned share_percent, std::uint64_t descriptor_limit);
// The same with the process's current soft limit.
std::size_t fit_connection_cap(std::size_t wanted, unsigned share_percent);

// How many files the shell may keep open for the page: half of the reserve, so that the other half
// (and what the servers leave of their share) stays free for the rest of the app. At least 16.
std::size_t fit_kept_files(std::uint64_t descriptor_limit);
// The same with the process's current soft limit (an unlimited one counts as 1,048,576).
std::size_t fit_kept_files();

}  // namespace zentu::net
