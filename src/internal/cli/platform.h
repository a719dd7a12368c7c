#pragma once

namespace vemra::cli {

/// The name of the operating system the program was built for, as release
/// file names spell it: "linux".
const char* OSName();

/// The name of the processor architecture the program was built for, as
/// release file names spell it: "amd64" (x86-64), "arm64", "arm", "386",
/// "riscv64", "ppc64le", "ppc64", "s390x", "mips64le", "mips64", "mipsle",
/// "mips", "loong64". The `version` command prints it and the self-update
/// puts it into the download address, so both always agree.
const char* ArchName();

}  // namespace vemra::cli
