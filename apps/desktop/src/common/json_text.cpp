#include "common/json_text.h"

namespace zentu {

std::string json_kind_text(const nlohmann::json& value) {
  using value_t = nlohmann::json::value_t;
  switch (value.type()) {
    case value_t::null: return "null";
    case value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case value_t::number_integer:
    case value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case value_t::number_float: return "floating point `" + value.dump() + "`";
    case value_t::string: return "string " + value.dump();
    case value_t::array: return "sequence";
    case value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace zentu
