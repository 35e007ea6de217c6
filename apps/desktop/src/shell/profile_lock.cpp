// The profile's lock and the running instance's socket beside it, through which a later start on
// the same profile asks the running one to come to the front.
#include "shell/profile_lock.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zentu::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRaiseRequest = "raise";
constexpr std::string_view kTaken = "ok\n";
// How long the running instance gives a start to send its request.
constexpr std::chrono::seconds kRequestLimit{2};
// How often a start looks again at a holder that does not listen yet.
constexpr std::chrono::milliseconds kRetryEvery{50};

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// The socket's address, reached through the folder's descriptor: short however long the folder's
// path is (an address holds at most 107 bytes).
sockaddr_un socket_address(int dir_fd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + kProfileSocketFile;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

void set_timeout(int fd, std::chrono::milliseconds limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// One line (without its end), read until the line ends, the peer closes or the time-out strikes.
std::optional<std::string> read_line(int fd, std::size_t limit = 1024) {
  std::string line;
  char c;
  while (line.size() < limit) {
    const ssize_t n = recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

bool send_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool try_lock(int lock_fd) {
  while (flock(lock_fd, LOCK_EX | LOCK_NB) != 0)
    if (errno != EINTR) return false;
  return true;
}

pid_t holder_of(int lock_fd) {
  char text[32] = {};
  const ssize_t n = pread(lock_fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  const long pid = std::strtol(text, nullptr, 10);
  return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// This process now holds the lock: it notes its id in the file and listens beside it.
std::expected<std::unique_ptr<ProfileLock>, std::string> own(int dir_fd, int lock_fd) {
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(lock_fd, 0) != 0 || pwrite(lock_fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
    std::cerr << "墨维AI剪辑: cannot note this process in the profile's lock file: " << std::strerror(errno) << std::endl;
  // A socket left by an instance that ended is nobody's now.
  if (unlinkat(dir_fd, kProfileSocketFile, 0) != 0 && errno != ENOENT) {
    auto error = system_error("cannot remove the profile's old socket");
    close(lock_fd), close(dir_fd);
    return std::unexpected(error);
  }
  const int listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = socket_address(dir_fd);
  if (listen_fd < 0 || bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd, 8) != 0) {
    auto error = system_error("cannot listen on the profile's socket");
    if (listen_fd >= 0) close(listen_fd);
    close(lock_fd), close(dir_fd);
    return std::unexpected(error);
  }
  return std::make_unique<ProfileLock>(dir_fd, lock_fd, listen_fd);
}

// Asks the holder to come to the front; true once it said it took the request.
bool ask_holder(int dir_fd, std::string_view startup_id, std::chrono::milliseconds limit) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_un address = socket_address(dir_fd);
  bool taken = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    set_timeout(fd, std::max(limit, std::chrono::milliseconds(500)));
    std::string request(kRaiseRequest);
    if (!startup_id.empty()) request += " " + std::string(startup_id);
    request += "\n";
    taken = send_all(fd, request) && read_line(fd) == kTaken.substr(0, kTaken.size() - 1);
  }
  close(fd);
  return taken;
}

}  // namespace

ProfileLock::ProfileLock(int dir_fd, int lock_fd, int listen_fd)
    : dir_fd_(dir_fd), lock_fd_(lock_fd), listen_fd_(listen_fd) {}

ProfileLock::~ProfileLock() {
  // Wakes the server's accept, which then ends.
  shutdown(listen_fd_, SHUT_RDWR);
  if (server_.joinable()) server_.join();
  unlinkat(dir_fd_, kProfileSocketFile, 0);
  close(listen_fd_);
  close(lock_fd_);
  close(dir_fd_);
}

void ProfileLock::serve(std::function<void(std::string startup_id)> raise) {
  server_ = std::thread([fd = listen_fd_, raise = std::move(raise)] {
    while (true) {
      const int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          continue;
        }
        return;  // shut down
      }
      ucred who{};
      socklen_t size = sizeof who;
      const bool same_user = getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &who, &size) == 0 && who.uid == getuid();
      set_timeout(peer, kRequestLimit);
      const std::optional<std::string> request = same_user ? read_line(peer) : std::nullopt;
      if (request && request->starts_with(kRaiseRequest)) {
        std::string_view rest = std::string_view(*request).substr(kRaiseRequest.size());
        if (rest.empty() || rest.front() == ' ') {
          if (!rest.empty()) rest.remove_prefix(1);
          try {
            raise(std::string(rest));
          } catch (const std::exception& ex) {
            std::cerr << "墨维AI剪辑: bringing the window to the front failed: " << ex.what() << std::endl;
          }
          send_all(peer, kTaken);
        }
      }
      close(peer);
    }
  });
}

std::expected<ProfileClaim, std::string> claim_profile(const fs::path& dir, std::string_view startup_id,
                                                       std::chrono::milliseconds wait) {
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return std::unexpected(system_error("cannot create the profile folder " + dir.string()));
  const int dir_fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return std::unexpected(system_error("cannot open the profile folder " + dir.string()));
  const int lock_fd = openat(dir_fd, kProfileLockFile, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) {
    auto error = system_error("cannot open the profile's lock file in " + dir.string());
    close(dir_fd);
    return std::unexpected(error);
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    if (try_lock(lock_fd)) {
      auto owned = own(dir_fd, lock_fd);
      if (!owned) return std::unexpected(owned.error());
      return ProfileClaim(std::move(*owned));
    }
    if (errno != EWOULDBLOCK) {
      auto error = system_error("cannot lock the profile's lock file in " + dir.string());
      close(lock_fd), close(dir_fd);
      return std::unexpected(error);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (ask_holder(dir_fd, startup_id, left)) {
      const pid_t holder = holder_of(lock_fd);
      close(lock_fd), close(dir_fd);
      return ProfileClaim(ProfileHandedOver{holder});
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      const pid_t holder = holder_of(lock_fd);
      close(lock_fd), close(dir_fd);
      return std::unexpected("the profile " + dir.string() + " is held by " +
                             (holder ? "process " + std::to_string(holder) : std::string("another process")) +
                             ", which does not answer");
    }
    // The holder may be starting (not listening yet) or ending (the lock is free next time).
    std::this_thread::sleep_for(kRetryEvery);
  }
}

}  // namespace zentu::shell
