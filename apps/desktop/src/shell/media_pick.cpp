#include "shell/media_pick.h"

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
  for (int fd : fds_) ::close(fd);
}

void PickedFiles::keep(int fd) {
  fds_.push_back(fd);
  while (fds_.size() > kKept) {
    ::close(fds_.front());
    fds_.pop_front();
  }
}

}  // namespace zentu::shell
