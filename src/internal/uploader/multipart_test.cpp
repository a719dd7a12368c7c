/*
 * Tests the multipart helpers byte for byte: the identifier table, the escaping, the boundary
 * shape and freshness, and the exact body layout built from real temporary files.
 */
#include "internal/uploader/multipart.h"

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace vemra::uploader {
namespace {

using e2e::TempDir;
using e2e::WriteFile;

TEST(ParsePdfFilenameTest, Table) {
  // Trace: "E-17_2024-05-01.pdf" loses ".pdf", then "_2024-05-01" at the last underscore, then
  // hyphens turn into blanks, giving "E 17". "a-b_c-d_e" keeps its first underscore. "_only" and
  // ".pdf" are cut at position 0. The trailing-slash case shows BaseName ignoring trailing
  // separators.
  const struct {
    const char* path;
    const char* id;
  } cases[] = {
      {"/data/pdf/E-2024-0815_report.pdf", "E 2024 0815"},
      {"/data/pdf/E-17_2024-05-01.pdf", "E 17"},
      {"/data/pdf/a-b_c-d_e.pdf", "a b_c d"},
      {"/data/pdf/no-underscore.pdf", "no underscore"},
      {"/data/pdf/Report.PDF", "Report"},
      {"/data/pdf/x.y_z.pdf", "x.y"},
      {"/data/pdf/a.b.pdf", "a.b"},
      {"/data/pdf/name_.pdf", "name"},
      {"/data/pdf/_only.pdf", ""},
      {"/data/pdf/.pdf", ""},
      // Beyond the examples: trailing separators, no directory, no dot.
      {"/data/pdf/E-1_x.pdf/", "E 1"},
      {"E-2_y.pdf", "E 2"},
      {"/data/pdf/plain", "plain"},
      {"/data/pdf/we\"ird\nname.pdf", "we\"ird\nname"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsePdfFilename(c.path), c.id) << c.path;
  }
}

TEST(EscapeQuotedNameTest, EscapesOnlyBackslashQuoteCrLf) {
  EXPECT_EQ(escapeQuotedName("plain name.pdf"), "plain name.pdf");
  EXPECT_EQ(escapeQuotedName("a\\b\"c\rd\ne"), "a\\\\b\\\"c%0Dd%0Ae");
  // Bytes of 0x80 and above reach the default case, so UTF-8 text stays byte for byte. The
  // explicit length of 4 keeps the NUL, which passes through like the tab.
  EXPECT_EQ(escapeQuotedName("Übung 日本.pdf"), "Übung 日本.pdf");
  EXPECT_EQ(escapeQuotedName(std::string("a\0b\t", 4)),
            std::string("a\0b\t", 4));
}

TEST(NewBoundaryTest, SixtyLowerHexDigitsFreshEachTime) {
  errors::Result<std::string> a = newBoundary();
  errors::Result<std::string> b = newBoundary();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.value().size(), 60u);
  EXPECT_EQ(a.value().find_first_not_of("0123456789abcdef"), std::string::npos)
      << a.value();
  // Equal boundaries from 240 random bits are not expected, so inequality stands for freshness.
  EXPECT_NE(a.value(), b.value());
}

std::string BoundaryOf(const MultipartBody& m) {
  const std::string prefix = "multipart/form-data; boundary=";
  // rfind at position 0 tests for the prefix; as an EXPECT it records a failure but still returns
  // the remainder.
  EXPECT_EQ(m.contentType.rfind(prefix, 0), 0u) << m.contentType;
  return m.contentType.substr(prefix.size());
}

TEST(BuildMultipartBodyTest, ExactLayout) {
  TempDir dir;
  // The length 20 keeps the embedded NUL; the CR LF and trailing "--" show that framing-like file
  // bytes are copied unchanged.
  const std::string content("%PDF-1.4\r\n\0binary\xff--", 20);
  WriteFile(dir / "E-2024-0815_report.pdf", content);
  errors::Result<MultipartBody> m =
      buildMultipartBody(dir / "E-2024-0815_report.pdf");
  ASSERT_TRUE(m.ok()) << m.err().Text();
  const std::string b = BoundaryOf(m.value());
  EXPECT_EQ(b.size(), 60u);
  EXPECT_EQ(m.value().body,
            "--" + b +
                "\r\n"
                "Content-Disposition: form-data; name=\"incidentId\"\r\n"
                "\r\n"
                "E 2024 0815\r\n"
                "--" +
                b +
                "\r\n"
                "Content-Disposition: form-data; name=\"file\"; "
                "filename=\"E-2024-0815_report.pdf\"\r\n"
                "Content-Type: application/octet-stream\r\n"
                "\r\n" +
                content +
                "\r\n"
                "--" +
                b + "--\r\n");
}

TEST(BuildMultipartBodyTest, TwoBodiesDifferOnlyInTheirBoundaries) {
  TempDir dir;
  WriteFile(dir / "a_b.pdf", "same bytes");
  errors::Result<MultipartBody> m1 = buildMultipartBody(dir / "a_b.pdf");
  errors::Result<MultipartBody> m2 = buildMultipartBody(dir / "a_b.pdf");
  ASSERT_TRUE(m1.ok() && m2.ok());
  const std::string b1 = BoundaryOf(m1.value()), b2 = BoundaryOf(m2.value());
  EXPECT_NE(b1, b2);
  std::string body1 = m1.value().body;
  // Replaces each occurrence of the first boundary; both are 60 distinct hex digits, so a
  // replacement never creates a new match.
  for (size_t p; (p = body1.find(b1)) != std::string::npos;)
    body1.replace(p, b1.size(), b2);
  EXPECT_EQ(body1, m2.value().body);
}

TEST(BuildMultipartBodyTest, EmptyFileGivesEmptyPart) {
  TempDir dir;
  WriteFile(dir / "x.pdf", "");
  errors::Result<MultipartBody> m = buildMultipartBody(dir / "x.pdf");
  ASSERT_TRUE(m.ok());
  const std::string b = BoundaryOf(m.value());
  // With no file bytes, the blank line after the part headers is directly followed by the CR LF
  // opening the closing boundary.
  const std::string tail =
      "Content-Type: application/octet-stream\r\n\r\n\r\n--" + b + "--\r\n";
  ASSERT_GE(m.value().body.size(), tail.size());
  EXPECT_EQ(m.value().body.substr(m.value().body.size() - tail.size()), tail);
}

TEST(BuildMultipartBodyTest, NamesEscapedInParameterButNotInIdentifier) {
  TempDir dir;
  const std::string name = "Q\"uote-and\nfeed\\_x.pdf";
  WriteFile(dir / name, "");
  errors::Result<MultipartBody> m = buildMultipartBody(dir / name);
  ASSERT_TRUE(m.ok()) << m.err().Text();
  const std::string& body = m.value().body;
  // Trace: the base name drops ".pdf", then "_x", and "-" becomes a blank, leaving quote, line
  // feed and backslash raw. In the filename parameter the hyphen stays and those three are
  // escaped.
  EXPECT_NE(body.find("name=\"incidentId\"\r\n\r\nQ\"uote and\nfeed\\\r\n--"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("; filename=\"Q\\\"uote-and%0Afeed\\\\_x.pdf\"\r\n"),
            std::string::npos)
      << body;
}

TEST(BuildMultipartBodyTest, OpenErrorUnchanged) {
  TempDir dir;
  errors::Result<MultipartBody> m = buildMultipartBody(dir / "gone.pdf");
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.err().Text(),
            "open " + (dir / "gone.pdf") + ": no such file or directory");
  EXPECT_EQ(m.err().Errno(), ENOENT);
}

}  // namespace
}  // namespace vemra::uploader
