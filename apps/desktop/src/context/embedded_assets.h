#pragma once
// The store of the editor's files, compiled into the executable brotli-compressed.
// Lookup is a binary search over a table sorted by path; each get decompresses its own copy.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zentu::context {

struct EmbeddedFile {
  std::string_view path;                      // absolute URL path, "/projects/index.html"
  std::span<const std::uint8_t> compressed;   // brotli stream
};

struct ServedFile {
  std::string path;                 // the entry that answered
  std::vector<std::uint8_t> bytes;  // decompressed
  std::string content_type;
};

class EmbeddedAssets {
public:
  EmbeddedAssets() = default;
  // The files need not be sorted; the views must outlive the store (the generated table is static).
  explicit EmbeddedAssets(std::span<const EmbeddedFile> files);

  // The decompressed bytes of the entry at exactly this path; nullopt when absent or corrupt.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;

  // All paths, in path order.
  std::vector<std::string_view> paths() const;
  std::size_t size() const { return files_.size(); }

  // Answers a request for a URL path (a query or fragment is ignored): the path itself, then
  // path + ".html", then path + "/index.html", then "/index.html" (but not for a path under
  // "/api/", which names a server route). nullopt when none is there.
  std::optional<ServedFile> serve(std::string_view url_path) const;

private:
  const EmbeddedFile* find(std::string_view path) const;
  std::vector<EmbeddedFile> files_;
};

// The content type of a served file, from its extension.
std::string content_type_for(std::string_view path);

// Decompresses a brotli stream; nullopt when the stream is invalid or truncated.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data);

}  // namespace zentu::context
