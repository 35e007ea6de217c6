/*
 * Checks the media time functions against a JSON table of cases and against a few values written
 * out here. Each table entry names an operation and its arguments; `run_case` dispatches on the
 * name, calls the matching function and turns the result into JSON, which the test compares with
 * the entry's `expect` value. The small helpers above it decode arguments, filling in defaults for
 * a missing rate or format. The remaining tests need no table: they pin the tick length of
 * standard frame rates, the round trip through text and the handling of broken UTF-8.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "vistrel/media_time.h"

namespace mt = vistrel::media_time;
using nlohmann::json;

namespace {

// The path is a macro that the build must define. If the file cannot be opened, the parser sees
// empty input and throws, so the test fails instead of running no cases.
json load_cases() {
  std::ifstream in(VISTREL_TIME_CASES);
  return json::parse(in)["cases"];
}

std::int64_t i64(const json& v) { return v.get<std::int64_t>(); }

// JSON has no literals for NaN or the infinities, so the table spells them as strings. Any other
// string falls through to `get<double>`, which throws.
double number(const json& v) {
  if (v.is_string()) {
    const auto s = v.get<std::string>();
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (s == "Infinity") return std::numeric_limits<double>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  }
  return v.get<double>();
}

std::optional<mt::FrameRate> rate_of(const json& c) {
  if (!c.contains("rate")) return std::nullopt;
  return mt::FrameRate{c["rate"][0].get<std::uint32_t>(), c["rate"][1].get<std::uint32_t>()};
}

// A name in the table must be one that `format_from_name` knows, because its result is
// dereferenced directly.
mt::TimeCodeFormat format_of(const json& c) {
  if (!c.contains("format")) return mt::TimeCodeFormat::WithCentiseconds;
  return *mt::format_from_name(c["format"].get<std::string>());
}

json to_json(const std::optional<std::int64_t>& v) { return v ? json(*v) : json(nullptr); }

// Runs one case of the shared table and returns its result as JSON (null = no value).
json run_case(const json& c) {
  const std::string op = c["op"];
  // Frame operations fall back to a default FrameRate when the case gives none. The timecode
  // operations call `rate_of` themselves, so that a missing rate reaches them as nullopt.
  auto rate = [&] { return rate_of(c).value_or(mt::FrameRate{}); };
  if (op == "mediaTimeFromSeconds") return to_json(mt::media_time_from_seconds(number(c["seconds"])));
  if (op == "mediaTimeToSeconds") return mt::media_time_to_seconds(i64(c["time"]));
  if (op == "mediaTimeFromFrame") return to_json(mt::media_time_from_frame(i64(c["frame"]), rate()));
  if (op == "mediaTimeToFrame") return to_json(mt::media_time_to_frame(i64(c["time"]), rate()));
  if (op == "roundToFrame") return to_json(mt::round_to_frame(i64(c["time"]), rate()));
  if (op == "floorToFrame") return to_json(mt::floor_to_frame(i64(c["time"]), rate()));
  if (op == "isFrameAligned") {
    auto v = mt::is_frame_aligned(i64(c["time"]), rate());
    return v ? json(*v) : json(nullptr);
  }
  if (op == "lastFrameTime") return to_json(mt::last_frame_time(i64(c["duration"]), rate()));
  if (op == "snappedSeekTime") return to_json(mt::snapped_seek_time(i64(c["time"]), i64(c["duration"]), rate()));
  if (op == "formatTimecode") {
    auto v = mt::format_timecode(i64(c["time"]), format_of(c), rate_of(c));
    return v ? json(*v) : json(nullptr);
  }
  if (op == "parseTimecode") return to_json(mt::parse_timecode(c["timeCode"].get<std::string>(), format_of(c), rate_of(c)));
  if (op == "guessTimecodeFormat") {
    auto v = mt::guess_timecode_format(c["timeCode"].get<std::string>());
    return v ? json(std::string(mt::format_name(*v))) : json(nullptr);
  }
  if (op == "mediaTimeAdd") return mt::media_time_add(i64(c["lhs"]), i64(c["rhs"]));
  if (op == "mediaTimeSub") return mt::media_time_sub(i64(c["lhs"]), i64(c["rhs"]));
  if (op == "mediaTimeMin") return mt::media_time_min(i64(c["lhs"]), i64(c["rhs"]));
  if (op == "mediaTimeMax") return mt::media_time_max(i64(c["lhs"]), i64(c["rhs"]));
  if (op == "mediaTimeClamp") return mt::media_time_clamp(i64(c["time"]), i64(c["min"]), i64(c["max"]));
  // An operation missing from the chain is recorded as a failure here, so it is reported even when
  // the case expects null.
  ADD_FAILURE() << "unknown op " << op;
  return nullptr;
}

}  // namespace

TEST(MediaTime, SharedTable) {
  const json cases = load_cases();
  // Guards against a table that is empty or cut short, which the loop would otherwise pass with
  // little or nothing checked.
  ASSERT_GT(cases.size(), 50u);
  for (const auto& c : cases) {
    const json got = run_case(c);
    const json& want = c["expect"];
    // Floating-point results are compared within a few units in the last place; the rest,
    // including null, must match exactly. Testing both sides covers a whole number such as 2 in
    // the table against a computed 2.0.
    if (want.is_number_float() || got.is_number_float()) {
      ASSERT_TRUE(got.is_number()) << c.dump();
      EXPECT_DOUBLE_EQ(got.get<double>(), want.get<double>()) << c.dump();
    } else {
      EXPECT_EQ(got, want) << c.dump();
    }
  }
}

TEST(MediaTime, StandardRatesHaveWholeFrames) {
  struct Row {
    std::uint32_t num, den;
    std::int64_t ticks;
  };
  // The rows all follow from 120000 ticks a second: 120000 / 24 = 5000, and for 30000/1001 it is
  // 120000 * 1001 / 30000 = 4004. Each division is exact, so frame starts at these rates fall on
  // whole ticks.
  for (const Row& r : {Row{24000, 1001, 5005}, Row{24, 1, 5000}, Row{25, 1, 4800}, Row{30000, 1001, 4004},
                       Row{30, 1, 4000}, Row{48, 1, 2500}, Row{50, 1, 2400}, Row{60000, 1001, 2002},
                       Row{60, 1, 2000}, Row{120, 1, 1000}}) {
    EXPECT_EQ(mt::ticks_per_frame({r.num, r.den}), r.ticks) << r.num << "/" << r.den;
    // A frame's start converts back to the same frame index.
    EXPECT_EQ(mt::media_time_to_frame(*mt::media_time_from_frame(1234, {r.num, r.den}), {r.num, r.den}), 1234);
  }
}

TEST(MediaTime, FormatAndParseRoundTrip) {
  // At 120000 ticks a second these are 0 s, 0.01 s, 1:02:03.50 and 99:59:59.99. All are multiples
  // of 1200 ticks, one centisecond, so formatting drops nothing and parsing can return the same
  // value.
  for (std::int64_t t : {std::int64_t{0}, std::int64_t{1200}, std::int64_t{446820000}, std::int64_t{43199998800}}) {
    auto text = mt::format_timecode(t, mt::TimeCodeFormat::WithCentiseconds, std::nullopt);
    ASSERT_TRUE(text);
    EXPECT_EQ(mt::parse_timecode(*text, mt::TimeCodeFormat::WithCentiseconds, std::nullopt), t) << *text;
  }
}

TEST(MediaTime, MalformedUtf8IsNotTrimmedAway) {
  // \xC2 begins a two-byte sequence but a plain space follows it, and \xE3\x80 below is a
  // three-byte sequence without its last byte. Both are beginnings of encoded Unicode spaces, so
  // trimming that matched only a prefix would accept these strings.
  EXPECT_EQ(mt::parse_timecode("\xC2 01:02", mt::TimeCodeFormat::MinutesSeconds, std::nullopt), std::nullopt);
  EXPECT_EQ(mt::guess_timecode_format("01:02\xE3\x80"), std::nullopt);
}
