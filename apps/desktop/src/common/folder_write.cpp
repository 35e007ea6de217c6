/*
 * Tests a folder by really creating a file in it and writing one byte, since a file system may
 * allow the creation yet have no room for data.
 */
#include "common/folder_write.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace zentu {

int new_file_error(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  std::string named;
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    named = (folder / ".write-check-XXXXXX").string();
    fd = ::mkostemp(named.data(), O_CLOEXEC);
    if (fd < 0) named.clear();
  }
  if (fd < 0) return errno;
  const char byte = 0;
  ssize_t n;
  while ((n = ::write(fd, &byte, 1)) < 0 && errno == EINTR) {
  }
  // A write of zero bytes sets no errno, so it is reported as EIO. The result is taken before the
  // close and unlink can change errno.
  const int err = n == 1 ? 0 : n < 0 ? errno : EIO;
  ::close(fd);
  if (!named.empty()) ::unlink(named.c_str());
  return err;
}

std::string error_name(int err) {
  if (const char* name = ::strerrorname_np(err)) return name;
  return "E" + std::to_string(err);
}

}  // namespace zentu
