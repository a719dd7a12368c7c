# 64-bit Raspberry Pi OS / Debian arm64 (Pi 3, 4, 5, Zero 2 W).
# Host packages: g++-aarch64-linux-gnu, libstdc++6:arm64, libcurl4-openssl-dev:arm64,
# libssl-dev:arm64, libgtest-dev:arm64, qemu-user (scripts/cross-test.sh
# installs them).
#   cmake -S . -B build-arm64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VEMRA_TRIPLET aarch64-linux-gnu)
set(VEMRA_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
