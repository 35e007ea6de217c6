#pragma once
// The page's streamed road to local media: "zentu://localhost/local-media?token=…&path=…" serves
// one file inside the authorized folders, whole or as a single HTTP byte range, straight from its
// descriptor. This header holds the pure parts (address, range and status rules); the shell does
// the serving.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/media_roots.h"

namespace zentu::shell {

inline constexpr std::string_view kLocalMediaUrlPath = "/local-media";

struct LocalMediaRequest {
  std::string token;
  std::string path;  // the file path, percent-decoded
};

// The token and path of a local-media request address; nullopt when the address is not one or a
// member is missing or empty.
std::optional<LocalMediaRequest> parse_local_media_request(std::string_view uri);

// How to answer a request for a file of `size` bytes given its Range header (absent: nullopt).
// Only one "bytes" range is honoured; a header in another unit, with several ranges or malformed
// is ignored and the whole file is sent, as HTTP allows.
struct ByteRangeAnswer {
  enum class Kind { Whole, Partial, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // bytes to send
};
ByteRangeAnswer answer_byte_range(std::optional<std::string_view> header, std::uint64_t size);

// The HTTP status a refusal of the file read is answered with.
int status_for_media_error(const media::BridgeError& error);

}  // namespace zentu::shell
