/*
 * Tests the release checks on real files in a temporary directory. FileSHA256 is checked against
 * fixed digests; ParseChecksum against sha256sum-style lines and malformed ones. CheckExecutable
 * gets copies of the first 4096 bytes of the running test binary, each with one header field
 * altered. Taking the header from the test binary ties the expected class, byte order and machine
 * to whatever architecture runs the tests.
 */
#include "internal/update/verify.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "e2e/harness.h"

namespace vemra::update {
namespace {

using e2e::ReadFile;
using e2e::TempDir;
using e2e::WriteFile;

TEST(VerifyTest, FileSHA256) {
  TempDir dir;
  WriteFile(dir / "abc", "abc");
  WriteFile(dir / "empty", "");
  // Larger than one read buffer, so the digest spans several updates.
  WriteFile(dir / "big", std::string(200000, 'a'));
  EXPECT_EQ(FileSHA256(dir / "abc").value(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The empty file ends on the first read, before any digest update, and still yields the digest
  // of no input.
  EXPECT_EQ(FileSHA256(dir / "empty").value(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // 200000 bytes are three full 65536-byte reads plus a short one, so the loop's short-read exit
  // is exercised.
  EXPECT_EQ(FileSHA256(dir / "big").value(),
            "2287d207f24a941ff3b56c04c8a25ad56b63e3023207b3bb5b4ac0c9869d74be")
      << "head -c 200000 /dev/zero | tr '\\0' a | sha256sum";
  // A missing file fails at open; the text names the operation and the path.
  EXPECT_EQ(FileSHA256(dir / "missing").err().Text(),
            "open " + (dir / "missing") + ": no such file or directory");
}

TEST(VerifyTest, ParseChecksum) {
  const std::string hex =
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::string upper = hex;
  // An upper-case copy of the digest checks that ParseChecksum lower-cases it.
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // Each case lists the input, the expected digest and the expected error text, which is empty for
  // a success.
  struct Case {
    std::string text, want, wantErr;
  } cases[] = {
      {hex + "  vemra-connect-amd64\n", hex, ""},
      {hex + " *vemra-connect-amd64\n", hex, ""},
      {hex + "\n", hex, ""},
      {hex, hex, ""},
      {"  " + upper + "\tx", hex, ""},
      {"", "", "checksum file is empty"},
      {" \n", "", "checksum file is empty"},
      {hex.substr(1) + "  x", "",
       "checksum file does not start with a SHA-256 digest"},
      {hex + "0  x", "", "checksum file does not start with a SHA-256 digest"},
      {"g" + hex.substr(1), "",
       "checksum file does not start with a SHA-256 digest"},
      {"<html>not found</html>", "",
       "checksum file does not start with a SHA-256 digest"},
  };
  for (const Case& c : cases) {
    errors::Result<std::string> r = ParseChecksum(c.text);
    // The error text is checked for every case; the value only where parsing succeeded.
    EXPECT_EQ(r.err().Text(), c.wantErr) << c.text;
    if (r.ok()) {
      EXPECT_EQ(r.value(), c.want) << c.text;
    }
  }
}

// The start of this very test binary: a real executable of this machine as
// far as the header goes.
const std::string& SelfHead() {
  // Read once and kept. 4096 bytes hold the whole ELF header of either class.
  static const std::string head = ReadFile("/proc/self/exe").substr(0, 4096);
  return head;
}

// A copy of that start with `patch` applied.
std::string PatchedSelf(const TempDir& dir, const std::string& name,
                        void (*patch)(std::string&)) {
  std::string data = SelfHead();
  patch(data);
  WriteFile(dir / name, data, 0755);
  return dir / name;
}

// Writes in native byte order, which is the order of the copied header, as CheckExecutable reads
// it.
void SetU16(std::string& data, size_t off, uint16_t v) {
  std::memcpy(data.data() + off, &v, sizeof v);
}

// A machine other than the one this test is built for, and the words that
// refuse it.
#if defined(__x86_64__)
constexpr uint16_t kForeignMachine = EM_AARCH64;
// Fixed text for x86-64 builds, where the foreign machine is AArch64.
const char kForeignMachineText[] =
    "ELF executable for another architecture (machine 183, this program is 62)";
#else
constexpr uint16_t kForeignMachine = EM_X86_64;
// Other builds read their own machine number from header bytes 18 and 19, low byte first, to build
// the expected text.
const std::string kForeignMachineText =
    "ELF executable for another architecture (machine 62, this program is " +
    std::to_string(static_cast<unsigned char>(SelfHead()[18]) |
                   static_cast<unsigned char>(SelfHead()[19]) << 8) +
    ")";
#endif

TEST(VerifyTest, CheckExecutable) {
  TempDir dir;
  // Each case patches a fresh copy of the header, and an empty `want` means the check must
  // succeed. The type cases rewrite bytes 16 and 17 and the machine case rewrites 18 and 19.
  struct Case {
    std::string name;
    void (*patch)(std::string&);
    std::string want;
  } cases[] = {
      {"self", [](std::string&) {}, ""},
      {"exec-type", [](std::string& d) { SetU16(d, 16, ET_EXEC); }, ""},
      {"relocatable", [](std::string& d) { SetU16(d, 16, ET_REL); },
       "ELF file is not an executable (type 1)"},
      {"core", [](std::string& d) { SetU16(d, 16, ET_CORE); },
       "ELF file is not an executable (type 4)"},
      {"other-machine", [](std::string& d) { SetU16(d, 18, kForeignMachine); },
       kForeignMachineText},
      {"other-class",
       [](std::string& d) {
         // Switches to the other word size; the rest of the header is left untouched.
         d[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64;
       },
       sizeof(void*) == 8 ? "ELF file is 32-bit, this program is 64-bit"
                          : "ELF file is 64-bit, this program is 32-bit"},
      {"other-byte-order",
       [](std::string& d) {
         // Swaps the byte-order mark only; the check fails there, before the type and machine
         // fields are read.
         d[EI_DATA] = d[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
       },
       __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
           ? "ELF file is big-endian, this program is little-endian"
           : "ELF file is little-endian, this program is big-endian"},
      {"bad-version", [](std::string& d) { d[EI_VERSION] = 7; },
       "ELF header is damaged or of an unknown version"},
      {"script", [](std::string& d) { d = "#!/bin/sh\necho hi\n"; },
       "not an ELF executable"},
      {"html", [](std::string& d) { d = "<html>404 not found</html>"; },
       "not an ELF executable"},
      {"empty", [](std::string& d) { d.clear(); }, "not an ELF executable"},
      {"magic-only", [](std::string& d) { d.resize(SELFMAG); },
       "not an ELF executable"},
      {"truncated-header", [](std::string& d) { d.resize(EI_NIDENT + 2); },
       "ELF header is damaged or of an unknown version"},
  };
  for (const Case& c : cases) {
    // Writes the patched copy to its own file, so a failing case can be told apart by its name.
    std::string path = PatchedSelf(dir, c.name, c.patch);
    EXPECT_EQ(CheckExecutable(path).Text(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace vemra::update
