#include "shell/media_pick.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace zentu::shell {

std::expected<MediaPickRequest, std::string> parse_media_pick_args(const nlohmann::json& args) {
  const std::string prefix = "invalid arguments for command " + std::string(kMediaPickCommand) + ": ";
  if (!args.is_object()) return std::unexpected(prefix + "expected an object");
  auto text = [&](const char* key) -> const std::string* {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* path = text("path");
  const std::string* pick = text("pick");
  if (path == nullptr) return std::unexpected(prefix + "missing string member path");
  if (pick == nullptr) return std::unexpected(prefix + "missing string member pick");
  const bool plain = !pick->empty() && pick->size() <= 64 && std::ranges::all_of(*pick, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  if (!plain) return std::unexpected(prefix + "pick must be 1 to 64 letters, digits, '_' or '-'");
  return MediaPickRequest{*path, *pick};
}

std::string descriptor_path(int fd) {
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
}

PickedFiles::~PickedFiles() {
  for (const auto& [file, fd] : fds_) ::close(fd);
}

std::optional<int> PickedFiles::keep(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const std::pair<dev_t, ino_t> file{st.st_dev, st.st_ino};
  if (auto kept = fds_.find(file); kept != fds_.end()) {
    ::close(fd);
    return kept->second;
  }
  if (fds_.size() >= max_kept_) {
    ::close(fd);
    return std::nullopt;
  }
  fds_.emplace(file, fd);
  return fd;
}

}  // namespace zentu::shell
