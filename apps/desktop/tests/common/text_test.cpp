/*
 * Checks that lowering changes only A to Z and gives the same bytes under two character locales.
 */
#include "common/text.h"

#include <clocale>

#include <gtest/gtest.h>

namespace zentu {
namespace {

TEST(AsciiLower, LowersOnlyAsciiLettersWhateverTheLocale) {
  const char* before = std::setlocale(LC_CTYPE, nullptr);
  // Copied, since a later setlocale call may overwrite the string it returned.
  const std::string saved = before ? before : "C";
  for (const char* locale : {"C", "C.UTF-8"}) {
    std::setlocale(LC_CTYPE, locale);
    EXPECT_EQ(ascii_lower("HTTP://Example.COM"), "http://example.com") << locale;
    EXPECT_EQ(ascii_lower("Clip.MP4"), "clip.mp4") << locale;
    // '[' and '@' sit just outside Z and A.
    EXPECT_EQ(ascii_lower("\xC3\x84\xC0Z[@"), "\xC3\x84\xC0z[@") << locale;  // other bytes kept
    EXPECT_EQ(ascii_lower(""), "") << locale;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
}  // namespace zentu
