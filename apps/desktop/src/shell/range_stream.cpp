#include "shell/range_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The web view asks for a few kilobytes per read. Each asynchronous read that finds the block
// empty reads the next block of kBlock bytes on a GIO worker thread; the reads after it are served
// from the block at once, so the loop that reads never touches the disk and hops threads once
// per block rather than once per read.
constexpr gsize kBlock = 1024 * 1024;

struct ZentuRangeStream {
  GInputStream parent;
  int fd;
  guint64 position;   // file offset of the next byte to read from the disk
  guint64 remaining;  // bytes of the range not yet read from the disk
  char* block;        // kBlock bytes, allocated with the first asynchronous read
  gsize block_at;     // next unread byte in the block
  gsize block_end;    // bytes held in the block
};

struct ZentuRangeStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(ZentuRangeStream, zentu_range_stream, G_TYPE_INPUT_STREAM)

void close_fd(ZentuRangeStream* self) {
  if (self->fd >= 0) {
    ::close(self->fd);
    self->fd = -1;
  }
}

gsize take_from_block(ZentuRangeStream* self, void* buffer, gsize count) {
  const gsize n = std::min(count, self->block_end - self->block_at);
  std::memcpy(buffer, self->block + self->block_at, n);
  self->block_at += n;
  return n;
}

// Reads at most `count` bytes of the range from the disk at the current position.
gssize read_disk(ZentuRangeStream* self, void* buffer, gsize count, GError** error) {
  const gsize want = static_cast<gsize>(std::min<guint64>(count, self->remaining));
  if (want == 0) return 0;
  for (;;) {
    const ssize_t got = ::pread(self->fd, buffer, want, static_cast<off_t>(self->position));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int err = errno;
      g_set_error(error, G_IO_ERROR, g_io_error_from_errno(err), "%s", g_strerror(err));
      return -1;
    }
    self->position += static_cast<guint64>(got);
    self->remaining = got == 0 ? 0 : self->remaining - static_cast<guint64>(got);
    return got;
  }
}

gssize range_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<ZentuRangeStream*>(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  if (self->block_at < self->block_end) return static_cast<gssize>(take_from_block(self, buffer, count));
  return read_disk(self, buffer, count, error);
}

struct PendingRead {
  void* buffer;
  gsize count;
};

void fill_block(GTask* task, gpointer object, gpointer data, GCancellable* cancellable) {
  auto* self = static_cast<ZentuRangeStream*>(object);
  auto* pending = static_cast<PendingRead*>(data);
  GError* error = nullptr;
  if (g_cancellable_set_error_if_cancelled(cancellable, &error)) return g_task_return_error(task, error);
  const gssize got = read_disk(self, self->block, kBlock, &error);
  if (got < 0) return g_task_return_error(task, error);
  self->block_at = 0;
  self->block_end = static_cast<gsize>(got);
  g_task_return_int(task, static_cast<gssize>(take_from_block(self, pending->buffer, pending->count)));
}

// GInputStream allows one read at a time, so the block is never touched by two threads at once.
void range_read_async(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                      GAsyncReadyCallback callback, gpointer user_data) {
  auto* self = reinterpret_cast<ZentuRangeStream*>(stream);
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(task, priority);
  if (self->block_at < self->block_end) {
    g_task_return_int(task, static_cast<gssize>(take_from_block(self, buffer, count)));
  } else if (self->remaining == 0 || count == 0) {
    g_task_return_int(task, 0);
  } else {
    if (self->block == nullptr) self->block = static_cast<char*>(g_malloc(kBlock));
    g_task_set_task_data(task, new PendingRead{buffer, count}, [](gpointer p) { delete static_cast<PendingRead*>(p); });
    g_task_run_in_thread(task, fill_block);
  }
  g_object_unref(task);
}

gssize range_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean range_close(GInputStream* stream, GCancellable*, GError**) {
  close_fd(reinterpret_cast<ZentuRangeStream*>(stream));
  return TRUE;
}

void range_finalize(GObject* object) {
  auto* self = reinterpret_cast<ZentuRangeStream*>(object);
  close_fd(self);
  g_free(self->block);
  G_OBJECT_CLASS(zentu_range_stream_parent_class)->finalize(object);
}

void zentu_range_stream_class_init(ZentuRangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = range_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = range_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = range_close;
  G_INPUT_STREAM_CLASS(klass)->read_async = range_read_async;
  G_INPUT_STREAM_CLASS(klass)->read_finish = range_read_finish;
}

void zentu_range_stream_init(ZentuRangeStream* self) {
  self->fd = -1;
  self->position = 0;
  self->remaining = 0;
  self->block = nullptr;
  self->block_at = 0;
  self->block_end = 0;
}

}  // namespace

namespace zentu::shell {

GInputStream* range_input_stream_new(int fd, std::uint64_t offset, std::uint64_t length) {
  auto* self = static_cast<ZentuRangeStream*>(g_object_new(zentu_range_stream_get_type(), nullptr));
  self->fd = fd;
  self->position = offset;
  self->remaining = length;
  ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_SEQUENTIAL);
  return G_INPUT_STREAM(self);
}

}  // namespace zentu::shell
