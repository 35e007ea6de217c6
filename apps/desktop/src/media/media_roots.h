#pragma once
// The allow-list of local media folders the user authorized during this run.
// One instance per process, shared by the page commands, the HTTP API and the MCP server.
// Every local-media and save operation fails with a BridgeError; it crosses every door as its text.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zentu::media {

class BridgeError {
public:
  enum class Kind { NotFound, Unauthorized, NotDirectory, NotFile, TooLarge, Io, Cancelled, NotAbsolute };

  static BridgeError not_found() { return BridgeError(Kind::NotFound); }
  static BridgeError unauthorized() { return BridgeError(Kind::Unauthorized); }
  static BridgeError not_directory() { return BridgeError(Kind::NotDirectory); }
  static BridgeError not_file() { return BridgeError(Kind::NotFile); }
  static BridgeError too_large(std::uint64_t size, std::uint64_t limit);
  static BridgeError io(std::string detail);
  static BridgeError cancelled() { return BridgeError(Kind::Cancelled); }
  static BridgeError not_absolute(std::string path);

  Kind kind() const { return kind_; }
  std::uint64_t size() const { return size_; }
  std::uint64_t limit() const { return limit_; }
  const std::string& detail() const { return detail_; }

  // The one text of this error: "Path does not exist.", "Could not access file: {detail}", ...
  std::string message() const;

  bool operator==(const BridgeError&) const = default;

private:
  explicit BridgeError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::uint64_t size_ = 0;
  std::uint64_t limit_ = 0;
  std::string detail_;
};

// The error as JSON: its message text as one string.
template <typename BasicJson>
void to_json(BasicJson& j, const BridgeError& e) { j = e.message(); }

template <typename T>
using MediaResult = std::expected<T, BridgeError>;

// The detail of the Io error a poisoned allow-list lock gives.
inline constexpr std::string_view kPoisonedLockDetail = "poisoned lock: another task failed inside";

struct AuthorizedRoot {
  std::string path;  // canonical folder path; invalid UTF-8 replaced by U+FFFD
  bool operator==(const AuthorizedRoot&) const = default;
};

template <typename BasicJson>
void to_json(BasicJson& j, const AuthorizedRoot& r) {
  j = BasicJson::object();
  j["path"] = r.path;
}

class MediaRoots {
public:
  MediaRoots() = default;
  MediaRoots(const MediaRoots&) = delete;
  MediaRoots& operator=(const MediaRoots&) = delete;

  // Runs fn(std::vector<std::filesystem::path>& roots) under the lock and returns what it returns.
  // A poisoned lock yields Io("poisoned lock: ..."). An exception thrown by fn poisons the lock
  // (the list may be half-changed) and propagates; every later call then fails with that Io error.
  template <typename Fn>
  auto with_roots(Fn&& fn) -> MediaResult<decltype(fn(std::declval<std::vector<std::filesystem::path>&>()))> {
    std::lock_guard lock(mutex_);
    if (poisoned_) return std::unexpected(BridgeError::io(std::string(kPoisonedLockDetail)));
    try {
      if constexpr (std::is_void_v<decltype(fn(roots_))>) {
        fn(roots_);
        return {};
      } else {
        return fn(roots_);
      }
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::vector<std::filesystem::path> roots_;  // canonical, in authorization order, no duplicates
};

using MediaRootsPtr = std::shared_ptr<MediaRoots>;

// A path as text: its bytes read as UTF-8, invalid sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);
std::string utf8_lossy(std::string_view bytes);

// Follows links to read the metadata (any failure: NotFound), then resolves the path against the
// current directory with every link, "." and ".." resolved (failure: Io with the system's text).
MediaResult<std::filesystem::path> canonicalize_existing(std::string_view path);

// canonicalize_existing for a path a caller gives: a relative path is refused (NotAbsolute) rather
// than resolved against the app's working folder, which the caller cannot see.
MediaResult<std::filesystem::path> canonicalize_caller_path(std::string_view path);

// Success when the canonical path equals or lies (whole components) inside an authorized folder.
MediaResult<void> ensure_authorized(const std::filesystem::path& canonical, MediaRoots& roots);

// Authorizes an existing folder (stored canonical, once) and returns it.
MediaResult<AuthorizedRoot> authorize_media_folder_inner(std::string_view path, MediaRoots& roots);

// The authorized folders in order of authorization.
MediaResult<std::vector<AuthorizedRoot>> get_authorized_media_roots_inner(MediaRoots& roots);

// Removes every authorized folder.
MediaResult<void> revoke_media_roots_inner(MediaRoots& roots);

}  // namespace zentu::media
