#pragma once
// Listing the media files under an authorized folder and reading one file, whole or a byte range of
// it, as base64.
// Both run on the caller's thread without holding the allow-list lock; callers that must keep a
// thread free (the page commands) run them on blocking_pool().
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/media_roots.h"

namespace zentu::media {

struct MediaEntry {
  std::string id;         // path relative to the listed folder, "/" separators
  std::string path;       // listed folder joined with the walked components
  std::string name;       // last component
  std::string extension;  // lower case, one of the type table's
  std::string type;       // "video", "audio", "image" or "subtitle"
  std::uint64_t size = 0;
  bool operator==(const MediaEntry&) const = default;
};

struct MediaFolderScan {
  std::size_t max_depth = 0;
  std::size_t max_entries = 0;
  bool truncated = false;
  bool operator==(const MediaFolderScan&) const = default;
};

struct MediaFolderListing {
  std::string root;
  std::vector<MediaEntry> entries;  // sorted by path bytes
  MediaFolderScan scan;
};

struct MediaFilePayload {
  std::string path;
  std::string name;
  std::string mime_type;
  std::uint64_t size = 0;  // the whole file's size, also for a range read
  // When the file was last modified (milliseconds since the epoch, to the microsecond), read with
  // its size as it was opened: with the size it tells the page whether a path still holds the file
  // it imported. The page's command answers it; agents' reads (to_json) leave it out.
  double modified_ms = 0;
  std::string base64;
  // Set for a range read only: where the bytes start and how many were read.
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> length;
};

// A byte range of a file; without a length it runs to the end of the file.
struct MediaFileRange {
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> length;
};

// Bounds the page commands use.
inline constexpr std::size_t kPageListMaxDepth = 6;
inline constexpr std::size_t kPageListMaxEntries = 2000;

// The largest file whose base64 text (with room for the rest of the reply) still fits in one
// string of the web view's script engine (at most 2^31 - 1 characters).
std::uint64_t page_base64_read_limit();

MediaResult<MediaFolderListing> list_media_folder_inner_with_options(std::string_view path, MediaRoots& roots,
                                                                     std::size_t max_depth,
                                                                     std::size_t max_entries);

// One level of the walk; recursive. `root` is the listed (canonical) folder.
MediaResult<void> collect_media_entries(const std::filesystem::path& root, const std::filesystem::path& folder,
                                        std::size_t depth, std::size_t max_depth, std::size_t max_entries,
                                        MediaRoots& roots, std::vector<MediaEntry>& entries, bool& truncated);

// Reads a file inside an authorized folder; limit absent means no limit, a file exactly at the
// limit is read.
MediaResult<MediaFilePayload> read_media_file_base64_inner_with_limit(std::string_view path, MediaRoots& roots,
                                                                      std::optional<std::uint64_t> limit);

// Reads a byte range of a file inside an authorized folder. A range that starts past the end is
// refused; one that runs past the end is cut at the end. `limit` bounds the bytes read, not the file.
MediaResult<MediaFilePayload> read_media_file_base64_range(std::string_view path, MediaRoots& roots, MediaFileRange range,
                                                           std::optional<std::uint64_t> limit);

// A file inside an authorized folder, opened for reading with the same checks and refusals as the
// base64 read: canonicalized, authorized, opened beneath its folder without leaving it, a regular
// file. The caller owns `fd` (close-on-exec) and reads from it as it likes.
struct OpenedMediaFile {
  int fd = -1;
  std::uint64_t size = 0;  // metadata length at open
  double modified_ms = 0;  // modification time at open, milliseconds since the epoch (to the microsecond)
  std::string path;        // canonical path as text
  std::string name;        // last component, "media" when there is none
  std::string mime_type;
};
MediaResult<OpenedMediaFile> open_media_file(std::string_view path, MediaRoots& roots);

// A regular file inside a folder of the app's own (not an authorized one), opened as open_media_file
// opens its files: `relative` (to `folder`) resolved to its real path, which must lie inside the
// folder's real path (else Unauthorized), then opened beneath the folder by the kernel in one walk
// that may not leave it, so a folder swapped for a link meanwhile leads nowhere else.
MediaResult<OpenedMediaFile> open_file_inside(const std::filesystem::path& folder, const std::filesystem::path& relative);

// MIME type by extension; "application/octet-stream" when unknown.
std::string mime_type_for_path(const std::filesystem::path& path);

// "video", "audio", "image", "subtitle" for a lower-case extension of the type table, else empty.
std::string_view media_type_for_extension(std::string_view lower_extension);

// The part of the last component after its last "."; none for names without one or whose only
// "." is the first character ("foo." has the empty extension).
std::optional<std::string> file_extension(const std::filesystem::path& path);

template <typename BasicJson>
void to_json(BasicJson& j, const MediaEntry& e) {
  j = BasicJson::object();
  j["id"] = e.id;
  j["path"] = e.path;
  j["name"] = e.name;
  j["extension"] = e.extension;
  j["type"] = e.type;
  j["size"] = e.size;
}

template <typename BasicJson>
void to_json(BasicJson& j, const MediaFolderScan& s) {
  j = BasicJson::object();
  j["maxDepth"] = s.max_depth;
  j["maxEntries"] = s.max_entries;
  j["truncated"] = s.truncated;
}

template <typename BasicJson>
void to_json(BasicJson& j, const MediaFolderListing& l) {
  j = BasicJson::object();
  j["root"] = l.root;
  j["entries"] = l.entries;
  j["scan"] = l.scan;
}

template <typename BasicJson>
void to_json(BasicJson& j, const MediaFilePayload& p) {
  j = BasicJson::object();
  j["path"] = p.path;
  j["name"] = p.name;
  j["mime_type"] = p.mime_type;
  j["size"] = p.size;
  j["base64"] = p.base64;
  if (p.offset) j["offset"] = *p.offset;
  if (p.length) j["length"] = *p.length;
}

}  // namespace zentu::media
