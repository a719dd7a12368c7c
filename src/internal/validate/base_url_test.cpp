#include <gtest/gtest.h>

#include "internal/validate/config.h"

namespace vemra::validate {
namespace {

struct Case {
  const char* in;
  const char* want;  // the base address, or the error's text
};

TEST(NormalizeBaseURLTest, ReducesToSchemeAndHost) {
  const Case cases[] = {
      {"https://api.example.com", "https://api.example.com"},
      {"https://api.example.com/", "https://api.example.com"},
      {"https://api.example.com/api/v1/", "https://api.example.com"},
      {"HTTPS://Api.Example.COM", "https://Api.Example.COM"},
      {"hTtP://Host", "http://Host"},
      {"  http://example.com:8080/x \t\n", "http://example.com:8080"},
      {"\xc2\xa0https://x.example\xe2\x80\xa8", "https://x.example"},
      {"HTTP://user:pa%20ss@Host.example:8443/path?q=1#frag",
       "http://Host.example:8443"},
      {"http://a@b@host.example", "http://host.example"},
      {"http://user@host.example:81", "http://host.example:81"},
      {"http://host.example?x=1", "http://host.example"},
      {"http://host.example#frag", "http://host.example"},
      {"http://host.example/p?q#f?g", "http://host.example"},
      {"http://host.example:", "http://host.example"},
      {"http://host.example:00080", "http://host.example:00080"},
      {"http://host.example:65535", "http://host.example:65535"},
      {"http://192.168.1.10:8080/", "http://192.168.1.10:8080"},
      {"http://[::1]", "http://[::1]"},
      {"http://[::1]:8080/x", "http://[::1]:8080"},
      {"https://[2001:DB8::1]/", "https://[2001:DB8::1]"},
      {"http://[fe80::1%25eth0]:80", "http://[fe80::1%25eth0]:80"},
      {"http://[::ffff:10.0.0.1]", "http://[::ffff:10.0.0.1]"},
      {"http://b\xc3\xbc"
       "cher.example",
       "http://b\xc3\xbc"
       "cher.example"},
      {"http://xn--bcher-kva.example", "http://xn--bcher-kva.example"},
      {"http://%C3%BC.example", "http://%C3%BC.example"},
  };
  for (const auto& c : cases) {
    errors::Result<std::string> got = normalizeBaseURL(c.in);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.err().Text();
    EXPECT_EQ(got.value(), c.want) << c.in;
    // A base address is its own normal form.
    errors::Result<std::string> again = normalizeBaseURL(got.value());
    ASSERT_TRUE(again.ok()) << got.value();
    EXPECT_EQ(again.value(), got.value());
  }
}

TEST(NormalizeBaseURLTest, RejectsWithTheReason) {
  const Case cases[] = {
      // Not http(s), or no scheme at all.
      {"ftp://example.com", "scheme must be http or https"},
      {"example.com", "scheme must be http or https"},
      {"example.com:8080", "scheme must be http or https"},
      {"localhost:8080/api", "scheme must be http or https"},
      {"", "scheme must be http or https"},
      {" \t ", "scheme must be http or https"},
      {"-", "scheme must be http or https"},
      {"/api/incident", "scheme must be http or https"},
      {"//host.example/x", "scheme must be http or https"},
      {"http+unix://x", "scheme must be http or https"},
      // No host.
      {"http:/path", "host is missing"},
      {"http:path", "host is missing"},
      {"http:", "host is missing"},
      {"http://", "host is missing"},
      {"https:///path", "host is missing"},
      {"http://:8080", "host is missing"},
      {"http://user@/x", "host is missing"},
      // Parser faults quote the trimmed input.
      {"192.168.1.10:8080",
       "parse \"192.168.1.10:8080\": first path segment in URL cannot contain "
       "colon"},
      {" 10.0.0.1:80/x ",
       "parse \"10.0.0.1:80/x\": first path segment in URL cannot contain "
       "colon"},
      {"://host", "parse \"://host\": missing protocol scheme"},
      {"http://a b",
       "parse \"http://a b\": invalid character \" \" in host name"},
      {"http://exa\tmple.com",
       "parse \"http://exa\\tmple.com\": invalid control character in URL"},
      {"http://host\x7f",
       "parse \"http://host\\x7f\": invalid control character in URL"},
      {"http://h/\x01",
       "parse \"http://h/\\x01\": invalid control character in URL"},
      {"http://host:port",
       "parse \"http://host:port\": invalid port \":port\" after host"},
      {"http://host:99999",
       "parse \"http://host:99999\": invalid port \":99999\" after host"},
      {"http://host:0",
       "parse \"http://host:0\": invalid port \":0\" after host"},
      {"http://host:-1",
       "parse \"http://host:-1\": invalid port \":-1\" after host"},
      {"http://host:8080:90",
       "parse \"http://host:8080:90\": invalid port \":8080:90\" after host"},
      {"http://a:b:80",
       "parse \"http://a:b:80\": invalid port \":b:80\" after host"},
      {"http://[::1]x",
       "parse \"http://[::1]x\": invalid port \"x\" after host"},
      {"http://[::1]:http",
       "parse \"http://[::1]:http\": invalid port \":http\" after host"},
      {"http://[::1", "parse \"http://[::1\": missing ']' in host"},
      {"http://[zz]",
       "parse \"http://[zz]\": invalid IPv6 address \"zz\" in host"},
      {"http://[10.0.0.1]",
       "parse \"http://[10.0.0.1]\": invalid IPv6 address \"10.0.0.1\" in "
       "host"},
      {"http://[fe80::1%25]",
       "parse \"http://[fe80::1%25]\": missing zone identifier after \"%25\" "
       "in host"},
      {"http://{host}",
       "parse \"http://{host}\": invalid character \"{\" in host name"},
      {"http://ho\"st",
       "parse \"http://ho\\\"st\": invalid character \"\\\"\" in host name"},
      {"http://ho\xc2\xa0st",
       "parse \"http://ho\\u00a0st\": invalid character \"\\u00a0\" in host "
       "name"},
      {"http://h\xff",
       "parse \"http://h\\xff\": invalid character \"\\xff\" in host name"},
      {"http://ho%41st",
       "parse \"http://ho%41st\": invalid URL escape \"%41\""},
      {"http://host%", "parse \"http://host%\": invalid URL escape \"%\""},
      {"http://host/%zz",
       "parse \"http://host/%zz\": invalid URL escape \"%zz\""},
      {"http://host#%g", "parse \"http://host#%g\": invalid URL escape \"%g\""},
      {"http://us er@host", "parse \"http://us er@host\": invalid userinfo"},
      {"http://u%zz@host",
       "parse \"http://u%zz@host\": invalid URL escape \"%zz\""},
  };
  for (const auto& c : cases) {
    errors::Result<std::string> got = normalizeBaseURL(c.in);
    ASSERT_FALSE(got.ok()) << c.in << " gave " << got.value();
    EXPECT_EQ(got.err().Text(), c.want) << c.in;
  }
}

}  // namespace
}  // namespace vemra::validate
