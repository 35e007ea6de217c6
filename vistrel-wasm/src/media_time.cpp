/*
 * Converts between integer media ticks, seconds, frame numbers and timecode text. The frame
 * functions first ask ticks_per_frame for the length of a frame, which exists only when it is a
 * whole number of ticks, so the arithmetic after it is exact. Conversions that cannot give a valid
 * result return an empty optional, whereas media_time_add and media_time_sub stop at the 64-bit
 * limits. Timecode text is trimmed, split at colons into unsigned fields and then checked against
 * the ranges of its format. No state is kept between calls.
 */
#include "vistrel/media_time.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace vistrel::media_time {
namespace {

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

// Floor division and the matching non-negative remainder (f > 0).
struct FloorDiv {
  std::int64_t quotient;
  std::int64_t remainder;
};

// C++ division truncates toward zero, so a negative remainder is moved up by one divisor: -7 / 5
// gives -1 and -2, corrected to -2 and 3. The decrement cannot overflow, because with f = 1 the
// remainder is 0.
FloorDiv floor_div(std::int64_t t, std::int64_t f) {
  std::int64_t q = t / f;
  std::int64_t r = t % f;
  if (r < 0) {
    q -= 1;
    r += f;
  }
  return {q, r};
}

std::optional<std::int64_t> checked_mul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
  return out;
}

std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
  return out;
}

// Frame count with ties rounded toward positive infinity.
std::int64_t rounded_frames(std::int64_t t, std::int64_t f) {
  // With f = 10, t = 5 gives quotient 0 and remainder 5, hence 1, while t = -5 gives -1 and 5,
  // hence 0. Both ties go up.
  auto [q, r] = floor_div(t, f);
  // 2r >= f without overflow: r < f <= max/2 is not guaranteed, so compare r >= f - r.
  return r >= f - r ? q + 1 : q;
}

// Unicode White_Space code points.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 code point at `pos`; returns its length, 0 on malformed input.
std::size_t decode_at(std::string_view s, std::size_t pos, char32_t& out) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  // The leading bits of the first byte give the length: 0xE2 is 1110 0010, so 3 bytes. A
  // continuation byte in first place gives 0.
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || pos + len > s.size()) return 0;
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  // Each further byte adds six bits: E2 80 83 goes 0x2, 0x80, 0x2003, which is a space in the list
  // above.
  for (std::size_t i = 1; i < len; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(pos + i) & 0x3F);
  }
  out = c;
  return len;
}

