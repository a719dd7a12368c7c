#include "internal/cli/suggest.h"

#include <gtest/gtest.h>

namespace vemra::cli {
namespace {

TEST(EditDistanceTest, CountsSingleCharacterEdits) {
  struct Case {
    const char* a;
    const char* b;
    size_t want;
  } cases[] = {
      {"", "", 0},
      {"stat", "stat", 0},
      {"", "stop", 4},
      {"stat", "start", 1},  // insertion
      {"stat", "sta", 1},    // deletion
      {"stat", "stop", 2},   // two substitutions
      {"stat", "status", 2},
      {"stat", "restart", 3},
      {"Status", "status", 0},  // letter case ignored
      {"STOP", "stop", 0},
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", 0},  // non-ASCII case folding
      {"\xc3\xa9", "e", 1},  // one character, not two bytes
      {"kitten", "sitting", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(EditDistance(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

Command tree(std::initializer_list<const char*> names) {
  Command root;
  root.name = "prog";
  for (const char* n : names) {
    Command c;
    c.name = n;
    root.children.push_back(c);
  }
  return root;
}

TEST(SuggestionsForTest, NearOrPrefixInRegistrationOrder) {
  // Deliberately not in alphabetical order: suggestions keep this one.
  Command root = tree({"stop", "restart", "status", "start", "help",
                       "completion", "install", "Uninstall"});
  struct Case {
    const char* word;
    std::vector<std::string> want;
  } cases[] = {
      {"stat", {"stop", "status", "start"}},
      {"Status", {"status"}},
      {"instal", {"install"}},
      {"comp", {"completion"}},   // prefix, far away by edits
      {"COMP", {"completion"}},   // prefix, letter case ignored
      {"uninst", {"Uninstall"}},  // prefix of a name in other case
      {"hlp", {}},                // `help` is never suggested
      {"he", {}},
      {"xyzzy", {}},
      {"restar", {"restart"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SuggestionsFor(root, c.word), c.want) << c.word;
}

}  // namespace
}  // namespace vemra::cli
