// The blank test by the Unicode properties ICU holds.
#include "common/blank_text.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zentu {

namespace {

// This character is classed as a symbol, so the property tests below would miss it.
constexpr UChar32 kBraillePatternBlank = 0x2800;

bool shows_nothing(UChar32 c) {
  if (c == kBraillePatternBlank) return true;
  if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
  // Controls such as U+0001 are neither white space nor default-ignorable, so the category
  // decides.
  const auto type = u_charType(c);
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

}  // namespace

bool is_blank_text(std::string_view utf8) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // Advances i past the sequence and sets c negative when it is malformed. Empty text never gets
    // here and counts as blank.
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || !shows_nothing(c)) return false;
  }
  return true;
}

}  // namespace zentu
