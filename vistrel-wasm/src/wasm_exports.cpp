// C entry points of the WebAssembly build. Operations that may yield no value return 1 when
// they produced one and leave it in the result slot read by vt_result().
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>

#include "vistrel/media_time.h"

namespace mt = vistrel::media_time;

namespace {
// Shared by the calls that return 1 on success. A refused call leaves the former number in place,
// so a caller must see a 1 before reading it and must read it before the next such call overwrites
// it.
std::int64_t g_result = 0;
// Owns the characters vt_format_timecode() hands out. The pointer holds until the next call that
// produces a text, so the caller has to copy the string before then.
std::string g_text;

// Turns an empty optional into 0 without touching the slot. A value of zero still returns 1, which
// keeps a result of 0 apart from no result.
int store(std::optional<std::int64_t> value) {
  if (!value) return 0;
  g_result = *value;
  return 1;
}

// Nothing is checked here: a zero denominator reaches the media_time functions as given.
mt::FrameRate rate_of(std::uint32_t numerator, std::uint32_t denominator) {
  return mt::FrameRate{numerator, denominator};
}

// With has_rate at 0 the two numbers are ignored, so the caller may pass anything for them.
std::optional<mt::FrameRate> optional_rate(int has_rate, std::uint32_t numerator, std::uint32_t denominator) {
  if (!has_rate) return std::nullopt;
  return rate_of(numerator, denominator);
}

// The order is part of the interface, since callers pass and receive these positions. A fifth
// entry also needs the limits 3 and 4 in the functions below raised.
constexpr mt::TimeCodeFormat kFormats[] = {mt::TimeCodeFormat::MinutesSeconds, mt::TimeCodeFormat::HoursMinutesSeconds,
                                           mt::TimeCodeFormat::WithCentiseconds, mt::TimeCodeFormat::WithFrames};
}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::int32_t vt_ticks_per_second() { return static_cast<std::int32_t>(mt::kTicksPerSecond); }
EMSCRIPTEN_KEEPALIVE std::int64_t vt_result() { return g_result; }

EMSCRIPTEN_KEEPALIVE int vt_media_time_from_seconds(double seconds) { return store(mt::media_time_from_seconds(seconds)); }
EMSCRIPTEN_KEEPALIVE double vt_media_time_to_seconds(std::int64_t time) { return mt::media_time_to_seconds(time); }

EMSCRIPTEN_KEEPALIVE int vt_media_time_from_frame(std::int64_t frame, std::uint32_t num, std::uint32_t den) {
  return store(mt::media_time_from_frame(frame, rate_of(num, den)));
}
EMSCRIPTEN_KEEPALIVE int vt_media_time_to_frame(std::int64_t time, std::uint32_t num, std::uint32_t den) {
  return store(mt::media_time_to_frame(time, rate_of(num, den)));
}
EMSCRIPTEN_KEEPALIVE int vt_round_to_frame(std::int64_t time, std::uint32_t num, std::uint32_t den) {
  return store(mt::round_to_frame(time, rate_of(num, den)));
}
EMSCRIPTEN_KEEPALIVE int vt_floor_to_frame(std::int64_t time, std::uint32_t num, std::uint32_t den) {
  return store(mt::floor_to_frame(time, rate_of(num, den)));
}
// The return value only says whether there is an answer; the answer itself is in the slot. A time
// off the frame grid returns 1 and leaves 0 there.
EMSCRIPTEN_KEEPALIVE int vt_is_frame_aligned(std::int64_t time, std::uint32_t num, std::uint32_t den) {
  auto aligned = mt::is_frame_aligned(time, rate_of(num, den));
  if (!aligned) return 0;
  g_result = *aligned ? 1 : 0;
  return 1;
}
EMSCRIPTEN_KEEPALIVE int vt_last_frame_time(std::int64_t duration, std::uint32_t num, std::uint32_t den) {
  return store(mt::last_frame_time(duration, rate_of(num, den)));
}
EMSCRIPTEN_KEEPALIVE int vt_snapped_seek_time(std::int64_t time, std::int64_t duration, std::uint32_t num,
                                              std::uint32_t den) {
  return store(mt::snapped_seek_time(time, duration, rate_of(num, den)));
}

// format: index into "MM:SS", "HH:MM:SS", "HH:MM:SS:CS", "HH:MM:SS:FF". Returns null for no value.
EMSCRIPTEN_KEEPALIVE const char* vt_format_timecode(std::int64_t time, int format, int has_rate, std::uint32_t num,
                                                    std::uint32_t den) {
  if (format < 0 || format > 3) return nullptr;
  auto text = mt::format_timecode(time, kFormats[format], optional_rate(has_rate, num, den));
  if (!text) return nullptr;
  // Moved into the static string because the local one dies on return and would leave the pointer
  // dangling.
  g_text = std::move(*text);
  return g_text.c_str();
}

EMSCRIPTEN_KEEPALIVE int vt_parse_timecode(const char* text, int format, int has_rate, std::uint32_t num,
                                           std::uint32_t den) {
  if (text == nullptr || format < 0 || format > 3) return 0;
  return store(mt::parse_timecode(text, kFormats[format], optional_rate(has_rate, num, den)));
}

// Returns the format's index, or -1 for no value.
EMSCRIPTEN_KEEPALIVE int vt_guess_timecode_format(const char* text) {
  if (text == nullptr) return -1;
  auto format = mt::guess_timecode_format(text);
  if (!format) return -1;
  // Searches the table rather than casting the enum, so the index handed out matches kFormats
  // whatever numbers the enumerators have.
  for (int i = 0; i < 4; ++i) {
    if (kFormats[i] == *format) return i;
  }
  return -1;
}

// The arithmetic calls return their value directly and leave the result slot alone, so a stored
// result survives them.
EMSCRIPTEN_KEEPALIVE std::int64_t vt_media_time_add(std::int64_t a, std::int64_t b) { return mt::media_time_add(a, b); }
EMSCRIPTEN_KEEPALIVE std::int64_t vt_media_time_sub(std::int64_t a, std::int64_t b) { return mt::media_time_sub(a, b); }
EMSCRIPTEN_KEEPALIVE std::int64_t vt_media_time_min(std::int64_t a, std::int64_t b) { return mt::media_time_min(a, b); }
EMSCRIPTEN_KEEPALIVE std::int64_t vt_media_time_max(std::int64_t a, std::int64_t b) { return mt::media_time_max(a, b); }
EMSCRIPTEN_KEEPALIVE std::int64_t vt_media_time_clamp(std::int64_t t, std::int64_t lo, std::int64_t hi) {
  return mt::media_time_clamp(t, lo, hi);
}
}
