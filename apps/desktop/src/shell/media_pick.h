#pragma once
// The page's fast road to a file of an authorized folder: the page gets a File object backed by
// the file on disk, so its bytes never pass through the page. The page asks with the command
// "open_local_media_file" {path, pick}, where `pick` names a hidden file input that the shell's
// global script put in the page; the shell opens the file with the read command's checks and
// refusals, clicks that input and answers the web view's file chooser with the open descriptor's
// /proc path. The web view reads the file itself wherever the page uses the File (a copy into the
// page's storage is made by the storage process at disk speed). This header holds the parts that
// need no GTK; the shell does the clicking and the answering.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zentu::shell {

inline constexpr std::string_view kMediaPickCommand = "open_local_media_file";

struct MediaPickRequest {
  std::string path;  // the file asked for
  std::string pick;  // the page's input to answer, [A-Za-z0-9_-]{1,64}
};

// The command's arguments; an error text for a missing or malformed member.
std::expected<MediaPickRequest, std::string> parse_media_pick_args(const nlohmann::json& args);

// Files the user copied in a file manager reach the page by the same road: the page asks with
// "open_clipboard_media_files" {pick}; the shell reads the system clipboard's file list itself (the
// page names no path), keeps the media files among them and answers the input (a multiple one) with
// all of them at once, or answers [] without a click when there are none.
inline constexpr std::string_view kClipboardPickCommand = "open_clipboard_media_files";

// The clipboard command's arguments: the name of the page's input.
std::expected<std::string, std::string> parse_clipboard_pick_args(const nlohmann::json& args);

// One file of the clipboard's file list that the editor can import.
struct ClipboardMediaFile {
  std::string path;  // canonical
  std::string name;  // its last component
  std::string mime_type;
  std::uint64_t size = 0;
};

// The media files among the clipboard's local paths, in its order and each once: regular files
// whose extension names a picture, video or sound type. Folders, other files and paths that no
// longer lead to a file are left out.
std::vector<ClipboardMediaFile> clipboard_media_files(const std::vector<std::string>& paths);

// {path, name, mime_type, size}, as the page reads a picked file's description.
nlohmann::json describe(const ClipboardMediaFile& file);

// The path under which another process of this user opens the file behind this process's `fd`.
std::string descriptor_path(int fd);

// The descriptors of picked files, kept open while the page may still read them (the web view
// opens the path again at each read). Only the last kKept stay open: imports run one after the
// other and the page stores each file before it asks for the next.
class PickedFiles {
public:
  static constexpr std::size_t kKept = 8;
  PickedFiles() = default;
  PickedFiles(const PickedFiles&) = delete;
  PickedFiles& operator=(const PickedFiles&) = delete;
  ~PickedFiles();

  // Takes ownership of `fd`, closing the oldest kept one beyond kKept.
  void keep(int fd);
  std::size_t size() const { return fds_.size(); }

private:
  std::deque<int> fds_;
};

}  // namespace zentu::shell
