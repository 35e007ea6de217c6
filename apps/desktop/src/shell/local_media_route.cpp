/*
 * Holds the request logic for local media: reading the token and path from a URI, choosing the
 * bytes to send and mapping errors to HTTP statuses. The functions keep no state and open no file;
 * the caller supplies the size and acts on the answers.
 */
#include "shell/local_media_route.h"

#include <charconv>

#include <boost/url/parse.hpp>

namespace zentu::shell {

namespace {

// The whole text must be digits: from_chars takes no plus sign or leading space, leftovers are
// refused, and so is a value beyond 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Both parameters must be present and non-empty. They come out percent-decoded, and a repeated key
// keeps its last non-empty-handed value, that is, the last one written with '='. The token is only
// extracted here, not compared.
std::optional<LocalMediaRequest> parse_local_media_request(std::string_view uri) {
  auto parsed = boost::urls::parse_uri(uri);
  if (!parsed || parsed->scheme() != "zentu" || parsed->encoded_host() != "localhost" ||
      parsed->path() != kLocalMediaUrlPath)
    return std::nullopt;
  LocalMediaRequest request;
  for (auto param : parsed->params()) {
    if (!param.has_value) continue;
    if (param.key == "token") request.token = param.value;
    else if (param.key == "path") request.path = param.value;
  }
  if (request.token.empty() || request.path.empty()) return std::nullopt;
  return request;
}

// A header that is absent, malformed or lists several ranges gets the whole file, as if no range
// were asked. Only a well-formed range that selects no byte is unsatisfiable.
ByteRangeAnswer answer_byte_range(std::optional<std::string_view> header, std::uint64_t size) {
  const ByteRangeAnswer whole{ByteRangeAnswer::Kind::Whole, 0, size};
  if (!header) return whole;
  std::string_view ranges = trim(*header);
  if (!ranges.starts_with("bytes=")) return whole;
  ranges = trim(ranges.substr(6));
  if (ranges.find(',') != std::string_view::npos) return whole;
  const auto dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view first = trim(ranges.substr(0, dash));
  const std::string_view last = trim(ranges.substr(dash + 1));
  const ByteRangeAnswer none{ByteRangeAnswer::Kind::Unsatisfiable, 0, 0};
  if (first.empty()) {  // "-n": the last n bytes
    auto suffix = parse_number(last);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return none;
    // Of 1000 bytes, "-200" gives offset 800 and length 200; "-5000" is cut to the whole file,
    // which also keeps the subtraction from wrapping.
    const std::uint64_t length = std::min(*suffix, size);
    return {ByteRangeAnswer::Kind::Partial, size - length, length};
  }
  auto start = parse_number(first);
  if (!start) return whole;
  // Offset of the last byte, inclusive. An empty file uses 0 to avoid wrapping, and the start
  // check below then refuses every range.
  std::uint64_t end = size == 0 ? 0 : size - 1;
  if (!last.empty()) {
    auto stop = parse_number(last);
    if (!stop || *stop < *start) return whole;
    end = std::min(end, *stop);
  }
  if (*start >= size) return none;
  // Both ends are inclusive, hence the 1: "900-2000" of 1000 bytes ends at 999 and gives length
  // 100.
  return {ByteRangeAnswer::Kind::Partial, *start, end - *start + 1};
}

int status_for_media_error(const media::BridgeError& error) {
  using Kind = media::BridgeError::Kind;
  switch (error.kind()) {
    case Kind::NotFound: return 404;
    case Kind::Unauthorized: return 403;
    case Kind::NotFile:
    case Kind::NotDirectory: return 400;
    default: return 500;
  }
}

}  // namespace zentu::shell
