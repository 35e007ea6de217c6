#include "common/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <expected>
#include <system_error>

namespace zentu {
namespace {

namespace fs = std::filesystem;

std::string sys_text(int err) { return std::error_code(err, std::system_category()).message(); }

fs::path folder_of(const fs::path& target) { return target.has_parent_path() ? target.parent_path() : fs::path("."); }

// The temporary names of this module: "." + file name + ".tmp-" + six characters of mkstemp.
bool is_temp_name(std::string_view name) {
  constexpr std::string_view mark = ".tmp-";
  if (name.size() < 1 + 1 + mark.size() + 6 || name.front() != '.') return false;
  const auto at = name.size() - 6 - mark.size();
  if (name.substr(at, mark.size()) != mark) return false;
  for (char c : name.substr(name.size() - 6)) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// A file being written here. Its descriptor holds an exclusive flock until the file is in place,
// so a temporary name whose lock can be taken belongs to a write that died.
struct TempFile {
  int fd = -1;
  std::string name;  // empty while the file has no name (O_TMPFILE)
};

// A temporary name younger than this is never taken for litter: its writer may be between
// creating it and locking it.
constexpr time_t kStaleAfterSeconds = 10;

// Removes the temporary names a killed write left in `dir`: regular files of our pattern, not
// changed for kStaleAfterSeconds, whose lock nobody holds. Links are never followed.
void remove_stale_temps(const fs::path& dir) {
  const time_t now = ::time(nullptr);
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  DIR* listing = ::fdopendir(::fcntl(dfd, F_DUPFD_CLOEXEC, 0));
  if (listing == nullptr) {
    ::close(dfd);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    if (!is_temp_name(entry->d_name)) continue;
    const int fd = ::openat(dfd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= kStaleAfterSeconds &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat named{};
      // Removed only while the name still leads to the file whose lock was taken.
      if (::fstatat(dfd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == st.st_ino &&
          named.st_dev == st.st_dev) {
        ::unlinkat(dfd, entry->d_name, 0);
      }
    }
    ::close(fd);
  }
  ::closedir(listing);
  ::close(dfd);
}

// A new file beside `target`: unnamed (O_TMPFILE) where the file system allows, else under a
// temporary name created exclusively (a link planted there is never followed).
std::expected<TempFile, std::string> temp_beside(const fs::path& target) {
  const fs::path dir = folder_of(target);
  remove_stale_temps(dir);
  TempFile file;
  file.fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (file.fd < 0) {
    file.name = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    file.fd = ::mkostemp(file.name.data(), O_CLOEXEC);
    if (file.fd < 0) return std::unexpected(sys_text(errno));
  }
  ::flock(file.fd, LOCK_EX);
  ::fchmod(file.fd, 0644);
  return file;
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

// Copies what is left to read of `in` to `fd`; 0 or the errno of the failure.
int copy_rest(int in, int fd) {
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
  return err;
}

// Gives the unnamed file a name: the target itself when there is none yet (0 then tells the caller
// it is in place), else a temporary name of our pattern to be renamed over the target.
int name_unnamed(TempFile& file, const fs::path& target, bool& placed) {
  const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    placed = true;
    return 0;
  }
  if (errno != EEXIST) return errno;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string probe = (folder_of(target) / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    // mkstemp picks a free name; it is freed again for the link to take.
    const int taken = ::mkostemp(probe.data(), O_CLOEXEC);
    if (taken < 0) return errno;
    ::close(taken);
    ::unlink(probe.c_str());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, probe.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      file.name = std::move(probe);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Flushes the file, puts it in place over the target, then closes it (releasing its lock); on any
// failure the temporary name is removed and the target is left as it was.
std::optional<std::string> finish(TempFile file, const fs::path& target, int err) {
  bool placed = false;
  if (err == 0 && ::fsync(file.fd) != 0) err = errno;
  if (err == 0 && file.name.empty()) err = name_unnamed(file, target, placed);
  if (err == 0 && !placed && ::rename(file.name.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0 && !file.name.empty()) ::unlink(file.name.c_str());
  if (::close(file.fd) != 0 && err == 0) err = errno;
  return err == 0 ? std::nullopt : std::optional<std::string>(sys_text(err));
}

}  // namespace

std::optional<std::string> write_file_replacing(const fs::path& target, std::string_view bytes) {
  auto tmp = temp_beside(target);
  if (!tmp) return tmp.error();
  const int err = write_all(tmp->fd, bytes);
  return finish(std::move(*tmp), target, err);
}

std::optional<std::string> copy_to_new_file(const fs::path& from, const fs::path& target) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return sys_text(errno);
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return sys_text(err);
  }
  int err = copy_rest(in, out);
  ::close(in);
  if (::close(out) != 0 && err == 0) err = errno;
  if (err != 0) ::unlink(target.c_str());
  return err == 0 ? std::nullopt : std::optional<std::string>(sys_text(err));
}

std::optional<std::string> copy_file_replacing(const fs::path& from, const fs::path& target) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return sys_text(errno);
  auto tmp = temp_beside(target);
  if (!tmp) {
    ::close(in);
    return tmp.error();
  }
  // Copied through the descriptor opened above: the temporary file is never opened again.
  const int err = copy_rest(in, tmp->fd);
  ::close(in);
  return finish(std::move(*tmp), target, err);
}

namespace {

// Whether `dir`, an existing folder, takes a new file: one is made and let go of at once.
std::optional<std::string> takes_new_file(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);  // an unnamed file vanishes with its descriptor
    return std::nullopt;
  }
  // Only a file system without unnamed files is asked again, the way temp_beside falls back.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return sys_text(errno);
  std::string name = (dir / ".write-check.tmp-XXXXXX").string();
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return sys_text(errno);
  ::unlink(name.c_str());
  ::close(fd);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> folder_destination_problem(const fs::path& folder) {
  fs::path at = folder.empty() ? fs::path(".") : folder;
  for (;;) {
    struct stat st{};
    if (::stat(at.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? takes_new_file(at) : sys_text(ENOTDIR);
    if (errno != ENOENT) return sys_text(errno);
    // Missing: the write makes it inside the nearest folder that exists.
    const fs::path up = at.has_relative_path() && at.has_parent_path() ? at.parent_path() : fs::path(".");
    if (up == at) return sys_text(ENOENT);
    at = up;
  }
}

std::optional<std::string> file_destination_problem(const fs::path& target) {
  if (target.empty() || !target.has_filename()) return sys_text(target.empty() ? ENOENT : EISDIR);
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return sys_text(EISDIR);
  return folder_destination_problem(folder_of(target));
}

}  // namespace zentu
