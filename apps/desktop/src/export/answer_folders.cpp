// Private per-answer image folders under the user's cache, removed with their holder.
#include "export/answer_folders.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace zentu::exporting {
namespace fs = std::filesystem;

namespace {

constexpr const char* kIdentifier = "ai.zentu.desktop";

fs::path absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return {};
  fs::path p(value);
  return p.is_absolute() ? p : fs::path();
}

// Makes each missing folder of `dir` below `base` with mode 0700; the system's text on failure.
std::optional<std::string> make_private_dirs(const fs::path& base, const fs::path& dir) {
  fs::path at = base;
  for (const auto& part : dir.lexically_relative(base)) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return std::error_code(errno, std::generic_category()).message();
  }
  return std::nullopt;
}

// The pid inside a folder name {label}-{pid}-XXXXXX, or 0.
pid_t pid_of(const std::string& name) {
  const auto last = name.rfind('-');
  if (last == std::string::npos || last == 0) return 0;
  const auto before = name.rfind('-', last - 1);
  if (before == std::string::npos) return 0;
  pid_t pid = 0;
  const char* first = name.data() + before + 1;
  const char* end = name.data() + last;
  auto [ptr, ec] = std::from_chars(first, end, pid);
  return ec == std::errc() && ptr == end && pid > 0 ? pid : 0;
}

// Folders whose process is gone name no answer any more: a crash or a kill left them.
void remove_orphans(const fs::path& root) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const pid_t pid = pid_of(entry.path().filename().string());
    if (pid == 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == -1 && errno == ESRCH) {
      std::error_code ignore;
      fs::remove_all(entry.path(), ignore);
    }
  }
}

}  // namespace

fs::path answer_folders_root() {
  fs::path cache = absolute_env("XDG_CACHE_HOME");
  if (cache.empty()) {
    const fs::path home = absolute_env("HOME");
    if (home.empty()) return {};
    cache = home / ".cache";
  }
  return cache / kIdentifier / "review-frames";
}

AnswerFolders::~AnswerFolders() {
  for (const auto& dir : made_) {
    std::error_code ignore;
    fs::remove_all(dir, ignore);
  }
}

std::expected<fs::path, std::string> AnswerFolders::make(std::string_view label) {
  fs::path root = answer_folders_root();
  if (root.empty()) {
    std::error_code ec;
    root = fs::temp_directory_path(ec);
    if (ec) root = "/tmp";
  } else {
    // The cache folder itself is the user's; what we add below it is ours alone.
    const fs::path cache = root.parent_path().parent_path();
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (auto err = make_private_dirs(cache, root)) return std::unexpected(*err);
    static std::once_flag swept;
    std::call_once(swept, [&] { remove_orphans(root); });
  }
  std::string tmpl = (root / (std::string(label) + "-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  std::lock_guard lock(mutex_);
  made_.emplace_back(tmpl);
  return made_.back();
}

std::shared_ptr<AnswerFolders> process_answer_folders() {
  static const auto folders = std::make_shared<AnswerFolders>();
  return folders;
}

}  // namespace zentu::exporting
