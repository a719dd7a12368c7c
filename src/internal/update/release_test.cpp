/*
 * Checks the release URL helpers. EscapePathSegment must turn any version into exactly one path
 * segment: it keeps letters, digits and `-._~`, encodes a segment made only of dots, and
 * percent-encodes slashes, query and fragment marks, spaces, glob brackets and non-ASCII bytes.
 */
#include "internal/update/release.h"

#include <gtest/gtest.h>

namespace vemra::update {
namespace {

TEST(ReleaseTest, VersionStaysOneSegment) {
  struct Case {
    std::string version, want;
  } cases[] = {
      {"latest", "latest"},
      {"v1.2.3", "v1.2.3"},
      {"v1.2.3-rc.1_x~y", "v1.2.3-rc.1_x~y"},
      {"...", "%2E%2E%2E"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"../../../etc", "..%2F..%2F..%2Fetc"},
      {"a/b", "a%2Fb"},
      {"v1?x=1#frag", "v1%3Fx%3D1%23frag"},
      {"a b%", "a%20b%25"},
      {"[1-2]{a,b}", "%5B1-2%5D%7Ba%2Cb%7D"},
      {"\xC3\xA9\x01\xFF", "%C3%A9%01%FF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapePathSegment(c.version), c.want) << c.version;
  }
}

TEST(ReleaseTest, DownloadURL) {
  EXPECT_EQ(
      DownloadURL("https://r.example/api/packages/quovex/generic/vemra-connect",
                  "latest", "amd64"),
      "https://r.example/api/packages/quovex/generic/vemra-connect/latest/"
      "vemra-connect-amd64");
  // A version holding slashes and dots stays one segment after the base, so it cannot climb out of
  // the base path.
  EXPECT_EQ(DownloadURL("http://127.0.0.1:1/b", "x/../y", "arm64"),
            "http://127.0.0.1:1/b/x%2F..%2Fy/vemra-connect-arm64");
}

}  // namespace
}  // namespace vemra::update
