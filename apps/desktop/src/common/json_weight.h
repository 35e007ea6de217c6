#pragma once
// Whether a JSON value is too large to walk, copy or write out on an event loop (a server
// connection's loop or the GTK main thread): such work goes to the blocking pool instead.
#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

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

}  // namespace zentu
