#include "internal/cli/platform.h"

namespace vemra::cli {

const char* OSName() {
#if defined(__linux__)
  return "linux";
#else
#error "vemra-connect runs on Linux only"
#endif
}

// A build for an architecture without a release name fails here rather
// than fetching some other architecture's program when it updates itself.
const char* ArchName() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__arm__)
  return "arm";
#elif defined(__i386__)
  return "386";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
  return "ppc64le";
#elif defined(__powerpc64__)
  return "ppc64";
#elif defined(__s390x__)
  return "s390x";
#elif defined(__mips64) && defined(__MIPSEL__)
  return "mips64le";
#elif defined(__mips64)
  return "mips64";
#elif defined(__mips__) && defined(__MIPSEL__)
  return "mipsle";
#elif defined(__mips__)
  return "mips";
#elif defined(__loongarch64)
  return "loong64";
#else
#error "no release name for this processor architecture"
#endif
}

}  // namespace vemra::cli
