#pragma once
// One running instance per profile (the data folder whose databases the web view writes): the first
// start takes a lock on a file in that folder for the life of its process and listens on a socket
// beside it; a later start on the same folder asks that instance to bring its window to the front
// and ends, so that one web view only ever writes the profile. The lock is the kernel's (flock) on a
// descriptor no child inherits: it dies with the process, so a killed instance, or the web view
// processes it leaves behind for a few seconds, never block the next start.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include <sys/types.h>

namespace zentu::shell {

inline constexpr const char* kProfileLockFile = "instance.lock";
inline constexpr const char* kProfileSocketFile = "instance.sock";

// The profile held by this process: the lock and the listening socket, closed when destroyed (the
// app keeps it until it ends; tests let it go).
class ProfileLock {
public:
  ProfileLock(int dir_fd, int lock_fd, int listen_fd);
  ~ProfileLock();
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;

  // Answers later starts from a thread of its own: each one's request calls `raise` there with the
  // startup id it brought (empty when it had none), then is told its request was taken. Only a
  // process of this user is answered. Call once.
  void serve(std::function<void(std::string startup_id)> raise);

private:
  int dir_fd_;
  int lock_fd_;
  int listen_fd_;
  std::thread server_;
};

// Another process holds the profile, and has taken the request to bring its window to the front.
struct ProfileHandedOver {
  pid_t holder = 0;  // the holder's process id as it wrote it into the lock file; 0 when unknown
};

using ProfileClaim = std::variant<std::unique_ptr<ProfileLock>, ProfileHandedOver>;

// Takes the profile in `dir` (created, mode 0700, when missing). When another process holds it,
// asks that one to come to the front with `startup_id` (the launcher's startup notification, which
// carries the time of the person's request) and waits up to `wait` for its answer: a holder that is
// still starting listens within moments, and one that ends meanwhile leaves the profile to this
// start. Error: the folder cannot be used, or its holder does not answer within `wait`.
std::expected<ProfileClaim, std::string> claim_profile(const std::filesystem::path& dir, std::string_view startup_id,
                                                       std::chrono::milliseconds wait);

}  // namespace zentu::shell
