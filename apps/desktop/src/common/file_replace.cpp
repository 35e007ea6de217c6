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
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return std::unexpected(sys_text(errno));
  ::fchmod(fd, 0644);
  return std::pair{std::move(tmpl), fd};
}

}  // namespace

std::optional<std::string> write_file_replacing(const std::filesystem::path& target, std::string_view bytes) {
  auto tmp = temp_beside(target);
  if (!tmp) return tmp.error();
  const auto& [name, fd] = *tmp;
  int err = 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(name.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(name.c_str());
    return sys_text(err);
  }
  return std::nullopt;
}

std::optional<std::string> copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& target) {
  auto tmp = temp_beside(target);
  if (!tmp) return tmp.error();
  ::close(tmp->second);
  std::error_code ec;
  std::filesystem::copy_file(from, tmp->first, std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec) std::filesystem::rename(tmp->first, target, ec);
  if (ec) {
    std::error_code ignore;
    std::filesystem::remove(tmp->first, ignore);
    return ec.message();
  }
  return std::nullopt;
}

}  // namespace zentu