// Returns a view into the caller's text, without a copy. Malformed bytes end the trimming and stay
// in, so parse_u32 then refuses them.
std::string_view trim_unicode(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    char32_t c = 0;
    std::size_t len = decode_at(s, begin, c);
    if (len == 0 || !is_unicode_space(c)) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the previous code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t c = 0;
    std::size_t len = decode_at(s, start, c);
    // The length must reach exactly to end. For a space followed by a stray 0x80, the step back
    // lands on the space, whose length of 1 falls short, so trimming stops.
    if (len == 0 || start + len != end || !is_unicode_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// An unsigned 32-bit decimal: digits only, one optional leading '+', not empty, no overflow.
std::optional<std::uint32_t> parse_u32(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char ch : part) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(ch - '0');
    // Checked after every digit, so value stays below 2^32 before the next multiplication and even
    // a very long run of digits cannot wrap the 64-bit sum.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// One bad field fails the whole text. Only the outer ends are trimmed, so "1 :30" is refused, as
// are empty text and a trailing colon, which both leave an empty field.
std::optional<std::vector<std::uint32_t>> parse_parts(std::string_view text) {
  std::vector<std::uint32_t> parts;
  std::string_view rest = trim_unicode(text);
  while (true) {
    std::size_t colon = rest.find(':');
    auto value = parse_u32(rest.substr(0, colon));
    if (!value) return std::nullopt;
    parts.push_back(*value);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return parts;
}

// Pads to two digits but never cuts: 5 becomes "05" and 123 stays "123". The colon depends on out
// being non-empty, so the first field gets none.
void append_field(std::string& out, std::int64_t value) {
  if (!out.empty()) out.push_back(':');
  if (value < 10) out.push_back('0');
  out += std::to_string(value);
}

}  // namespace

std::string_view format_name(TimeCodeFormat format) {
  switch (format) {
    case TimeCodeFormat::MinutesSeconds: return "MM:SS";
    case TimeCodeFormat::HoursMinutesSeconds: return "HH:MM:SS";
    case TimeCodeFormat::WithCentiseconds: return "HH:MM:SS:CS";
    case TimeCodeFormat::WithFrames: return "HH:MM:SS:FF";
  }
  return "HH:MM:SS:CS";
}

// Matches the exact spelling from format_name. A new format must be added to this list as well, or
// its name will not be found.
std::optional<TimeCodeFormat> format_from_name(std::string_view name) {
  for (auto f : {TimeCodeFormat::MinutesSeconds, TimeCodeFormat::HoursMinutesSeconds,
                 TimeCodeFormat::WithCentiseconds, TimeCodeFormat::WithFrames}) {
    if (format_name(f) == name) return f;
  }
  return std::nullopt;
}

// At 1200 ticks per centisecond a second has 120000, so 30000/1001 gives 120000 * 1001 / 30000 =
// 4004 ticks. A rate of 7/1 leaves a remainder and is refused rather than rounded, which would let
// frame times drift.
std::optional<std::int64_t> ticks_per_frame(FrameRate rate) {
  if (rate.numerator == 0 || rate.denominator == 0) return std::nullopt;
  const std::uint64_t scaled = static_cast<std::uint64_t>(kTicksPerSecond) * rate.denominator;
  if (scaled % rate.numerator != 0) return std::nullopt;
  const std::uint64_t f = scaled / rate.numerator;
  if (f < 1) return std::nullopt;
  return static_cast<std::int64_t>(f);
}

std::optional<std::int64_t> media_time_from_seconds(double seconds) {
  if (!std::isfinite(seconds)) return std::nullopt;
  // std::round takes ties away from zero, so -0.5 ticks becomes -1, unlike the frame rounding
  // above, where ties go up.
  const double v = std::round(seconds * static_cast<double>(kTicksPerSecond));
  // [-2^63, 2^63): both bounds are exact doubles.
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// A double holds integers exactly only up to 2^53, so larger tick counts lose precision here.
double media_time_to_seconds(std::int64_t time) {
  return static_cast<double>(time) / static_cast<double>(kTicksPerSecond);
}

std::optional<std::int64_t> media_time_from_frame(std::int64_t frame, FrameRate rate) {
  auto f = ticks_per_frame(rate);
  if (!f) return std::nullopt;
  return checked_mul(frame, *f);
}

std::optional<std::int64_t> media_time_to_frame(std::int64_t time, FrameRate rate) {
  auto f = ticks_per_frame(rate);
  if (!f) return std::nullopt;
  return rounded_frames(time, *f);
}

std::optional<std::int64_t> round_to_frame(std::int64_t time, FrameRate rate) {
  auto f = ticks_per_frame(rate);
  if (!f) return std::nullopt;
  // Rounding up close to the 64-bit maximum can pass it, so the product is checked. floor_to_frame
  // has the same risk at the minimum.
  return checked_mul(rounded_frames(time, *f), *f);
}

std::optional<std::int64_t> floor_to_frame(std::int64_t time, FrameRate rate) {
  auto f = ticks_per_frame(rate);
  if (!f) return std::nullopt;
  return checked_mul(floor_div(time, *f).quotient, *f);
}

std::optional<bool> is_frame_aligned(std::int64_t time, FrameRate rate) {
  auto f = ticks_per_frame(rate);
  if (!f) return std::nullopt;
  return time % *f == 0;
}

// The start of the last frame that begins before duration. Taking off one tick first makes the end
// exclusive: with 4000-tick frames, 8000 gives 7999 - 3999 = 4000, while 8001 gives 8000.
std::optional<std::int64_t> last_frame_time(std::int64_t duration, FrameRate rate) {
  auto f = ticks_per_frame(rate);
  if (!f) return std::nullopt;
  if (duration <= 0) return 0;
  const std::int64_t d = duration - 1;
  return d - d % *f;
}

// Rounds first and limits afterwards, so the result can be a duration that is not on a frame: with
// 4000-tick frames and a duration of 9000, time 10000 rounds to 12000 and returns 9000.
std::optional<std::int64_t> snapped_seek_time(std::int64_t time, std::int64_t duration, FrameRate rate) {
  auto r = round_to_frame(time, rate);
  if (!r) return std::nullopt;
  if (*r < 0) return 0;
  return *r < duration ? *r : duration;
}

std::optional<std::string> format_timecode(std::int64_t time, TimeCodeFormat format,
                                           std::optional<FrameRate> rate) {
  std::optional<std::int64_t> f;
  // Only this format needs a rate. The others ignore it, even an unusable one.
  if (format == TimeCodeFormat::WithFrames) {
    if (rate) f = ticks_per_frame(*rate);
    if (!f) return std::nullopt;
  }
  // Negative times are shown as zero, which also keeps the divisions and remainders below
  // non-negative.
  const std::int64_t t = time < 0 ? 0 : time;
  constexpr std::int64_t kHour = 3600 * kTicksPerSecond;
  constexpr std::int64_t kMinute = 60 * kTicksPerSecond;
  const std::int64_t hours = t / kHour;
  const std::int64_t minutes = (t % kHour) / kMinute;
  const std::int64_t seconds = (t / kTicksPerSecond) % 60;
  const std::int64_t within = t % kTicksPerSecond;
  std::string out;
  switch (format) {
    case TimeCodeFormat::MinutesSeconds:
      append_field(out, minutes);
      append_field(out, seconds);
      break;
    case TimeCodeFormat::HoursMinutesSeconds:
      append_field(out, hours);
      append_field(out, minutes);
      append_field(out, seconds);
      break;
    case TimeCodeFormat::WithCentiseconds:
      append_field(out, hours);
      append_field(out, minutes);
      append_field(out, seconds);
      // Truncated, not rounded, so the last tick of a second still shows 99 and never 100.
      append_field(out, within / 1200);
      break;
    case TimeCodeFormat::WithFrames:
      append_field(out, hours);
      append_field(out, minutes);
      append_field(out, seconds);
      // Frames count from 0 within the second and are truncated too: 8100 ticks into it, with
      // 4000-tick frames, is frame 2.
      append_field(out, within / *f);
      break;
  }
  return out;
}

// The first field has no upper limit besides 32 bits, while later minutes and seconds stop at 59.
// The number of fields must fit the format exactly.
std::optional<std::int64_t> parse_timecode(std::string_view text, TimeCodeFormat format,
                                           std::optional<FrameRate> rate) {
  auto parsed = parse_parts(text);
  if (!parsed) return std::nullopt;
  const std::vector<std::uint32_t>& p = *parsed;
  auto whole_seconds = [](std::int64_t h, std::int64_t m, std::int64_t s) {
    return (3600 * h + 60 * m + s) * kTicksPerSecond;  // h < 2^32: fits in 64 bits
  };
  switch (format) {
    case TimeCodeFormat::MinutesSeconds:
      if (p.size() != 2 || p[1] > 59) return std::nullopt;
      // Minutes may pass an hour here: "90:00" is 5400 seconds. The cast makes the multiplication
      // 64-bit.
      return (60 * static_cast<std::int64_t>(p[0]) + p[1]) * kTicksPerSecond;
    case TimeCodeFormat::HoursMinutesSeconds:
      if (p.size() != 3 || p[1] > 59 || p[2] > 59) return std::nullopt;
      return whole_seconds(p[0], p[1], p[2]);
    case TimeCodeFormat::WithCentiseconds:
      if (p.size() != 4 || p[1] > 59 || p[2] > 59 || p[3] > 99) return std::nullopt;
      return whole_seconds(p[0], p[1], p[2]) + 1200 * static_cast<std::int64_t>(p[3]);
    case TimeCodeFormat::WithFrames: {
      if (p.size() != 4 || !rate) return std::nullopt;
      auto f = ticks_per_frame(*rate);
      if (!f || p[1] > 59 || p[2] > 59) return std::nullopt;
      // Frames per second rounded up: 30000/1001 gives 31000 / 1001 = 30, so fields 0 to 29 are
      // accepted. A rate of 1/2 gives 1, so only 0 is.
      const std::uint64_t frames_per_second =
          (static_cast<std::uint64_t>(rate->numerator) + rate->denominator - 1) / rate->denominator;
      if (p[3] >= frames_per_second) return std::nullopt;
      auto frame_ticks = checked_mul(p[3], *f);
      if (!frame_ticks) return std::nullopt;
      return checked_add(whole_seconds(p[0], p[1], p[2]), *frame_ticks);
    }
  }
  return std::nullopt;
}

// Goes by the number of fields alone. Four could also mean centiseconds, but are taken as frames.
// Ranges are not checked, so "99:99" gets a format here that parse_timecode then refuses.
std::optional<TimeCodeFormat> guess_timecode_format(std::string_view text) {
  if (trim_unicode(text).empty()) return std::nullopt;
  auto parsed = parse_parts(text);
  if (!parsed) return std::nullopt;
  switch (parsed->size()) {
    case 2: return TimeCodeFormat::MinutesSeconds;
    case 3: return TimeCodeFormat::HoursMinutesSeconds;
    case 4: return TimeCodeFormat::WithFrames;
    default: return std::nullopt;
  }
}

std::int64_t media_time_add(std::int64_t lhs, std::int64_t rhs) {
  std::int64_t out = 0;
  // A sum overflows only when both operands have the same sign, so the sign of rhs tells which
  // limit was passed.
  if (__builtin_add_overflow(lhs, rhs, &out)) return rhs > 0 ? kI64Max : kI64Min;
  return out;
}

std::int64_t media_time_sub(std::int64_t lhs, std::int64_t rhs) {
  std::int64_t out = 0;
  // Subtracting a negative number can only overflow upwards, so the test is the reverse of the one
  // for addition: 0 - kI64Min gives kI64Max.
  if (__builtin_sub_overflow(lhs, rhs, &out)) return rhs < 0 ? kI64Max : kI64Min;
  return out;
}

std::int64_t media_time_min(std::int64_t lhs, std::int64_t rhs) { return lhs < rhs ? lhs : rhs; }
std::int64_t media_time_max(std::int64_t lhs, std::int64_t rhs) { return lhs > rhs ? lhs : rhs; }

// Expects min <= max. With the bounds crossed, the result depends on which test is met first: time
// 5 with min 10 and max 3 gives 10, but time 12 gives 3.
std::int64_t media_time_clamp(std::int64_t time, std::int64_t min, std::int64_t max) {
  if (time < min) return min;
  if (time > max) return max;
  return time;
}

}  // namespace vistrel::media_time
