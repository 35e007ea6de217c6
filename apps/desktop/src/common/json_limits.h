#pragma once
// What one JSON text from an agent may cost to read: its bytes and its values. Readers count the
// values while they parse and stop at the bound, so a text past it costs no more than the bound.
#include <cstddef>

namespace zentu {

// Values (objects, arrays, strings, numbers, booleans and nulls, at any depth) of one text. The
// largest input agents may send, a `project_apply` at its list bounds (10,000 clips in each of
// `timeline.main` and `timeline.audio` and 10,000 captions, every member given, each caption with
// a full style), holds about 615,000 values in about 12 MB.
inline constexpr std::size_t kMaxJsonValues = 1'000'000;
// Texts (HTTP bodies, MCP messages) shorter than this are parsed on the connection's loop; longer
// ones on the blocking pool, so the connections sharing the loop are answered meanwhile.
inline constexpr std::size_t kParseOnLoopBytes = 64 * 1024;

// One MCP message, and one WebSocket frame, at most.
inline constexpr std::size_t kMaxMcpMessageBytes = 16 * 1024 * 1024;
// Levels of arrays and objects an MCP message may nest (the request object is the first); one
// more is refused as a parse error.
inline constexpr std::size_t kMaxMcpMessageNesting = 127;

}  // namespace zentu
