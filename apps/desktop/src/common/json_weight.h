#pragma once
// Whether a JSON value is too large to walk, copy or write out on an event loop (a server
// connection's loop or the GTK main thread): such work goes to the blocking pool instead.
#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_limits.h"  // kParseOnLoopBytes

namespace zentu {

// Values (the value itself and every member and item, at any depth) past which a value's work
// leaves the loop: a few thousand are walked or written out in well under a millisecond.
inline constexpr std::size_t kLoopWorkValues = 4096;

// True when `value` holds more than `limit` values. Stops counting there, so it costs at most
// about `limit` steps however large the value is.
inline bool holds_more_values_than(const nlohmann::json& value, std::size_t limit) {
  std::size_t counted = 0;
  std::vector<const nlohmann::json*> pending{&value};
  while (!pending.empty()) {
    const nlohmann::json* v = pending.back();
    pending.pop_back();
    if (++counted > limit) return true;
    if (!v->is_structured()) continue;
    if (counted + pending.size() + v->size() > limit) return true;  // its items alone go past
    for (const auto& item : *v) pending.push_back(&item);
  }
  return false;
}

// Past kLoopWorkValues.
inline bool is_heavy_json(const nlohmann::json& value) { return holds_more_values_than(value, kLoopWorkValues); }

// Whether writing `value` out as text is work for the blocking pool: it holds more than
// kLoopWorkValues values, or strings and member names of kParseOnLoopBytes or more in all (a long
// text takes milliseconds to check and escape, as one takes to read). Stops counting at either
// bound, so it costs at most about kLoopWorkValues steps.
inline bool is_heavy_to_write(const nlohmann::json& value) {
  std::size_t counted = 0;
  std::size_t bytes = 0;
  std::vector<const nlohmann::json*> pending{&value};
  while (!pending.empty()) {
    const nlohmann::json* v = pending.back();
    pending.pop_back();
    if (++counted > kLoopWorkValues) return true;
    if (v->is_string()) bytes += v->get_ref<const std::string&>().size();
    if (bytes >= kParseOnLoopBytes) return true;
    if (!v->is_structured()) continue;
    if (counted + pending.size() + v->size() > kLoopWorkValues) return true;
    if (v->is_object())
      for (auto it = v->begin(); it != v->end(); ++it) {
        bytes += it.key().size();
        pending.push_back(&it.value());
      }
    else
      for (const auto& item : *v) pending.push_back(&item);
  }
  return bytes >= kParseOnLoopBytes;
}

}  // namespace zentu
