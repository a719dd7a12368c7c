# Shared part of the Debian multiarch cross toolchains. The including file
# sets VEMRA_TRIPLET (GNU triplet, e.g. aarch64-linux-gnu),
# CMAKE_SYSTEM_PROCESSOR and VEMRA_QEMU (the qemu-user program).
#
# Layout on a Debian 12 build host:
#   /usr/bin/<triplet>-g++, -strip, ...   crossbuild compilers and binutils
#   /usr/<triplet>/{lib,include}          the cross libc and libstdc++
#   /usr/lib/<triplet>/                   :arm64/:armhf -dev packages (curl,
#                                         OpenSSL, GoogleTest) via multiarch
#   /usr/include/<triplet>/               their architecture-specific headers
#   /lib/ld-linux-*.so.*                  the target's loader (libc6:<arch>)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${VEMRA_TRIPLET})

set(CMAKE_C_COMPILER ${VEMRA_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VEMRA_TRIPLET}-g++)
# The release script strips with this; CMake's own find would also pick the
# prefixed binutils, but naming them keeps a host strip from sneaking in.
set(CMAKE_STRIP /usr/bin/${VEMRA_TRIPLET}-strip CACHE FILEPATH "strip for the target")
set(CMAKE_OBJDUMP /usr/bin/${VEMRA_TRIPLET}-objdump CACHE FILEPATH "objdump for the target")

# Libraries, headers and CMake package files come from the target's side
# only: the cross root and the multiarch directories under "/" (which CMake
# searches as <prefix>/lib/<triplet> because of CMAKE_LIBRARY_ARCHITECTURE).
# Programs (python3, openssl, qemu, the build tools) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${VEMRA_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the target's .pc files and nothing else: with the
# host's search path it hands back /usr/lib/x86_64-linux-gnu/libcurl.so,
# which the cross linker rejects (or, worse, a host-only flag set).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VEMRA_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Run target programs (gtest discovery at build time, ctest, the generated
# completion scripts) under qemu-user. The target's loader, libc, libstdc++,
# libcurl and libssl all come from the multiarch packages (libc6:<arch>,
# libstdc++6:<arch>, ...), exactly as on the Pi, so qemu needs no -L prefix.
# Pointing -L (or QEMU_LD_PREFIX) at /usr/<triplet> would be worse than
# useless: qemu would then load the cross root's ld.so, whose glibc build
# differs from the multiarch libc.so.6 that libcurl pulls in, and the first
# pthread_create hangs on the mismatched private loader data.
find_program(VEMRA_QEMU_PROGRAM ${VEMRA_QEMU} PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH)
if(NOT VEMRA_QEMU_PROGRAM)
  set(VEMRA_QEMU_PROGRAM /usr/bin/${VEMRA_QEMU})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEMRA_QEMU_PROGRAM})
