/*
 * Reads an export request from JSON in a strict and a lenient way, checks its values and writes it
 * back. Body text goes through project_export_request_from_text, which catches syntax errors and
 * repeated members and then hands the decoded value to project_export_request_from_json;
 * read_member does the type checks there. Tool arguments take the lenient path, which drops
 * unusable members instead of failing. Neither path checks ranges, so export_request_range_error
 * has to be called separately.
 */
#include "export/export_request.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <set>

#include "common/json_text.h"
#include "export/command_runner.h"

namespace zentu::exporting {
namespace {

using nlohmann::json;

// The position is the contract: read_member switches on it, and the array form takes its values in
// this order. A change here needs the same change in that switch and in the count of 8 in the
// error texts.
constexpr std::array<std::string_view, 8> kRequestMembers = {"format",   "quality", "fps",    "includeAudio",
                                                             "download", "output",  "ffmpeg", "timeoutMs"};

std::string type_error(std::string_view member, const json& v, std::string_view expected) {
  return std::string(member) + ": invalid type: " + json_kind_text(v) + ", expected " + std::string(expected);
}

// Reads member `index` from v (not null) into the request, or returns the error text.
std::optional<std::string> read_member(ProjectExportRequest& r, std::size_t index, const json& v) {
  const auto name = kRequestMembers[index];
  switch (index) {
    case 0: case 1: case 5: case 6: {
      if (!v.is_string()) return type_error(name, v, "a string");
      auto& slot = index == 0 ? r.format : index == 1 ? r.quality : index == 5 ? r.output : r.ffmpeg;
      slot = v.get<std::string>();
      return std::nullopt;
    }
    case 2:
      // Whole numbers are accepted as well, so 30 is read as 30.0.
      if (!v.is_number()) return type_error(name, v, "f64");
      r.fps = v.get<double>();
      return std::nullopt;
    case 3: case 4:
      if (!v.is_boolean()) return type_error(name, v, "a boolean");
      (index == 3 ? r.include_audio : r.download) = v.get<bool>();
      return std::nullopt;
    // Index 7, timeoutMs.
    default:
      if (v.is_number_unsigned()) { r.timeout_ms = v.get<std::uint64_t>(); return std::nullopt; }
      // A JSON value built in code may hold a non-negative number as signed, so the sign is tested
      // as well as the type. -5 gives "timeoutMs: invalid value: integer `-5`, expected u64",
      // while 1000.0 is a floating-point value and gets the type error.
      if (v.is_number_integer()) {
        if (v.get<std::int64_t>() >= 0) { r.timeout_ms = static_cast<std::uint64_t>(v.get<std::int64_t>()); return std::nullopt; }
        return std::string(name) + ": invalid value: integer `" + v.dump() + "`, expected u64";
      }
      return type_error(name, v, "u64");
  }
}

// A number as a caller wrote it: whole numbers without a fraction, others as JSON writes them.
std::string number_text(double v) {
  // Below 1e15 a whole double is exact and fits long long, so 200.0 prints as "200" and 0.5 goes
  // through JSON as "0.5". NaN and infinities fail the first test and print as "null".
  if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  return json(v).dump();
}

// The allowed value `text` names (trimmed, any ASCII letter case), or nullopt.
std::optional<std::string_view> allowed_choice(std::string_view text, std::initializer_list<std::string_view> allowed) {
  // " MP4 " becomes "mp4". The result is a view of the matching entry in the allowed list, not of
  // this local string, so it stays valid when the callers pass literals.
  std::string lowered(trim_unicode(text));
  for (auto& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (auto choice : allowed)
    if (choice == lowered) return choice;
  return std::nullopt;
}

}  // namespace

// Checks frame rate, format and quality in that order and stops at the first refusal. The request
// is not normalized: " MP4 " passes and keeps its spelling, so later users must fold case and
// spaces themselves.
std::optional<std::string> export_request_range_error(const ProjectExportRequest& r) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (r.fps && !(*r.fps >= 1.0 && *r.fps <= 120.0))
    return "fps must be a frame rate from 1 to 120 frames per second (got " + number_text(*r.fps) + ")";
  if (r.format && !allowed_choice(*r.format, {"mp4", "webm"}))
    return "Unsupported export format: " + *r.format + " (allowed: mp4, webm)";
  if (r.quality && !allowed_choice(*r.quality, {"low", "medium", "high", "very_high"}))
    return "Unsupported export quality: " + *r.quality + " (allowed: low, medium, high, very_high)";
  return std::nullopt;
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

std::expected<ProjectExportRequest, std::string> project_export_request_from_json(const json& value) {
  ProjectExportRequest r;
  if (value.is_object()) {
    for (std::size_t i = 0; i < kRequestMembers.size(); ++i) {
      auto it = value.find(std::string(kRequestMembers[i]));
      // A null leaves the member unset, the same as leaving it out. Unknown members are not looked
      // at, as the loop asks for the known names.
      if (it == value.end() || it->is_null()) continue;
      if (auto err = read_member(r, i, *it)) return std::unexpected(*err);
    }
    return r;
  }
  if (value.is_array()) {
    // The length must match exactly; a value not given is written as null to hold its place.
    if (value.size() != kRequestMembers.size())
      return std::unexpected("invalid length " + std::to_string(value.size()) +
                             ", expected struct ProjectExportRequest with 8 elements");
    for (std::size_t i = 0; i < kRequestMembers.size(); ++i) {
      if (value[i].is_null()) continue;
      if (auto err = read_member(r, i, value[i])) return std::unexpected(*err);
    }
    return r;
  }
  return std::unexpected("invalid type: " + json_kind_text(value) + ", expected struct ProjectExportRequest");
}

std::expected<ProjectExportRequest, RequestReadError> project_export_request_from_text(std::string_view text) {
  // The parser keeps only the last of two equal keys, so duplicates are caught while parsing.
  std::set<std::string> seen;
  std::optional<std::string> duplicate;
  json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json& parsed) {
    // Depth 1 is a key of the outermost object, so an equal name inside a nested value is not
    // counted. The first repeated name is kept for the message.
    if (event == json::parse_event_t::key && depth == 1 && !duplicate) {
      auto key = parsed.get<std::string>();
      bool known = false;
      for (auto m : kRequestMembers) known = known || m == key;
      // A repeated unknown member is let through, in line with unknown members being skipped.
      if (known && !seen.insert(key).second) duplicate = key;
    }
    // Returning false would make the parser drop the key's value.
    return true;
  };
  json value = json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  // Tested before the duplicate, so a text that repeats a member and then breaks off is reported
  // as a syntax error. Text after the JSON value fails the parse as well.
  if (value.is_discarded()) return std::unexpected(RequestReadError{true, "the body is not one well-formed JSON text"});
  // Comes before the type checks: {"fps":"x","fps":30} is refused as a duplicate, although the
  // remaining value is fine.
  if (duplicate && value.is_object()) return std::unexpected(RequestReadError{false, "duplicate field `" + *duplicate + "`"});
  // The array form holds exactly eight values; more is trailing input, as a syntax error.
  if (value.is_array() && value.size() > kRequestMembers.size())
    return std::unexpected(RequestReadError{true, "trailing characters: the array form of ProjectExportRequest holds "
                                                  "exactly 8 elements, found " + std::to_string(value.size())});
  // An array of fewer than eight values is refused in this call and so reported with syntax_error
  // false, unlike a longer one.
  auto read = project_export_request_from_json(value);
  if (!read) return std::unexpected(RequestReadError{false, read.error()});
  return *read;
}

// Cannot report an error: arguments that are not an object give an empty request, and a member of
// the wrong type stays unset.
ProjectExportRequest project_export_request_from_arguments(const json& args) {
  ProjectExportRequest r;
  if (!args.is_object()) return r;
  auto str = [&](const char* name) -> std::optional<std::string> {
    auto it = args.find(name);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto boolean = [&](const char* name) -> std::optional<bool> {
    auto it = args.find(name);
    if (it == args.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  r.format = str("format");
  r.quality = str("quality");
  r.ffmpeg = str("ffmpeg");
  // A blank path counts as not given, while a blank format or quality is kept and later refused by
  // the range check.
  if (auto out = str("output"); out && !is_blank(*out)) r.output = out;
  if (auto it = args.find("fps"); it != args.end() && it->is_number()) r.fps = it->get<double>();
  r.include_audio = boolean("includeAudio");
  r.download = boolean("download");
  // A negative or fractional time-out is ignored here, where the strict reader returns an error.
  if (auto it = args.find("timeoutMs"); it != args.end()) {
    if (it->is_number_unsigned()) r.timeout_ms = it->get<std::uint64_t>();
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) r.timeout_ms = it->get<std::uint64_t>();
  }
  return r;
}

json to_json(const ProjectExportRequest& r) {
  // Starting from an object makes an empty request come out as {} and not null. The keys are those
  // of kRequestMembers, so the strict reader can take the result back.
  json out = json::object();
  if (r.format) out["format"] = *r.format;
  if (r.quality) out["quality"] = *r.quality;
  if (r.fps) out["fps"] = *r.fps;
  if (r.include_audio) out["includeAudio"] = *r.include_audio;
  if (r.download) out["download"] = *r.download;
  if (r.output) out["output"] = *r.output;
  if (r.ffmpeg) out["ffmpeg"] = *r.ffmpeg;
  if (r.timeout_ms) out["timeoutMs"] = *r.timeout_ms;
  return out;
}

}  // namespace zentu::exporting
