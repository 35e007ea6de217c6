#include "media/media_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include <sys/types.h>

#include "common/env.h"
#include "common/text.h"

namespace zentu::media {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 15> kSkippedFolders = {
    ".hg",   ".git",   ".svn",     ".tmp",     "dist",        ".next",       ".nuxt",        "build",
    ".turbo", ".cache", "target", "coverage", "DerivedData", "__pycache__", "node_modules",
};

struct TypeRow {
  std::string_view extension;
  std::string_view type;
};
constexpr std::array<TypeRow, 19> kTypeTable = {{
    {"mp4", "video"}, {"mov", "video"}, {"m4v", "video"}, {"mkv", "video"}, {"webm", "video"},
    {"mp3", "audio"}, {"m4a", "audio"}, {"aac", "audio"}, {"wav", "audio"}, {"ogg", "audio"},
    {"flac", "audio"}, {"png", "image"}, {"jpg", "image"}, {"jpeg", "image"}, {"webp", "image"},
    {"gif", "image"}, {"srt", "subtitle"}, {"ass", "subtitle"}, {"vtt", "subtitle"},
}};

struct MimeRow {
  std::string_view extension;
  std::string_view mime;
};
constexpr std::array<MimeRow, 18> kMimeTable = {{
    {"mp4", "video/mp4"},     {"m4v", "video/mp4"},     {"mov", "video/quicktime"},
    {"webm", "video/webm"},   {"mp3", "audio/mpeg"},    {"m4a", "audio/mp4"},
    {"aac", "audio/mp4"},     {"wav", "audio/wav"},     {"ogg", "audio/ogg"},
    {"flac", "audio/flac"},   {"png", "image/png"},     {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},   {"gif", "image/gif"},     {"webp", "image/webp"},
    {"srt", "application/x-subrip"}, {"ass", "text/plain"}, {"vtt", "text/vtt"},
}};

constexpr std::string_view kOctetStream = "application/octet-stream";

bool is_skipped_folder(const std::string& name) {
  return is_valid_utf8(name) && std::ranges::find(kSkippedFolders, std::string_view(name)) != kSkippedFolders.end();
}

std::string relative_id(const fs::path& root, const fs::path& item) {
  const std::string& r = root.native();
  const std::string& p = item.native();
  std::string rel = p;
  if (p.size() > r.size() && p.compare(0, r.size(), r) == 0) {
    if (!r.empty() && r.back() == '/') {
      rel = p.substr(r.size());
    } else if (p[r.size()] == '/') {
      rel = p.substr(r.size() + 1);
    }
  }
  std::string text = utf8_lossy(rel);
  std::ranges::replace(text, '\\', '/');
  return text;
}

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string sys_message(int err) { return std::generic_category().message(err); }

int open_beneath(int dirfd, const std::string& relative, std::uint64_t flags, std::uint64_t resolve) {
  open_how how{};
  how.flags = flags | O_CLOEXEC;
  how.resolve = resolve;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, dirfd, relative.empty() ? "." : relative.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != EINTR) return static_cast<int>(fd);
  }
}

constexpr std::uint64_t kBeneath = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

// The folder a canonical path lies in (the authorized folder holding it, or a folder of the app's
// own), opened without following any link (a canonical path has none: a link there now means a
// folder was swapped), and the path relative to it.
struct Anchor {
  Fd root;
  std::string relative;
};

// Whether `path` is `root` or lies under it, by whole components (both canonical).
bool inside_root(const fs::path& root, const fs::path& path) {
  const std::string& rs = root.native();
  const std::string& cs = path.native();
  return cs == rs || (cs.size() > rs.size() && cs.compare(0, rs.size(), rs) == 0 && (rs.back() == '/' || cs[rs.size()] == '/'));
}

// The anchor of `canonical` in the folder `root` (both canonical, the path inside the folder).
MediaResult<Anchor> anchor_at(const fs::path& root, const fs::path& canonical) {
  const std::string& rs = root.native();
  Anchor anchor;
  anchor.root.fd = open_beneath(AT_FDCWD, rs, O_PATH | O_DIRECTORY, RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
  if (anchor.root.fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR || errno == EXDEV) return std::unexpected(BridgeError::unauthorized());
    return std::unexpected(BridgeError::io(sys_message(errno)));
  }
  std::string rel = canonical.native().substr(std::min(rs.size(), canonical.native().size()));
  while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
  anchor.relative = std::move(rel);
  return anchor;
}

