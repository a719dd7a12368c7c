/*
 * Table tests fix how CleanPath treats slashes, "." and ".." at the root and in relative paths.
 * The second test spot-checks DirPart, BaseName and JoinPath.
 */
#include "internal/helper/paths.h"

#include <gtest/gtest.h>

namespace vemra::helper {
namespace {

TEST(PathsTest, CleanPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},           {"/", "/"},          {"//a//b/", "/a/b"},
      {"a/./b/.", "a/b"},  {"a/../b", "b"},     {"../a/..", ".."},
      {"../../x", "../../x"}, {"/..", "/"},     {"/../a", "/a"},
      {"a/b/../..", "."},  {"./a", "a"},        {"/var/q/", "/var/q"},
      {"x/../../y", "../y"},
  };
  // In "x/../../y" the first ".." removes x; the second has nothing to remove, so it is kept,
  // giving "../y".
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

TEST(PathsTest, DirBaseJoin) {
  EXPECT_EQ(DirPart("/data/json/a.json"), "/data/json");
  EXPECT_EQ(DirPart("/a"), "/");
  EXPECT_EQ(DirPart("a"), ".");
  // "/w//x/" is cut after its last "/", and cleaning "/w//x/" gives "/w/x", not "/w".
  EXPECT_EQ(DirPart("/w//x/"), "/w/x");
  EXPECT_EQ(BaseName("/data/pdf/x.pdf"), "x.pdf");
  EXPECT_EQ(BaseName("/data/pdf/dir/"), "dir");
  EXPECT_EQ(BaseName("name"), "name");
  EXPECT_EQ(JoinPath("/var/q/", "a.json"), "/var/q/a.json");
  EXPECT_EQ(JoinPath("q", "a.json"), "q/a.json");
}

}  // namespace
}  // namespace vemra::helper
