#pragma once
// Time base of the editor: integer ticks at 120000 per second, frame arithmetic and timecodes.
// Every operation that can fail returns std::nullopt ("no value"); nothing here throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vistrel::media_time {

inline constexpr std::int64_t kTicksPerSecond = 120000;

struct FrameRate {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
};

enum class TimeCodeFormat { MinutesSeconds, HoursMinutesSeconds, WithCentiseconds, WithFrames };

// "MM:SS", "HH:MM:SS", "HH:MM:SS:CS", "HH:MM:SS:FF".
std::string_view format_name(TimeCodeFormat format);
std::optional<TimeCodeFormat> format_from_name(std::string_view name);

// Ticks per frame when the rate is usable for frame arithmetic: both members non-zero and
// 120000 * denominator / numerator an exact integer of at least 1.
std::optional<std::int64_t> ticks_per_frame(FrameRate rate);

std::optional<std::int64_t> media_time_from_seconds(double seconds);
double media_time_to_seconds(std::int64_t time);
std::optional<std::int64_t> media_time_from_frame(std::int64_t frame, FrameRate rate);
std::optional<std::int64_t> media_time_to_frame(std::int64_t time, FrameRate rate);
std::optional<std::int64_t> round_to_frame(std::int64_t time, FrameRate rate);
std::optional<std::int64_t> floor_to_frame(std::int64_t time, FrameRate rate);
std::optional<bool> is_frame_aligned(std::int64_t time, FrameRate rate);
std::optional<std::int64_t> last_frame_time(std::int64_t duration, FrameRate rate);
std::optional<std::int64_t> snapped_seek_time(std::int64_t time, std::int64_t duration, FrameRate rate);

std::optional<std::string> format_timecode(std::int64_t time, TimeCodeFormat format,
                                           std::optional<FrameRate> rate);
std::optional<std::int64_t> parse_timecode(std::string_view text, TimeCodeFormat format,
                                           std::optional<FrameRate> rate);
std::optional<TimeCodeFormat> guess_timecode_format(std::string_view text);

// Plain arithmetic; sums and differences saturate at the 64-bit limits instead of wrapping.
std::int64_t media_time_add(std::int64_t lhs, std::int64_t rhs);
std::int64_t media_time_sub(std::int64_t lhs, std::int64_t rhs);
std::int64_t media_time_min(std::int64_t lhs, std::int64_t rhs);
std::int64_t media_time_max(std::int64_t lhs, std::int64_t rhs);
std::int64_t media_time_clamp(std::int64_t time, std::int64_t min, std::int64_t max);

}  // namespace vistrel::media_time
