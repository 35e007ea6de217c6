#include "media/media_files.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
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

// False when item is a symbolic link whose target lies outside every authorized folder
// (or cannot be resolved): such an item is not revealed by a listing.
bool link_target_authorized(const fs::path& item, MediaRoots& roots) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(item, ec))) return true;
  auto target = canonicalize_existing(item.native());
  return target && ensure_authorized(*target, roots).has_value();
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

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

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
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(BridgeError::io(ec.message()));
  const fs::directory_iterator end;
  while (true) {
    if (it == end) break;
    if (entries.size() >= max_entries) {
      truncated = true;
      return {};
    }
    const fs::path item = folder / it->path().filename();
    const std::string name = item.filename().native();

    std::error_code status_ec;
    const fs::file_status status = fs::status(item, status_ec);  // links followed
    if (!status_ec && fs::is_directory(status)) {
      if (!is_skipped_folder(name) && link_target_authorized(item, roots)) {
        if (depth < max_depth) {
          auto inner = collect_media_entries(root, item, depth + 1, max_depth, max_entries, roots, entries, truncated);
          if (!inner) return inner;
        } else {
          truncated = true;
        }
      }
    } else if (!status_ec && fs::is_regular_file(status)) {
      auto ext = file_extension(item);
      if (ext && is_valid_utf8(*ext)) {
        const std::string lower = ascii_lower(*ext);
        const std::string_view type = media_type_for_extension(lower);
        if (!type.empty() && link_target_authorized(item, roots)) {
          std::error_code size_ec;
          const auto size = fs::file_size(item, size_ec);
          if (size_ec) return std::unexpected(BridgeError::io(size_ec.message()));
          entries.push_back(MediaEntry{
              .id = relative_id(root, item),
              .path = path_text(item),
              .name = utf8_lossy(name),
              .extension = lower,
              .type = std::string(type),
              .size = static_cast<std::uint64_t>(size),
          });
        }
      }
    }
    // Anything else (other kinds, broken links, unknown extensions) is ignored.

    it.increment(ec);
    if (ec) {
      if (entries.size() >= max_entries) {
        truncated = true;
        return {};
      }
      return std::unexpected(BridgeError::io(ec.message()));
    }
  }
  return {};
}

MediaResult<MediaFolderListing> list_media_folder_inner_with_options(std::string_view path, MediaRoots& roots,
                                                                     std::size_t max_depth,
                                                                     std::size_t max_entries) {
  auto canonical = canonicalize_existing(path);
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
MediaResult<std::string> encode_bytes(std::FILE* file, std::uint64_t count, std::uint64_t& read) {
  constexpr std::size_t kChunk = 3 * 64 * 1024;
  std::vector<unsigned char> in(kChunk);
  std::vector<unsigned char> out(kChunk / 3 * 4 + 1);
  std::string base64;
  base64.reserve(static_cast<std::size_t>((count + 2) / 3 * 4));
  std::uint64_t left = count;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, left));
    errno = 0;
    const std::size_t got = std::fread(in.data(), 1, want, file);
    if (got > 0) {
      const int written = EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(got));
      base64.append(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(written));
      left -= got;
      read += got;
    }
    if (got < want) {
      if (std::ferror(file)) return std::unexpected(BridgeError::io(std::generic_category().message(errno != 0 ? errno : EIO)));
      break;  // the file shrank while it was read: what was there is returned
    }
  }
  return base64;
}

MediaResult<MediaFilePayload> read_file(std::string_view path, MediaRoots& roots, std::optional<MediaFileRange> range,
                                        std::optional<std::uint64_t> limit) {
  auto canonical = canonicalize_existing(path);
  if (!canonical) return std::unexpected(canonical.error());
  if (auto ok = ensure_authorized(*canonical, roots); !ok) return std::unexpected(ok.error());
  std::error_code ec;
  if (!fs::is_regular_file(*canonical, ec)) return std::unexpected(BridgeError::not_file());
  const auto size_or = fs::file_size(*canonical, ec);
  if (ec) return std::unexpected(BridgeError::io(ec.message()));
  const auto size = static_cast<std::uint64_t>(size_or);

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

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(canonical->c_str(), "rb"));
  if (!file) return std::unexpected(BridgeError::io(std::generic_category().message(errno)));
  if (offset > 0 && ::fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) != 0)
    return std::unexpected(BridgeError::io(std::generic_category().message(errno)));
  std::uint64_t read = 0;
  auto base64 = encode_bytes(file.get(), count, read);
  if (!base64) return std::unexpected(base64.error());

  MediaFilePayload payload;
  payload.path = path_text(*canonical);
  const auto file_name = canonical->filename();
  payload.name = file_name.empty() ? std::string("media") : utf8_lossy(file_name.native());
  payload.mime_type = mime_type_for_path(*canonical);
  payload.size = size;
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

MediaResult<MediaFilePayload> read_media_file_base64_range(std::string_view path, MediaRoots& roots, MediaFileRange range,
                                                           std::optional<std::uint64_t> limit) {
  return read_file(path, roots, range, limit);
}

}  // namespace zentu::media
