/*
 * Turns path text given by callers into canonical paths, keeps the allow-list of folders and
 * decides whether a path lies under one of them. A folder passes through canonicalize_caller_path
 * and a directory check before it enters the list, so the stored roots and the paths tested by
 * ensure_authorized have the same link-free form and can be compared component by component. The
 * list is reached through MediaRoots::with_roots, so each operation here holds the lock for its
 * whole read or change. Failures come back as BridgeError values, whose text is built only when
 * message() is called.
 */
#include "media/media_roots.h"

#include <sys/stat.h>

#include <algorithm>

namespace zentu::media {

BridgeError BridgeError::too_large(std::uint64_t size, std::uint64_t limit) {
  BridgeError e(Kind::TooLarge);
  e.size_ = size;
  e.limit_ = limit;
  return e;
}

// Keeps the caller's raw bytes; message() makes them valid UTF-8 when it builds the text.
BridgeError BridgeError::not_absolute(std::string path) {
  BridgeError e(Kind::NotAbsolute);
  e.detail_ = std::move(path);
  return e;
}

BridgeError BridgeError::io(std::string detail) {
  BridgeError e(Kind::Io);
  e.detail_ = std::move(detail);
  return e;
}

std::string BridgeError::message() const {
  switch (kind_) {
    case Kind::NotFound: return "Path does not exist.";
    case Kind::Unauthorized: return "Path is outside the authorized media folders.";
    case Kind::NotDirectory: return "Path is not a directory.";
    case Kind::NotFile: return "Path is not a file.";
    case Kind::TooLarge:
      return "File is too large for base64 read (" + std::to_string(size_) + " bytes > " + std::to_string(limit_) +
             " bytes). Use tauriPath import for large videos.";
    case Kind::Io: return "Could not access file: " + detail_;
    case Kind::Cancelled: return "Save was cancelled.";
    case Kind::NotAbsolute: return "Path must be absolute: " + utf8_lossy(detail_);
  }
  return "Could not access file: " + detail_;
}

std::string utf8_lossy(std::string_view s) {
  // Decodes UTF-8, replacing each maximal invalid subpart with U+FFFD (as the WHATWG decoder does).
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t need = 0;
    // Bounds for the second byte only; later bytes use 80..BF. The narrowed cases reject overlong
    // forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // 80..C1 and F5..FF can never start a sequence, so each such byte gets its own replacement.
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      unsigned char b = j < n ? p[j] : 0;
      unsigned char bl = k == 0 ? lo : 0x80, bh = k == 0 ? hi : 0xBF;
      if (j >= n || b < bl || b > bh) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.append(s.substr(i, need + 1));
    } else {
      out += kReplacement;
    }
    // On failure j is at the offending byte, which is not consumed but decoded afresh. E2 82 41
    // thus gives one U+FFFD and then "A"; a lone E2 82 at the end gives one U+FFFD.
    i = j;
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

MediaResult<std::filesystem::path> canonicalize_existing(std::string_view text) {
  // A path with a NUL byte cannot name a file; it must not be cut short at the NUL.
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::unexpected(BridgeError::not_found());
  std::string owned(text);
  struct stat st {};
  if (::stat(owned.c_str(), &st) != 0) return std::unexpected(BridgeError::not_found());
  std::error_code ec;
  auto canonical = std::filesystem::canonical(std::filesystem::path(owned), ec);
  if (ec) return std::unexpected(BridgeError::io(ec.message()));
  return canonical;
}

namespace {

// Whole-component prefix test on canonical paths.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
  // Comparing components rather than characters keeps /media/ab out of root /media/a, while
  // /media/a itself and /media/a/x.mp4 pass.
  auto r = root.begin(), re = root.end();
  auto p = path.begin(), pe = path.end();
  for (; r != re; ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root adds an empty component
    if (p == pe || *p != *r) return false;
  }
  return true;
}

}  // namespace

// Two failures stay apart: a poisoned lock returns its Io error, while no matching root, including
// an empty list, returns Unauthorized.
MediaResult<void> ensure_authorized(const std::filesystem::path& canonical, MediaRoots& roots) {
  auto granted = roots.with_roots([&](std::vector<std::filesystem::path>& list) {
    return std::ranges::any_of(list, [&](const auto& root) { return lies_inside(canonical, root); });
  });
  if (!granted) return std::unexpected(granted.error());
  if (!*granted) return std::unexpected(BridgeError::unauthorized());
  return {};
}

MediaResult<std::filesystem::path> canonicalize_caller_path(std::string_view path) {
  // Empty text and text with a NUL skip this refusal, so canonicalize_existing reports them as
  // NotFound instead of NotAbsolute.
  if (!path.empty() && path.find('\0') == std::string_view::npos && !std::filesystem::path(std::string(path)).is_absolute())
    return std::unexpected(BridgeError::not_absolute(std::string(path)));
  return canonicalize_existing(path);
}

MediaResult<AuthorizedRoot> authorize_media_folder_inner(std::string_view path, MediaRoots& roots) {
  auto canonical = canonicalize_caller_path(path);
  if (!canonical) return std::unexpected(canonical.error());
  std::error_code ec;
  // With the error code overload a failed query returns false instead of throwing, so it also ends
  // as NotDirectory.
  if (!std::filesystem::is_directory(*canonical, ec)) return std::unexpected(BridgeError::not_directory());
  return roots.with_roots([&](std::vector<std::filesystem::path>& list) {
    // Search and insertion share one lock hold, so two threads authorizing the same folder cannot
    // both add it. Comparing canonical paths also makes a link and its target one entry.
    if (std::ranges::find(list, *canonical) == list.end()) list.push_back(*canonical);
    return AuthorizedRoot{path_text(*canonical)};
  });
}

MediaResult<std::vector<AuthorizedRoot>> get_authorized_media_roots_inner(MediaRoots& roots) {
  // Builds separate strings under the lock, so the result stays valid when the list changes later.
  return roots.with_roots([](std::vector<std::filesystem::path>& list) {
    std::vector<AuthorizedRoot> out;
    out.reserve(list.size());
    for (const auto& root : list) out.push_back(AuthorizedRoot{path_text(root)});
    return out;
  });
}

MediaResult<void> revoke_media_roots_inner(MediaRoots& roots) {
  return roots.with_roots([](std::vector<std::filesystem::path>& list) { list.clear(); });
}

}  // namespace zentu::media
