#pragma once
// Whether the profile folder takes writes, asked once at start before anything is made in it or
// any web view starts, and how a start that finds it does not tells the person.
#include <filesystem>
#include <optional>
#include <string>

namespace zentu::shell {

inline constexpr const char* kProfileUnwritableTitle = "墨维AI剪辑无法启动";

// The folder that takes no writes and why, in the person's words (Chinese).
struct ProfileWriteProblem {
  std::filesystem::path folder;
  std::string reason;
};

// Nullopt when `folder` (made with its missing parents, mode 0700) takes a new file and a byte in
// it; the file has no name (or, where the file system has no unnamed files, is removed at once), so
// nothing is left behind. Else the folder and the reason for the first failure.
std::optional<ProfileWriteProblem> profile_write_problem(const std::filesystem::path& folder);

// The reason for a failed write with the system's error number `err`, in Chinese.
std::string write_failure_reason(int err);

// "无法写入数据文件夹 {folder}：{reason}。请检查该文件夹的权限或剩余空间后重新启动。"
std::string profile_write_problem_text(const ProfileWriteProblem& problem);

// Tells the person (main thread, before anything else has started GTK): the line above on stderr
// and, when there is a display (DISPLAY or WAYLAND_DISPLAY) GTK can open, a message window titled
// kProfileUnwritableTitle holding it, until they close it.
void tell_profile_unwritable(const ProfileWriteProblem& problem);

}  // namespace zentu::shell
