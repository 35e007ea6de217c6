/*
 * Checks the arguments of the two pick commands, sorts copied paths into importable files and
 * refused ones, and keeps the descriptors of picked files open. The parsers return a request or an
 * error text that starts with the command's name. The scan looks at the file system for each path,
 * and describe() turns its result into the JSON sent to the page. A descriptor given to keep()
 * belongs to PickedFiles whatever the outcome, and descriptor_path() turns a descriptor's number
 * into the path to hand out.
 */
#include "shell/media_pick.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "common/descriptor_budget.h"
#include "media/media_files.h"

namespace zentu::shell {

namespace {

// The pointer leads into args, so it holds only while args lives unchanged. A missing member and
// one of another type both give null.
const std::string* text_member(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The input's name goes into a selector the shell runs in the page: nothing that could leave it.
std::expected<std::string, std::string> plain_pick(const nlohmann::json& args, const std::string& prefix) {
  const std::string* pick = text_member(args, "pick");
  if (pick == nullptr) return std::unexpected(prefix + "missing string member pick");
  // Size is counted in bytes and the ranges are ASCII whatever the locale. A quote, which would
  // end the selector's attribute string, fails here.
  const bool plain = !pick->empty() && pick->size() <= 64 && std::ranges::all_of(*pick, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  if (!plain) return std::unexpected(prefix + "pick must be 1 to 64 letters, digits, '_' or '-'");
  return *pick;
}

std::string command_prefix(std::string_view command) {
  return "invalid arguments for command " + std::string(command) + ": ";
}

}  // namespace

std::expected<MediaPickRequest, std::string> parse_media_pick_args(const nlohmann::json& args) {
  const std::string prefix = command_prefix(kMediaPickCommand);
  if (!args.is_object()) return std::unexpected(prefix + "expected an object");
  const std::string* path = text_member(args, "path");
  if (path == nullptr) return std::unexpected(prefix + "missing string member path");
  auto pick = plain_pick(args, prefix);
  if (!pick) return std::unexpected(pick.error());
  return MediaPickRequest{*path, *pick};
}

std::expected<std::string, std::string> parse_clipboard_pick_args(const nlohmann::json& args) {
  const std::string prefix = command_prefix(kClipboardPickCommand);
  if (!args.is_object()) return std::unexpected(prefix + "expected an object");
  return plain_pick(args, prefix);
}

ClipboardMediaScan scan_clipboard_paths(const std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  ClipboardMediaScan scan;
  std::set<std::string> seen;
  for (const auto& listed : paths) {
    const fs::path path(listed);
    // The name reported is the listed one, not that of a link's target, so the user recognises
    // what was copied.
    const auto refuse = [&](const char* reason) { scan.refused.push_back({path.filename().native(), reason}); };
    std::error_code ec;
    // Resolving links gives every link to a file the same string, which the duplicate check below
    // relies on.
    const fs::path canonical = fs::canonical(path, ec);
    struct stat st {};
    if (ec || ::stat(canonical.c_str(), &st) != 0) {
      refuse("missing");
      continue;
    }
    const auto extension = media::file_extension(canonical);
    std::string lower = extension.value_or("");
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string_view type = extension ? media::media_type_for_extension(lower) : std::string_view();
    // A folder named clip.mp4 fails the first test; a file without an extension has an empty type
    // and fails the second.
    if (!S_ISREG(st.st_mode) || (type != "video" && type != "audio" && type != "image")) {
      refuse("not_media");
      continue;
    }
    // Only accepted files enter the set, so a refused path listed twice is reported twice.
    if (seen.contains(canonical.native())) continue;
    if (::access(canonical.c_str(), R_OK) != 0) {
      refuse("unreadable");
      continue;
    }
    seen.insert(canonical.native());
    scan.files.push_back({canonical.native(), canonical.filename().native(), media::mime_type_for_path(canonical),
                          static_cast<std::uint64_t>(st.st_size)});
  }
  return scan;
}

nlohmann::json describe(const ClipboardMediaFile& file) {
  return {{"path", file.path}, {"name", file.name}, {"mime_type", file.mime_type}, {"size", file.size}};
}

nlohmann::json describe(const ClipboardMediaScan& scan) {
  nlohmann::json files = nlohmann::json::array();
  for (const auto& file : scan.files) files.push_back(describe(file));
  nlohmann::json refused = nlohmann::json::array();
  for (const auto& path : scan.refused) refused.push_back({{"name", path.name}, {"reason", path.reason}});
  return {{"files", std::move(files)}, {"refused", std::move(refused)}};
}

std::string descriptor_path(int fd) {
  // The process id is written out because /proc/self would mean the process that opens the path.
  // Process 1200 and descriptor 37 give /proc/1200/fd/37.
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
  // Checked after the lookup, so a full table still answers for a file it holds: with a limit of 2
  // and two files kept, a third is refused but the first can be picked again.
  if (fds_.size() >= max_kept_.value_or(net::fit_kept_files())) {
    ::close(fd);
    return std::nullopt;
  }
  fds_.emplace(file, fd);
  return fd;
}

}  // namespace zentu::shell