// The anchor of `canonical` in the innermost authorized folder holding it.
MediaResult<Anchor> open_anchor(const fs::path& canonical, MediaRoots& roots) {
  auto root = roots.with_roots([&](std::vector<fs::path>& list) {
    std::optional<fs::path> best;
    for (const auto& r : list) {
      if (inside_root(r, canonical) && (!best || r.native().size() > best->native().size())) best = r;
    }
    return best;
  });
  if (!root) return std::unexpected(root.error());
  if (!*root) return std::unexpected(BridgeError::unauthorized());
  return anchor_at(**root, canonical);
}

// An open that would leave the authorized folder (a link or a swapped folder pointing out).
bool escaped(int err) { return err == EXDEV || err == ELOOP; }

std::string join_relative(const std::string& dir, std::string_view name) {
  return dir.empty() ? std::string(name) : dir + "/" + std::string(name);
}

// The walk's shared state: the folders already entered (by device and inode, so a link loop is
// entered once), the anchors opened for links into other authorized folders, the bounds and the
// growing result.
struct Walk {
  MediaRoots& roots;
  fs::path listed;  // the canonical listed folder, for ids
  std::size_t max_depth, max_entries;
  std::set<std::pair<dev_t, ino_t>> visited;
  std::vector<std::unique_ptr<Anchor>> anchors;
  std::vector<MediaEntry>& entries;
  bool& truncated;
};

// Where an item is found: beneath the anchor the walk is in, or, for a link into another
// authorized folder, beneath that folder (resolved by name, then opened beneath it).
struct Located {
  Fd handle;
  int anchor_fd = -1;
  std::string relative;
};

std::optional<Located> locate(Walk& w, int anchor_fd, const std::string& rel, const fs::path& path) {
  Located found{Fd(open_beneath(anchor_fd, rel, O_PATH, kBeneath)), anchor_fd, rel};
  if (found.handle.fd >= 0) return found;
  if (!escaped(errno)) return std::nullopt;  // vanished or a broken link: not listed
  auto target = canonicalize_existing(path.native());
  if (!target || !ensure_authorized(*target, w.roots)) return std::nullopt;  // leads outside
  auto anchor = open_anchor(*target, w.roots);
  if (!anchor) return std::nullopt;
  auto owned = std::make_unique<Anchor>(std::move(*anchor));
  Located other{Fd(open_beneath(owned->root.fd, owned->relative, O_PATH, kBeneath)), owned->root.fd, owned->relative};
  if (other.handle.fd < 0) return std::nullopt;
  w.anchors.push_back(std::move(owned));
  return other;
}

MediaResult<void> walk_folder(Walk& w, int anchor_fd, const std::string& rel_dir, const fs::path& folder,
                              std::size_t depth) {
  Fd dir(open_beneath(anchor_fd, rel_dir, O_RDONLY | O_DIRECTORY, kBeneath));
  if (dir.fd < 0) {
    // A subfolder that vanished or now leads outside is skipped; the listed folder itself fails.
    if (depth > 0 && (errno == ENOENT || errno == ENOTDIR || escaped(errno))) return {};
    return std::unexpected(BridgeError::io(sys_message(errno)));
  }
  struct stat dst {};
  if (::fstat(dir.fd, &dst) != 0) return std::unexpected(BridgeError::io(sys_message(errno)));
  if (!w.visited.emplace(dst.st_dev, dst.st_ino).second) return {};  // entered already: a loop

  DIR* stream = ::fdopendir(dir.fd);
  if (!stream) return std::unexpected(BridgeError::io(sys_message(errno)));
  dir.fd = -1;  // owned by the stream now
  std::unique_ptr<DIR, int (*)(DIR*)> closer(stream, ::closedir);
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(stream);
    if (!item) {
      if (errno != 0) return std::unexpected(BridgeError::io(sys_message(errno)));
      return {};
    }
    const std::string_view name_view(item->d_name);
    if (name_view == "." || name_view == "..") continue;
    if (w.entries.size() >= w.max_entries) {
      w.truncated = true;
      return {};
    }
    const std::string name(name_view);
    const std::string rel = join_relative(rel_dir, name);
    const fs::path path = folder / name;

    // Links are followed, but only while they stay inside the authorized folders.
    auto item_at = locate(w, anchor_fd, rel, path);
    if (!item_at) continue;  // vanished, a broken link, or a link leading outside: not listed
    struct stat st {};
    if (::fstat(item_at->handle.fd, &st) != 0) continue;

    if (S_ISDIR(st.st_mode)) {
      if (is_skipped_folder(name)) continue;
      if (depth < w.max_depth) {
        auto inner = walk_folder(w, item_at->anchor_fd, item_at->relative, path, depth + 1);
        if (!inner) return inner;
      } else {
        w.truncated = true;
      }
    } else if (S_ISREG(st.st_mode)) {
      auto ext = file_extension(path);
      if (!ext || !is_valid_utf8(*ext)) continue;
      const std::string lower = ascii_lower(*ext);
      const std::string_view type = media_type_for_extension(lower);
      if (type.empty()) continue;
      w.entries.push_back(MediaEntry{
          .id = relative_id(w.listed, path),
          .path = path_text(path),
          .name = utf8_lossy(name),
          .extension = lower,
          .type = std::string(type),
          .size = static_cast<std::uint64_t>(st.st_size),
      });
    }
    // Anything else (other kinds, unknown extensions) is ignored.
  }
}

}  // namespace

