#include "common/file_replace.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <system_error>
#include <utility>

namespace zentu {
namespace {

std::string sys_text(int err) { return std::error_code(err, std::system_category()).message(); }

// Opens a new temporary file beside `target`; returns its path and descriptor.
std::expected<std::pair<std::string, int>, std::string> temp_beside(const std::filesystem::path& target) {
  std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string tmpl = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  // mkstemp creates the name exclusively (O_CREAT|O_EXCL: a link planted there is never followed).
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(sys_text(errno));
  ::fchmod(fd, 0644);
  return std::pair{std::move(tmpl), fd};
}

// Writes all of `bytes`; 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Flushes, closes and renames the temporary file over the target; on any failure removes it.
std::optional<std::string> finish(const std::string& name, int fd, const std::filesystem::path& target, int err) {
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(name.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(name.c_str());
    return sys_text(err);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> write_file_replacing(const std::filesystem::path& target, std::string_view bytes) {
  auto tmp = temp_beside(target);
  if (!tmp) return tmp.error();
  const auto& [name, fd] = *tmp;
  return finish(name, fd, target, write_all(fd, bytes));
}

std::optional<std::string> copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& target) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return sys_text(errno);
  auto tmp = temp_beside(target);
  if (!tmp) {
    ::close(in);
    return tmp.error();
  }
  // Copied through the descriptor mkstemp opened: the temporary name is never opened again.
  const auto& [name, fd] = *tmp;
  int err = 0;
  for (;;) {
    const auto n = ::copy_file_range(in, nullptr, fd, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      err = errno;
      break;
    }
    // No in-kernel copy between these files: plain reads and writes from where it stopped.
    char buf[65536];
    for (;;) {
      const auto got = ::read(in, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got < 0) err = errno;
        break;
      }
      if (auto w = write_all(fd, std::string_view(buf, static_cast<std::size_t>(got)))) {
        err = w;
        break;
      }
    }
    break;
  }
  ::close(in);
  return finish(name, fd, target, err);
}

}  // namespace zentu
