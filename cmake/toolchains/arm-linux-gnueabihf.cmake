# 32-bit Raspberry Pi OS / Debian armhf: ARMv7-A with VFPv3-D16, hard-float
# ABI (Pi 2, 3, 4, 5, Zero 2 W running a 32-bit system). Debian's armhf
# baseline is ARMv7, so ARMv6 boards (Pi 1, Zero, Zero W) are not targets.
# Host packages: g++-arm-linux-gnueabihf, libstdc++6:armhf, libcurl4-openssl-dev:armhf,
# libssl-dev:armhf, libgtest-dev:armhf, qemu-user.
#   cmake -S . -B build-arm -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(VEMRA_TRIPLET arm-linux-gnueabihf)
set(VEMRA_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
