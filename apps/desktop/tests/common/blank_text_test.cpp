// The blank test against the table the page's tests read: every blank text is blank, every visible one shows.
#include "common/blank_text.h"

#include <gtest/gtest.h>

#include "blank_text_cases.h"

namespace zentu {
namespace {

TEST(BlankText, JudgedAsThePageJudgesThem) {
  const auto blank = test::blank_text_cases("blank");
  const auto visible = test::blank_text_cases("visible");
  ASSERT_FALSE(blank.empty());
  ASSERT_FALSE(visible.empty());
  for (const auto& [label, text] : blank) EXPECT_TRUE(is_blank_text(text)) << label;
  for (const auto& [label, text] : visible) EXPECT_FALSE(is_blank_text(text)) << label;
}

TEST(BlankText, BytesThatAreNoCharacterShow) {
  EXPECT_FALSE(is_blank_text("\xE2\x80"));      // a sequence cut short
  EXPECT_FALSE(is_blank_text(" \xFF "));        // a byte that starts none
  EXPECT_TRUE(is_blank_text(std::string_view("\0", 1)));
}

}  // namespace
}  // namespace zentu
