#pragma once
// The shell's own page commands: desktop information, opening an allowed URL in the browser or a
// folder in the file manager, saving a text file, and the local-media commands over the allow-list.
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/app_handle.h"
#include "common/dialogs.h"
#include "common/page_commands.h"
#include "media/media_roots.h"

namespace zentu::commands {

struct ShellCommandOptions {
  // Host names of the maker's web sites that open_external_url admits over https.
  // Empty by default; the app reads them from ZENTU_MAKER_WEB_HOSTS (comma-separated).
  std::vector<std::string> maker_hosts;
  // The program that opens a URL in the default browser, looked up in PATH at each call.
  std::string url_opener = "xdg-open";
};

// Reads the maker host names from ZENTU_MAKER_WEB_HOSTS.
std::vector<std::string> maker_hosts_from_env();

// Registers desktop_info, storage_volume, stored_record_files, open_external_url, open_folder,
// save_text_file, authorize_media_folder, get_authorized_media_roots, revoke_media_roots,
// list_media_folder and read_media_file_base64. desktop_info answers {platform, version} and, when the app has one,
// modelsFolder: the folder the speech models' files go in. storage_volume answers the disk that
// holds the web view's storage (see storage_volume_of), so the page checks a large write's room
// against the disk's free space as well as the browser's quota, and refuses a write to a storage
// that takes no new file. stored_record_files {database, key} answers what a stored IndexedDB
// record holds on disk (see webview_records.h), the page's read-back after it stored a file.
// Blocking work (files, dialogs, the child process, the disk's figures) runs on blocking_pool().
void register_shell_commands(PageCommandRegistry& registry, AppHandlePtr app, std::shared_ptr<Dialogs> dialogs,
                             media::MediaRootsPtr roots, ShellCommandOptions options = {});

// True when url may be opened: http on 127.0.0.1 or localhost with an explicit port, or https on
// one of the maker hosts with a path; never with user information.
bool is_openable_url(std::string_view url, const std::vector<std::string>& maker_hosts);

// Starts program (found in PATH) with url as its one argument, no shell, and waits for it.
// Empty on success; otherwise the rejection text.
// The opener gets a group of its own and at most this long; then that group is killed.
inline constexpr std::chrono::milliseconds kUrlOpenerTimeout{30000};
std::optional<std::string> open_url_with(const std::string& program, const std::string& url);

// Opens an existing folder (an absolute path) with the same opener, as open_url_with does a URL;
// anything else is refused with "该文件夹不存在" and runs nothing.
std::optional<std::string> open_folder_with(const std::string& program, const std::string& folder);

// {path, freeBytes, totalBytes, writable, writeError?} of the file system holding `folder` (statvfs:
// the bytes an unprivileged writer may still take, and the file system's size), and whether the
// folder and the folders the web view makes its databases in take a new file (storage_write_check);
// the rejection text when there is no folder or it cannot be read. Blocks on the disk: call it off
// the GTK thread.
std::expected<nlohmann::json, std::string> storage_volume_of(const std::filesystem::path& folder);

// The folder the save dialog starts in: $HOME/Downloads, else $HOME, else the current directory.
std::filesystem::path default_save_dir();

// The detail text of a failed write; a read-only file system gets a fixed hint.
std::string describe_write_error(const std::error_code& error);

// The extension offered by the save dialog's filter: the file name's own, else "txt".
std::string save_extension_for(std::string_view file_name);

// Writes content to path, replacing it whole (a temporary sibling renamed over it).
media::MediaResult<void> write_text_file(const std::filesystem::path& path, std::string_view content);

}  // namespace zentu::commands
