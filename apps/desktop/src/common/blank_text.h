#pragma once
// Whether a text shows nothing at all, judged as the page judges names and captions: every code
// point is White_Space, a Default_Ignorable_Code_Point (zero-width characters, the Hangul fillers,
// variation selectors ...), a control or format character, or the Braille pattern blank U+2800.
// The page and this side are held to one table of cases (apps/web/test/texts/blank-text-cases.json).
#include <string_view>

namespace zentu {

// `utf8` is UTF-8 text; a byte that starts no valid sequence shows (as U+FFFD), so such a text is not blank.
bool is_blank_text(std::string_view utf8);

}  // namespace zentu