std::uint64_t page_base64_read_limit() {
  // Script engine strings hold at most 2^31 - 1 characters; keep 1 MiB for the rest of the reply.
  constexpr std::uint64_t kMaxChars = static_cast<std::uint64_t>(INT32_MAX) - (1u << 20);
  return kMaxChars / 4 * 3;
}

std::optional<std::string> file_extension(const fs::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string_view media_type_for_extension(std::string_view lower_extension) {
  for (const auto& row : kTypeTable)
    if (row.extension == lower_extension) return row.type;
  return {};
}

std::string mime_type_for_path(const fs::path& path) {
  auto ext = file_extension(path);
  if (!ext || !is_valid_utf8(*ext)) return std::string(kOctetStream);
  const std::string lower = ascii_lower(*ext);
  for (const auto& row : kMimeTable)
    if (row.extension == lower) return std::string(row.mime);
  return std::string(kOctetStream);
}

MediaResult<void> collect_media_entries(const fs::path& root, const fs::path& folder, std::size_t depth,
                                        std::size_t max_depth, std::size_t max_entries, MediaRoots& roots,
                                        std::vector<MediaEntry>& entries, bool& truncated) {
  auto anchor = open_anchor(folder, roots);
  if (!anchor) return std::unexpected(anchor.error());
  Walk walk{roots, root, max_depth, max_entries, {}, {}, entries, truncated};
  return walk_folder(walk, anchor->root.fd, anchor->relative, folder, depth);
}

MediaResult<MediaFolderListing> list_media_folder_inner_with_options(std::string_view path, MediaRoots& roots,
                                                                     std::size_t max_depth,
                                                                     std::size_t max_entries) {
  auto canonical = canonicalize_caller_path(path);
  if (!canonical) return std::unexpected(canonical.error());
  if (auto ok = ensure_authorized(*canonical, roots); !ok) return std::unexpected(ok.error());
  std::error_code ec;
  if (!fs::is_directory(*canonical, ec)) return std::unexpected(BridgeError::not_directory());

  MediaFolderListing listing;
  bool truncated = false;
  auto walked =
      collect_media_entries(*canonical, *canonical, 0, max_depth, max_entries, roots, listing.entries, truncated);
  if (!walked) return std::unexpected(walked.error());
  std::ranges::stable_sort(listing.entries, {}, &MediaEntry::path);
  listing.root = path_text(*canonical);
  listing.scan = MediaFolderScan{max_depth, max_entries, truncated};
  return listing;
}

namespace {

// Encodes `count` bytes from the file's current position while reading: only the base64 text is
// held whole. Chunks are a multiple of 3 bytes so only the last one is padded.
// Reads up to `count` bytes from the descriptor's current position and encodes them while reading:
// only the base64 text is held whole. Chunks are a multiple of 3 bytes so only the last one is padded.
// A file that shrinks while it is read gives what was there; `read` counts the bytes actually read.
MediaResult<std::string> encode_bytes(int fd, std::uint64_t count, std::uint64_t& read) {
  constexpr std::size_t kChunk = 3 * 64 * 1024;
  std::vector<unsigned char> in(kChunk);
  std::vector<unsigned char> out(kChunk / 3 * 4 + 1);
  std::string base64;
  base64.reserve(static_cast<std::size_t>((count + 2) / 3 * 4));
  std::uint64_t left = count;
  std::size_t filled = 0;
  bool at_end = false;
  while (!at_end && (left > 0 || filled > 0)) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk - filled, left));
    ssize_t got = 0;
    if (want > 0) {
      got = ::read(fd, in.data() + filled, want);
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(BridgeError::io(sys_message(errno)));
      }
      if (got == 0) at_end = true;
    }
    filled += static_cast<std::size_t>(got);
    left -= static_cast<std::uint64_t>(got);
    read += static_cast<std::uint64_t>(got);
    if (filled == kChunk || ((at_end || left == 0) && filled > 0)) {
      const int written = EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(filled));
      base64.append(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(written));
      filled = 0;
    }
    if (left == 0) break;
  }
  return base64;
}

