/*
 * Runs "version" on both the product and the testing binary and expects each to exit 0.
 */
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace vemra::e2e {
namespace {

TEST(SmokeTest, BothBinariesRun) {
  for (const auto& bin : {ProductBinary(), TestingBinary()}) {
    RunOptions o;
    o.binary = bin;
    RunResult r = Exec({"version"}, o);
    EXPECT_EQ(r.exitCode, 0) << bin << r.err;
  }
}

}  // namespace
}  // namespace vemra::e2e
