/*
 * Checks the Error behaviour callers rely on: success is empty, identity survives wrapping, and
 * the HTTP and errno payloads stay reachable through Wrap.
 */
#include "internal/errors/error.h"

#include <gtest/gtest.h>

namespace vemra::errors {
namespace {

TEST(ErrorTest, SuccessIsEmpty) {
  Error ok;
  EXPECT_FALSE(ok);
  EXPECT_EQ(ok.Text(), "");
}

TEST(ErrorTest, IdentitySurvivesWrappingButNotEqualText) {
  static const Error kSentinel = Error::Sentinel("file is empty");
  Error wrapped = Error::Wrap("outer: ", Error::Wrap("inner: ", kSentinel));
  EXPECT_EQ(wrapped.Text(), "outer: inner: file is empty");
  EXPECT_TRUE(wrapped.Is(kSentinel));
  // The text is the same but the State differs, because New makes a fresh identity.
  EXPECT_FALSE(Error::New("file is empty").Is(kSentinel));
  // A text-only copy ("%v") loses the identity.
  EXPECT_FALSE(Error::New("x: " + kSentinel.Text()).Is(kSentinel));
}

TEST(ErrorTest, HTTPErrorTextAndPayloadThroughWrapping) {
  Error e = Error::Wrap("attempt: ", Error::NewHTTPError(500, ""));
  // An empty body still leaves the trailing "body: " in the text.
  EXPECT_EQ(e.Text(), "attempt: HTTP Error: status code 500, body: ");
  ASSERT_NE(e.AsHTTPError(), nullptr);
  EXPECT_EQ(e.AsHTTPError()->StatusCode, 500);
  EXPECT_EQ(Error::New("x").AsHTTPError(), nullptr);
}

TEST(ErrorTest, FromErrnoNamesOperationPathAndReason) {
  Error e = Error::FromErrno("open", "/etc/x.json", ENOENT);
  EXPECT_EQ(e.Text(), "open /etc/x.json: no such file or directory");
  // Errno walks past the Wrap node, whose errnum is 0, to the FromErrno node.
  EXPECT_EQ(Error::Wrap("load: ", e).Errno(), ENOENT);
}

}  // namespace
}  // namespace vemra::errors
