/*
 * Stores brotli-compressed files by path and answers URL paths with decompressed copies. The
 * constructor's sort is what allows the binary search in find, and get adds decompression to that
 * lookup. serve cleans the URL path, tries its candidates in order through get and labels the hit
 * with a content type. A corrupt entry counts as a miss there, so the next candidate is tried.
 */
#include "context/embedded_assets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <utility>

#include <brotli/decode.h>

#include "common/text.h"

namespace zentu::context {

namespace {

// Merges only runs of slashes: "//api///x" becomes "/api/x", and dot segments stay as they are.
std::string collapse_slashes(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes a URL path; a malformed escape leaves the text as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the percent sign: "%41" has 0 + 2 < 3 and becomes "A", while a
    // trailing "%4" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips both digits. The output is not decoded again, so "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 64 * 1024> chunk{};
  std::size_t available_in = data.size();
  const std::uint8_t* next_in = data.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Each round reuses the 64 KiB chunk and appends just what the decoder wrote, so the output size
  // need not be known beforehand. A call for more input also ends the loop: all of it was given at
  // the start, so the stream is truncated.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk.data(), next_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Input left over after a complete stream counts as a failure too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

EmbeddedAssets::EmbeddedAssets(std::span<const EmbeddedFile> files) : files_(files.begin(), files.end()) {
  std::sort(files_.begin(), files_.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
}

const EmbeddedFile* EmbeddedAssets::find(std::string_view path) const {
  auto it = std::lower_bound(files_.begin(), files_.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  // lower_bound gives the first path not below the wanted one, which may be a different, later
  // entry, so equality is checked as well.
  if (it == files_.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view path) const {
  const EmbeddedFile* file = find(path);
  if (file == nullptr) return std::nullopt;
  return brotli_decompress(file->compressed);
}

std::vector<std::string_view> EmbeddedAssets::paths() const {
  std::vector<std::string_view> out;
  out.reserve(files_.size());
  for (const auto& f : files_) out.push_back(f.path);
  return out;
}

std::optional<ServedFile> EmbeddedAssets::serve(std::string_view url_path) const {
  // The query or fragment is cut before decoding, so an escaped "%3F" becomes a question mark
  // within the path instead of starting a query.
  auto cut = url_path.find_first_of("?#");
  std::string path = percent_decode(url_path.substr(0, cut));
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  // Paths under /api/ name server routes, not pages: a miss there is not answered with the page.
  const std::string collapsed = collapse_slashes(path);
  // Tested on the collapsed form, so "//api/x" counts as a route too, while "/apis" does not.
  const bool route = collapsed == "/api" || collapsed.starts_with("/api/");
  const std::array<std::string, 4> candidates = {
      path,
      path + ".html",
      collapse_slashes(path + "/index.html"),
      std::string("/index.html"),
  };
  // For "/projects/" the tries are "/projects/", "/projects/.html", "/projects/index.html" and
  // "/index.html"; a route gets only the first three.
  for (const auto& candidate : std::span(candidates).first(route ? 3 : 4)) {
    if (auto bytes = get(candidate)) {
      return ServedFile{candidate, std::move(*bytes), content_type_for(candidate)};
    }
  }
  return std::nullopt;
}

std::string content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},          {"htm", "text/html"},
      {"js", "text/javascript"},      {"mjs", "text/javascript"},
      {"css", "text/css"},            {"json", "application/json"},
      {"map", "application/json"},    {"txt", "text/plain"},
      {"xml", "application/xml"},     {"wasm", "application/wasm"},
      {"svg", "image/svg+xml"},       {"png", "image/png"},
      {"jpg", "image/jpeg"},          {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},           {"webp", "image/webp"},
      {"avif", "image/avif"},         {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},        {"woff", "font/woff"},
      {"ttf", "font/ttf"},            {"otf", "font/otf"},
      {"mp3", "audio/mpeg"},          {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},           {"m4a", "audio/mp4"},
      {"mp4", "video/mp4"},           {"webm", "video/webm"},
      {"webmanifest", "application/manifest+json"},
  };
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  // A name such as ".env" has its dot at 0 and counts as having no extension. Looking only at the
  // last segment keeps the dot of "/v1.2/file" out of it.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  ext = ascii_lower(ext);
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace zentu::context
