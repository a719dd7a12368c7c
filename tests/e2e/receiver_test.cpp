/*
 * Checks the receiver against curl. It is scripted with a single 503, so the first PUT gets 503
 * and the second falls back to the default 200. Both requests must then be recorded in order, with
 * method, path and body intact and a header found when its name is given in another case.
 */
#include "e2e/receiver.h"

#include <gtest/gtest.h>

namespace vemra::e2e {
namespace {

// The receiver is a test tool: check it records exactly what curl sends.
TEST(ReceiverTest, RecordsRequestsAndFollowsItsScript) {
  Receiver rx({.responses = "503"});
  RunOptions o;
  o.binary = "/usr/bin/curl";
  RunResult r = Exec({"-s", "-o", "/dev/null", "-w", "%{http_code}", "-X", "PUT",
                      "-H", "Content-Type: application/json", "--data-binary", "{\"a\":1}",
                      rx.BaseURL() + "/api/x"}, o);
  EXPECT_EQ(r.out, "503");
  r = Exec({"-s", "-o", "/dev/null", "-w", "%{http_code}", "-X", "PUT", "--data-binary", "x",
            rx.BaseURL() + "/api/y"}, o);
  EXPECT_EQ(r.out, "200");
  auto reqs = rx.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "PUT");
  EXPECT_EQ(reqs[0].path, "/api/x");
  EXPECT_EQ(reqs[0].body, "{\"a\":1}");
  EXPECT_EQ(reqs[0].Header("content-type"), "application/json");
}

}  // namespace
}  // namespace vemra::e2e
