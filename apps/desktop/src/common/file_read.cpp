// Reading a whole file through a close-on-exec descriptor.
#include "common/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zentu {

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  // O_NOCTTY keeps a path that names a terminal from becoming the process's controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before the close, which may overwrite errno.
      const std::error_code ec(errno, std::system_category());
      ::close(fd);
      return std::unexpected(ec);
    }
    // Zero bytes mark the end of the file, so an empty file gives an empty string, not an error.
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace zentu
