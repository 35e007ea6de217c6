/*
 * Reads the agent token from the environment and turns it into JSON, mapping a value with nothing
 * visible in it to null. The text is decoded one code point at a time, so white space outside
 * ASCII counts too.
 */
#include "common/agent_token.h"

#include <cstdint>
#include <string_view>

#include "common/env.h"

namespace zentu {

namespace {

bool is_unicode_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// `text` is valid UTF-8 (env_text checked it).
bool is_blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    // U+3000 is E3 80 80: the lead byte leaves 3, and two shifts by six bits make 0x3000.
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (!is_unicode_white_space(cp)) return false;
    i += len;
  }
  return true;
}

}  // namespace

nlohmann::json zentu_ai_agent_token_json() {
  auto value = env_text("ZENTU_AI_AGENT_TOKEN");
  if (!value || is_blank(*value)) return nullptr;
  return *value;
}

}  // namespace zentu
