#pragma once
// A GInputStream over a byte range of an open file: reads with pread from `offset` and ends after
// `length` bytes (or earlier at the end of the file). It owns the descriptor and closes it when
// closed or finalized. An asynchronous read that finds its 1 MiB block used up refills it on a GIO
// worker thread, and the reads after it are served from the block: the caller's loop never waits
// on the disk.
#include <cstdint>

#include <gio/gio.h>

namespace zentu::shell {

GInputStream* range_input_stream_new(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace zentu::shell
