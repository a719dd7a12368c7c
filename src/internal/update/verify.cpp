/*
 * Checks a downloaded release before it may replace the installed program. The update flow first
 * compares the file's SHA-256 with the digest parsed from its published checksum, then requires an
 * ELF header that fits the build. FileSHA256 streams the file through an OpenSSL context and
 * hex-encodes the result. ParseChecksum takes the first field of a sha256sum line and lower-cases
 * it, so the two strings compare directly. CheckExecutable compares the header against machine,
 * class and byte-order constants fixed at compile time for this build.
 */
#include "internal/update/verify.h"

#include <elf.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "internal/helper/unique_fd.h"

namespace vemra::update {
namespace {

// The ELF facts of the architecture this program is built for. A build for
// an architecture missing here fails to compile rather than refusing every
// release at run time.
#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr uint16_t kMachine = EM_ARM;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#elif defined(__riscv)
constexpr uint16_t kMachine = EM_RISCV;
#else
#error "add the ELF machine number of this architecture"
#endif
// The width comes from the pointer size of this build, so a 32-bit build on a 64-bit kernel still
// expects 32-bit releases.
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kByteOrder =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// Deleter for unique_ptr, so the digest context is freed on every early return in FileSHA256.
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Reads up to `len` bytes; fewer only at the end of the file. -1 on error.
ssize_t ReadFull(int fd, unsigned char* buf, size_t len) {
  size_t off = 0;
  while (off < len) {
    ssize_t n = ::read(fd, buf + off, len - off);
    if (n < 0) {
      // A signal during the read is retried rather than taken as a short read.
      if (errno == EINTR) continue;
      return -1;
    }
    // Zero means end of file; the count so far is returned, which may be less than len.
    if (n == 0) break;
    off += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(off);
}

// Accepts both cases; ParseChecksum lower-cases the letters after this check.
bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

// Only builds error text, so an unexpected value still yields a readable message.
const char* ClassName(unsigned char c) {
  return c == ELFCLASS32   ? "32-bit"
         : c == ELFCLASS64 ? "64-bit"
                           : "unknown-width";
}

const char* ByteOrderName(unsigned char d) {
  return d == ELFDATA2LSB   ? "little-endian"
         : d == ELFDATA2MSB ? "big-endian"
                            : "unknown-byte-order";
}

}  // namespace

errors::Result<std::string> FileSHA256(const std::string& path) {
  helper::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errors::Error::FromErrno("open", path, errno);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return errors::Error::New("sha256 " + path + ": cannot set up the digest");
  }
  // 64 KiB per update; a 200000-byte file takes three full reads and a 3392-byte tail.
  unsigned char buf[65536];
  for (;;) {
    ssize_t n = ReadFull(fd.get(), buf, sizeof buf);
    if (n < 0) return errors::Error::FromErrno("read", path, errno);
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(n)) != 1) {
      return errors::Error::New("sha256 " + path + ": digest failed");
    }
    // ReadFull returns less than asked only at end of file, so a short chunk ends the loop without
    // a further read. A file that is an exact multiple of the buffer ends instead on the
    // zero-length read above.
    if (static_cast<size_t>(n) < sizeof buf) break;
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  if (EVP_DigestFinal_ex(ctx.get(), md, &mdLen) != 1) {
    return errors::Error::New("sha256 " + path + ": digest failed");
  }
  // Each digest byte becomes two digits, high nibble first: 0xBA gives "ba". SHA-256's 32 bytes
  // give 64 characters.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < mdLen; ++i) {
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 0x0F];
  }
  return hex;
}

errors::Result<std::string> ParseChecksum(std::string_view text) {
  // Leading blanks and line breaks are skipped; an empty or all-white-space text is reported as
  // empty, not as malformed.
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) {
    return errors::Error::New("checksum file is empty");
  }
  // The field ends at the first white space or at the end of the text, so a file without a
  // trailing newline still parses.
  size_t end = text.find_first_of(" \t\r\n", start);
  std::string_view field =
      text.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                       : end - start);
  // Exactly 64 characters: a digest one digit short or one digit long is refused, even when every
  // character is hex.
  if (field.size() != 64) {
    return errors::Error::New(
        "checksum file does not start with a SHA-256 digest");
  }
  std::string digest;
  for (char c : field) {
    if (!IsHex(c)) {
      return errors::Error::New(
          "checksum file does not start with a SHA-256 digest");
    }
    // Upper-case letters are shifted to lower case to match FileSHA256's output.
    digest += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return digest;
}

errors::Error CheckExecutable(const std::string& path) {
  helper::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errors::Error::FromErrno("open", path, errno);
  // Both ELF header layouts keep e_type and e_machine at the same offsets
  // (16 and 18), right after e_ident.
  unsigned char head[sizeof(Elf64_Ehdr)];
  // Asks for the 64-byte header of the wider class. A shorter file returns a smaller n, which each
  // stage below checks only as far as it needs.
  ssize_t n = ReadFull(fd.get(), head, sizeof head);
  if (n < 0) return errors::Error::FromErrno("read", path, errno);
  // 64 bytes for a 64-bit header, 52 for a 32-bit one; only the header of this build's class must
  // be complete.
  const size_t headerSize =
      kClass == ELFCLASS64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
  // The identification block (16 bytes) is enough to test the magic. A file holding only the
  // magic, a script or an HTML page fails here.
  if (static_cast<size_t>(n) < EI_NIDENT ||
      std::memcmp(head, ELFMAG, SELFMAG) != 0) {
    return errors::Error::New("not an ELF executable");
  }
  if (head[EI_CLASS] != kClass) {
    return errors::Error::New(std::string("ELF file is ") +
                              ClassName(head[EI_CLASS]) + ", this program is " +
                              ClassName(kClass));
  }
  if (head[EI_DATA] != kByteOrder) {
    return errors::Error::New(std::string("ELF file is ") +
                              ByteOrderName(head[EI_DATA]) +
                              ", this program is " + ByteOrderName(kByteOrder));
  }
  // The full-length check waits until after class and byte order. An 18-byte file with a correct
  // identification is therefore reported as a damaged header, not as a non-ELF file.
  if (head[EI_VERSION] != EV_CURRENT || static_cast<size_t>(n) < headerSize) {
    return errors::Error::New("ELF header is damaged or of an unknown version");
  }
  // Byte order matches ours, so the fields read natively.
  uint16_t type, machine;
  std::memcpy(&type, head + 16, sizeof type);
  std::memcpy(&machine, head + 18, sizeof machine);
  // ET_DYN is accepted alongside ET_EXEC because position-independent executables carry that type.
  if (type != ET_EXEC && type != ET_DYN) {
    return errors::Error::New("ELF file is not an executable (type " +
                              std::to_string(type) + ")");
  }
  if (machine != kMachine) {
    return errors::Error::New(
        "ELF executable for another architecture (machine " +
        std::to_string(machine) + ", this program is " +
        std::to_string(kMachine) + ")");
  }
  return {};
}

}  // namespace vemra::update
