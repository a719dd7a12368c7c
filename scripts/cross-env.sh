# Sourced by cross-test.sh and release.sh: the Raspberry Pi targets and the
# Debian 12 packages that build and run them on an x86-64 host.
#
# Targets are named as the release files and `version` name them:
#   arm64  64-bit Raspberry Pi OS / Debian arm64     aarch64-linux-gnu
#   arm    32-bit Raspberry Pi OS / Debian armhf     arm-linux-gnueabihf
#   amd64  the host itself (release set only)

cross_triplet() {  # arch -> GNU triplet
  case "$1" in
    arm64) echo aarch64-linux-gnu ;;
    arm) echo arm-linux-gnueabihf ;;
    amd64) echo x86_64-linux-gnu ;;
    *) echo "unknown architecture: $1 (arm64, arm or amd64)" >&2; return 2 ;;
  esac
}

cross_debian_arch() {  # arch -> dpkg architecture
  case "$1" in
    arm64) echo arm64 ;;
    arm) echo armhf ;;
    amd64) echo amd64 ;;
  esac
}

# The CMake toolchain file of a cross target (empty for the host).
cross_toolchain() {
  case "$1" in
    arm64) echo "$PWD/cmake/toolchains/aarch64-linux-gnu.cmake" ;;
    arm) echo "$PWD/cmake/toolchains/arm-linux-gnueabihf.cmake" ;;
    amd64) echo "" ;;
  esac
}

# Installs (as root, through apt) what building and running the given
# architectures needs, and only what is missing, so a second run costs a
# few dpkg queries. Without root it only reports what is missing.
cross_ensure_packages() {  # arch...
  local host=(build-essential cmake ninja-build pkg-config git binutils file
              libcurl4-openssl-dev libssl-dev libgtest-dev python3 openssl curl
              ca-certificates)
  local foreign=() pkgs=("${host[@]}") arch d t
  for arch in "$@"; do
    [ "$arch" = amd64 ] && continue
    d=$(cross_debian_arch "$arch")
    t=$(cross_triplet "$arch")
    foreign+=("$d")
    # The cross compiler links against the cross root (/usr/<triplet>); at
    # run time qemu uses the multiarch loader, libc and libstdc++ instead,
    # which is why libstdc++6:<arch> is listed although nothing links it.
    pkgs+=("g++-$t" "binutils-$t" "libstdc++6:$d" "libcurl4-openssl-dev:$d"
           "libssl-dev:$d" "libgtest-dev:$d" qemu-user)
  done

  local missing=() p need_arch=()
  for d in "${foreign[@]}"; do
    dpkg --print-foreign-architectures | grep -qx "$d" || need_arch+=("$d")
  done
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  if [ ${#need_arch[@]} -eq 0 ] && [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  if [ "$(id -u)" != 0 ]; then
    echo "missing (run as root to install): ${need_arch[*]/#/architecture } ${missing[*]}" >&2
    return 1
  fi
  for d in "${need_arch[@]}"; do dpkg --add-architecture "$d"; done
  apt-get update
  # The :arm64/:armhf -dev packages are Multi-Arch: same and must match the
  # host's versions exactly, so apt may upgrade the host's copies with them.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=300 \
    "${missing[@]}"
}
