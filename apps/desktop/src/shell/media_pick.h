#pragma once
// The page's fast road to a file of an authorized folder: the page gets a File object backed by
// the file on disk, so its bytes never pass through the page. The page asks with the command
// "open_local_media_file" {path, pick}, where `pick` names a hidden file input that the shell's
// global script put in the page; the shell opens the file with the read command's checks and
// refusals, clicks that input and answers the web view's file chooser with the open descriptor's
// /proc path. The web view reads the file itself wherever the page uses the File (a copy into the
// page's storage is made by the storage process at disk speed). This header holds the parts that
// need no GTK; the shell does the clicking and the answering.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
// all of them at once, or without a click when there are none. The answer is {files, refused}: the
// description of each file handed over, and {name, reason} for each listed path left out, so the
// page can say which copied file it could not paste and why.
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

// A listed path the editor cannot take: its last component, and why ("missing": it leads to no
// file; "not_media": a folder or a file whose extension names no picture, video or sound type;
// "unreadable": this user may not read it).
struct RefusedClipboardPath {
  std::string name;
  std::string reason;
};

// The clipboard's local paths sorted: the media files in its order and each once (regular files
// whose extension names a picture, video or sound type, readable by this user), and the paths
// refused, in its order. A path naming a file already taken is neither.
struct ClipboardMediaScan {
  std::vector<ClipboardMediaFile> files;
  std::vector<RefusedClipboardPath> refused;
};
ClipboardMediaScan scan_clipboard_paths(const std::vector<std::string>& paths);

// {path, name, mime_type, size}, as the page reads a picked file's description.
nlohmann::json describe(const ClipboardMediaFile& file);

// The clipboard command's answer: {files: [described files], refused: [{name, reason}]}.
nlohmann::json describe(const ClipboardMediaScan& scan);

// The path under which another process of this user opens the file behind this process's `fd`.
std::string descriptor_path(int fd);

// The descriptors of picked files, kept open for the rest of the run. The web view opens the
// descriptor's path again at every read of the File, and the page goes on reading a picked file
// through that path for as long as it runs, even the copy it stored (the web view serves a stored
// file from the File it was stored from until a restart). A closed descriptor's number soon names
// another file, whose bytes the page would then read as the picked one's. One descriptor per file
// (device and inode): a file picked again is handed out under the descriptor it already has. The
// number of kept files is bounded by a share of the descriptor limit (net::fit_kept_files, read at
// each pick, so a limit raised meanwhile counts), leaving the rest to the servers, ffmpeg's pipes
// and the web view; past it the road is refused, and the page reads further files another way.
class PickedFiles {
public:
  // Bounded by the descriptor limit's share for kept files.
  PickedFiles() = default;
  // Bounded by `max_kept` (tests).
  explicit PickedFiles(std::size_t max_kept) : max_kept_(max_kept) {}
  PickedFiles(const PickedFiles&) = delete;
  PickedFiles& operator=(const PickedFiles&) = delete;
  ~PickedFiles();

  // Takes ownership of `fd` and answers the descriptor to hand out: `fd`, or the one kept for the
  // same file (`fd` is then closed). Nullopt, with `fd` closed, when the limit of files is kept or
  // `fd` cannot be examined.
  std::optional<int> keep(int fd);
  std::size_t size() const { return fds_.size(); }

private:
  std::optional<std::size_t> max_kept_;
  std::map<std::pair<dev_t, ino_t>, int> fds_;
};

}  // namespace zentu::shell