// The file at `canonical`, opened beneath its anchor and read from that one descriptor after:
// swapping a folder for a link between the check and the read leads nowhere else.
MediaResult<OpenedMediaFile> open_regular_beneath(const Anchor& anchor, const fs::path& canonical) {
  Fd file(open_beneath(anchor.root.fd, anchor.relative, O_RDONLY | O_NOCTTY | O_NONBLOCK, kBeneath));
  if (file.fd < 0) {
    if (escaped(errno)) return std::unexpected(BridgeError::unauthorized());
    if (errno == ENOENT) return std::unexpected(BridgeError::not_found());
    if (errno == EISDIR) return std::unexpected(BridgeError::not_file());
    return std::unexpected(BridgeError::io(sys_message(errno)));
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return std::unexpected(BridgeError::io(sys_message(errno)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(BridgeError::not_file());
  OpenedMediaFile opened;
  opened.size = static_cast<std::uint64_t>(st.st_size);
  opened.modified_ms = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec / 1000) / 1000.0;
  opened.path = path_text(canonical);
  const auto file_name = canonical.filename();
  opened.name = file_name.empty() ? std::string("media") : utf8_lossy(file_name.native());
  opened.mime_type = mime_type_for_path(canonical);
  opened.fd = std::exchange(file.fd, -1);
  return opened;
}

MediaResult<OpenedMediaFile> open_checked(std::string_view path, MediaRoots& roots) {
  auto canonical = canonicalize_caller_path(path);
  if (!canonical) return std::unexpected(canonical.error());
  if (auto ok = ensure_authorized(*canonical, roots); !ok) return std::unexpected(ok.error());
  auto anchor = open_anchor(*canonical, roots);
  if (!anchor) return std::unexpected(anchor.error());
  return open_regular_beneath(*anchor, *canonical);
}

MediaResult<MediaFilePayload> read_file(std::string_view path, MediaRoots& roots, std::optional<MediaFileRange> range,
                                        std::optional<std::uint64_t> limit) {
  auto opened = open_checked(path, roots);
  if (!opened) return std::unexpected(opened.error());
  Fd file(opened->fd);
  const std::uint64_t size = opened->size;

  std::uint64_t offset = 0;
  std::uint64_t count = size;
  if (range) {
    if (range->offset > size)
      return std::unexpected(BridgeError::io("offset " + std::to_string(range->offset) + " is past the end of the file (" +
                                             std::to_string(size) + " bytes)"));
    offset = range->offset;
    count = std::min(size - offset, range->length.value_or(size - offset));
  }
  if (limit && count > *limit) return std::unexpected(BridgeError::too_large(count, *limit));
  if (offset > 0 && ::lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    return std::unexpected(BridgeError::io(sys_message(errno)));
  // The limit holds for the bytes actually read: at most `count` are read, whatever the file does.
  std::uint64_t read = 0;
  auto base64 = encode_bytes(file.fd, count, read);
  if (!base64) return std::unexpected(base64.error());

  MediaFilePayload payload;
  payload.path = std::move(opened->path);
  payload.name = std::move(opened->name);
  payload.mime_type = std::move(opened->mime_type);
  payload.size = size;
  payload.modified_ms = opened->modified_ms;
  if (range) {
    payload.offset = offset;
    payload.length = read;
  }
  payload.base64 = std::move(*base64);
  return payload;
}

}  // namespace

MediaResult<MediaFilePayload> read_media_file_base64_inner_with_limit(std::string_view path, MediaRoots& roots,
                                                                      std::optional<std::uint64_t> limit) {
  return read_file(path, roots, std::nullopt, limit);
}

MediaResult<OpenedMediaFile> open_media_file(std::string_view path, MediaRoots& roots) {
  return open_checked(path, roots);
}

MediaResult<OpenedMediaFile> open_file_inside(const fs::path& folder, const fs::path& relative) {
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return std::unexpected(BridgeError::not_found());
  auto canonical = canonicalize_existing((root / relative).native());
  if (!canonical) return std::unexpected(canonical.error());
  if (!inside_root(root, *canonical)) return std::unexpected(BridgeError::unauthorized());
  auto anchor = anchor_at(root, *canonical);
  if (!anchor) return std::unexpected(anchor.error());
  return open_regular_beneath(*anchor, *canonical);
}

MediaResult<MediaFilePayload> read_media_file_base64_range(std::string_view path, MediaRoots& roots, MediaFileRange range,
                                                           std::optional<std::uint64_t> limit) {
  return read_file(path, roots, range, limit);
}

}  // namespace zentu::media
