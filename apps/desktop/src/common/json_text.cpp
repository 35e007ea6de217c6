// Naming JSON values in decoders' messages, and finding NUL bytes in JSON texts.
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
    // dump() adds the quotes and escapes the content, so a line break in the string stays on one
    // line of the message.
    case value_t::string: return "string " + value.dump();
    case value_t::array: return "sequence";
    case value_t::object: return "map";
    // Reached by the library's binary and discarded kinds.
    default: return "value";
  }
}

std::optional<TextPlace> find_nul_byte(std::string_view text) {
  const auto at = text.find('\0');
  if (at == std::string_view::npos) return std::nullopt;
  TextPlace place;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++place.line;
      line_start = i + 1;
    }
  }
  place.column = at - line_start + 1;
  return place;
}

}  // namespace zentu
