/*
 * Spot-checks the UTF-8 helpers on hand-written bytes: valid and malformed sequences for
 * DecodeRune, Unicode and invalid-byte edges for TrimSpace and IsBlank, and mixed scripts for
 * ToLower.
 */
#include "internal/text/utf8.h"

#include <gtest/gtest.h>

namespace vemra::text {
namespace {

TEST(UTF8Test, DecodeRejectsMalformedSequences) {
  const std::pair<std::string, char32_t> cases[] = {
      {"a", 'a'},
      {"\xc3\xa9", 0xE9},
      {"\xe2\x82\xac", 0x20AC},
      {"\xf0\x9f\x98\x80", 0x1F600},
      {"\xc0\xaf", Rune::kInvalid},          // overlong
      {"\xed\xa0\x80", Rune::kInvalid},      // surrogate
      {"\xf4\x90\x80\x80", Rune::kInvalid},  // past U+10FFFF
      {"\xe2\x82", Rune::kInvalid},          // truncated
      {"\x80", Rune::kInvalid},
  };
  for (const auto& [in, cp] : cases) EXPECT_EQ(DecodeRune(in, 0).cp, cp) << in;
  // A truncated sequence consumes only its lead byte, so a scanner looks at the following byte
  // again.
  EXPECT_EQ(DecodeRune("\xe2\x82", 0).len, 1u);
}

TEST(UTF8Test, TrimSpaceUsesWhiteSpaceProperty) {
  EXPECT_EQ(TrimSpace(" \t\n\v\f\r x y \r\n"), "x y");
  EXPECT_EQ(TrimSpace("\xc2\x85\xc2\xa0x\xe2\x80\x83\xe3\x80\x80"), "x");
  EXPECT_EQ(TrimSpace("\xef\xbb\xbfx"), "\xef\xbb\xbfx");  // BOM is not space
  EXPECT_EQ(TrimSpace("\xff "), "\xff");
  EXPECT_TRUE(IsBlank(" \xe2\x80\xa8 "));
  EXPECT_FALSE(IsBlank("-"));
}

TEST(UTF8Test, ToLower) {
  EXPECT_EQ(ToLower(".JSON"), ".json");
  EXPECT_EQ(ToLower(".PDF"), ".pdf");
  EXPECT_EQ(ToLower("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");  // ÉTÉ
  EXPECT_EQ(ToLower("\xc5\x81\xc3\x96"), "\xc5\x82\xc3\xb6");    // ŁÖ
  EXPECT_EQ(ToLower("\xef\xbc\xaa"), "\xef\xbd\x8a");            // fullwidth J
  // An invalid byte passes through unchanged.
  EXPECT_EQ(ToLower("x\xff"), "x\xff");
}

}  // namespace
}  // namespace vemra::text
