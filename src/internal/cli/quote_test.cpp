/*
 * Checks the escaping rules of QuoteString, QuoteFirstChar and QuoteWordList against exact
 * expected strings. Raw string literals hold the expected text, so their backslashes read as they
 * will be printed.
 */
#include "internal/cli/quote.h"

#include <gtest/gtest.h>

namespace vemra::cli {
namespace {

TEST(QuoteStringTest, EscapesWhatDoesNotPrint) {
  // In `want`, R"(\n)" is the two characters backslash and n, while "\n" in `in` is a real line
  // break.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"stat", R"("stat")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"it's", R"("it's")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("x\0y", 3), R"("x\x00y")"},
      {"\x1b[31m", R"("\x1b[31m")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9 \xe2\x9c\x93",
       "\"caf\xc3\xa9 \xe2\x9c\x93\""},  // printable
      {"\xff\xfe", R"("\xff\xfe")"},     // invalid
      {"\xc3", R"("\xc3")"},             // truncated
      {"a\xc2\xa0"
       "b",
       R"("a\u00a0b")"},                        // no-break space
      {"\xe2\x80\x8b", R"("\u200b")"},          // zero-width space
      {"\xef\xbb\xbf", R"("\ufeff")"},          // byte order mark
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // tag character
  };
  // The expected text is streamed on failure to identify the case that failed.
  for (const Case& c : cases) EXPECT_EQ(QuoteString(c.in), c.want) << c.want;
}

// Single quotes reverse the quoting rule: ' is escaped and " is not.
TEST(QuoteFirstCharTest, QuotesOneCharacterInSingleQuotes) {
  EXPECT_EQ(QuoteFirstChar("x"), "'x'");
  EXPECT_EQ(QuoteFirstChar("xyz"), "'x'");
  EXPECT_EQ(QuoteFirstChar("'"), R"('\'')");
  EXPECT_EQ(QuoteFirstChar("\""), R"('"')");
  EXPECT_EQ(QuoteFirstChar("\\"), R"('\\')");
  EXPECT_EQ(QuoteFirstChar("\n"), R"('\n')");
  // Only the first character is quoted, even when it spans two bytes.
  EXPECT_EQ(QuoteFirstChar("\xc3\xa9t"), "'\xc3\xa9'");
  // A lone byte that does not start a valid character becomes \xHH inside the quotes.
  EXPECT_EQ(QuoteFirstChar("\xff"), R"('\xff')");
}

TEST(QuoteWordListTest, BackQuotesEachWordWhenItCan) {
  EXPECT_EQ(QuoteWordList({"stat"}), "[`stat`]");
  EXPECT_EQ(QuoteWordList({"a", "b"}), "[`a` `b`]");
  EXPECT_EQ(QuoteWordList({}), "[]");
  // An empty word still gets its pair of back-quotes.
  EXPECT_EQ(QuoteWordList({""}), "[``]");
  // Blanks and tabs stay inside back-quotes unchanged.
  EXPECT_EQ(QuoteWordList({"with space", "tab\there"}),
            "[`with space` `tab\there`]");
  // Words that back-quotes cannot carry fall back to double quotes.
  EXPECT_EQ(QuoteWordList({"a`b", "x"}), "[\"a`b\" `x`]");
  // A line break cannot be carried inside back-quotes, so the word is double-quoted with \n.
  EXPECT_EQ(QuoteWordList({"line\nbreak"}), R"(["line\nbreak"])");
  EXPECT_EQ(QuoteWordList({"\xff"}), R"(["\xff"])");
}

}  // namespace
}  // namespace vemra::cli
