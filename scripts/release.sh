#!/usr/bin/env bash
# Builds the release set: one stripped program per target, each with its
# checksum file, and MANIFEST.txt saying what each needs at run time.
#
#   scripts/release.sh [outdir]                       (default: out/release)
#   scripts/release.sh --package ARCH BINARY OUTDIR   (package one built
#                                                      program; tests use it)
#
# Files (the names `update` downloads, "<base>/<version>/<name>"):
#   vemra-connect-amd64, vemra-connect-arm64, vemra-connect-arm
#   <name>.sha256   sha256sum format: "<64 hex>  <name>\n"
#   MANIFEST.txt
# Publishing: upload every file of the set under <release base>/<version>/
# and again under <release base>/latest/.
#
# Environment:
#   VEMRA_RELEASE_ARCHES  targets to build (default "amd64 arm64 arm")
#   VEMRA_VERSION         version text of the build (default: git describe)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cross-env.sh

strip_tool() {  # arch -> the target's strip
  if [ "$1" = amd64 ]; then echo strip; else echo "$(cross_triplet "$1")-strip"; fi
}
objdump_tool() {
  if [ "$1" = amd64 ]; then echo objdump; else echo "$(cross_triplet "$1")-objdump"; fi
}

# The ELF machine that each release name stands for, as readelf prints it.
elf_machine() {
  case "$1" in
    amd64) echo "Advanced Micro Devices X86-64" ;;
    arm64) echo "AArch64" ;;
    arm) echo "ARM" ;;
  esac
}

# Copies BINARY to OUTDIR/vemra-connect-ARCH stripped, writes its checksum
# file and refreshes the manifest. Refuses a binary of another machine, so
# a mixed-up build can never be published under the wrong name.
package() {  # arch binary outdir [version]
  local arch="$1" bin="$2" out="$3" version="${4:-}"
  local name="vemra-connect-$arch" machine
  cross_triplet "$arch" >/dev/null
  machine=$(readelf -h "$bin" | sed -n 's/^ *Machine: *//p')
  if [ "$machine" != "$(elf_machine "$arch")" ]; then
    echo "$bin is built for '$machine', not for $arch" >&2
    return 1
  fi
  mkdir -p "$out"
  "$(strip_tool "$arch")" --strip-all -o "$out/$name.tmp" "$bin"
  chmod 0755 "$out/$name.tmp"
  mv -f "$out/$name.tmp" "$out/$name"
  (cd "$out" && sha256sum "$name" > "$name.sha256.tmp" && mv -f "$name.sha256.tmp" "$name.sha256")
  if [ -z "$version" ]; then version=$(build_version "$(dirname "$bin")"); fi
  printf '%s\n' "$version" > "$out/.version-$arch"
  write_manifest "$out"
}

# The version text a build tree was configured with.
build_version() {  # build dir
  local v=""
  if [ -f "$1/CMakeCache.txt" ]; then
    v=$(sed -n 's/^VEMRA_VERSION:STRING=//p' "$1/CMakeCache.txt")
  fi
  echo "${v:-unknown}"
}

# "libcurl4 7.88.1-10+deb12u15" for a soname of a target, from the package
# that holds it on this build host. One dpkg-query per manifest: it reads
# every package's file list, which is slow on a loaded machine.
declare -A lib_packages=()
find_lib_packages() {  # triplet
  local paths=() so line pkg path
  for so in libc.so.6 libstdc++.so.6 libcurl.so.4 libcrypto.so.3; do
    paths+=("/usr/lib/$1/$so" "/lib/$1/$so")
  done
  while IFS= read -r line; do
    pkg=${line%%: *}
    path=${line#*: }
    lib_packages["$path"]="${pkg%%:*} $(dpkg-query -W -f='${Version}' "$pkg" 2>/dev/null || true)"
  done < <(dpkg-query -S "${paths[@]}" 2>/dev/null || true)
}
lib_package() {  # triplet soname
  local path
  for path in "/usr/lib/$1/$2" "/lib/$1/$2"; do
    if [ -n "${lib_packages[$path]:-}" ]; then
      echo "${lib_packages[$path]}"
      return
    fi
  done
  echo "not found on the build host"
}

max_version() {  # prefix (GLIBC_ or GLIBCXX_); reads objdump -T on stdin
  grep -o "$1[0-9][0-9.]*" | sort -uV | tail -n1
}

# One manifest line for a library family: its soname as the program
# names it, then the notes; "not linked" when the program does not use it.
needs_lib() {  # needed-list prefix label notes...
  local so
  so=$(tr ' ' '\n' <<<"$1" | grep "^$2" | head -n1) || true
  if [ -z "$so" ]; then
    echo "  $3not linked"
  else
    echo "  $3$so (${*:4})"
  fi
}

describe_target() {
  case "$1" in
    amd64) echo "linux/amd64 (x86-64 Debian 12 or later)" ;;
    arm64) echo "linux/arm64 (64-bit Raspberry Pi OS / Debian 12 arm64: Pi 3, 4, 5, Zero 2 W)" ;;
    arm) echo "linux/arm (32-bit Raspberry Pi OS / Debian 12 armhf, ARMv7 or later: Pi 2, 3, 4, 5, Zero 2 W)" ;;
  esac
}

write_manifest() {  # outdir
  local out="$1" arch name f triplet dump needed interp
  {
    echo "vemra-connect release set"
    echo
    echo "Each vemra-connect-<arch> is the whole program for one target, stripped,"
    echo "dynamically linked against the system's C/C++ runtime, libcurl and OpenSSL."
    echo "<name>.sha256 holds its SHA-256 as sha256sum writes it; check with"
    echo "  sha256sum -c vemra-connect-<arch>.sha256"
    echo "Every target also needs the programs curl (for 'update') and systemd's"
    echo "systemctl and journalctl (for the service commands) at run time."
    for arch in amd64 arm64 arm; do
      name="vemra-connect-$arch"
      f="$out/$name"
      [ -f "$f" ] || continue
      triplet=$(cross_triplet "$arch")
      find_lib_packages "$triplet"
      dump=$("$(objdump_tool "$arch")" -T "$f")
      needed=$(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
      interp=$(readelf -l "$f" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
      echo
      echo "$name"
      echo "  version:    $(cat "$out/.version-$arch" 2>/dev/null || echo unknown)"
      echo "  target:     $(describe_target "$arch")"
      echo "  sha256:     $(cut -d' ' -f1 "$f.sha256")"
      echo "  size:       $(stat -c %s "$f") bytes"
      echo "  loader:     $interp"
      echo "  libraries:  ${needed% }"
      echo "  glibc:      $(max_version GLIBC_ <<<"$dump" | sed 's/GLIBC_/>= /')" \
           "(highest GLIBC_ symbol version; $(lib_package "$triplet" libc.so.6) on the build host)"
      needs_lib "$needed" libstdc++ "libstdc++:  " \
        "$(max_version GLIBCXX_ <<<"$dump" | sed 's/GLIBCXX_/GLIBCXX >= /')," \
        "$(lib_package "$triplet" libstdc++.so.6)"
      needs_lib "$needed" libcurl "libcurl:    " "OpenSSL flavour," \
        "$(lib_package "$triplet" libcurl.so.4)"
      needs_lib "$needed" libcrypto "OpenSSL:    " "libcrypto," \
        "$(lib_package "$triplet" libcrypto.so.3)"
    done
  } > "$out/MANIFEST.txt.tmp"
  mv -f "$out/MANIFEST.txt.tmp" "$out/MANIFEST.txt"
}

if [ "${1:-}" = --package ]; then
  [ $# -eq 4 ] || { echo "usage: $0 --package ARCH BINARY OUTDIR" >&2; exit 2; }
  package "$2" "$3" "$4" "${VEMRA_VERSION:-}"
  exit 0
fi

out="${1:-out/release}"
read -r -a arches <<<"${VEMRA_RELEASE_ARCHES:-amd64 arm64 arm}"
cross_ensure_packages "${arches[@]}"
version="${VEMRA_VERSION:-$(git describe --tags --always 2>/dev/null || echo dev)}"
mkdir -p "$out"
rm -f "$out"/vemra-connect-* "$out"/.version-* "$out/MANIFEST.txt"
for arch in "${arches[@]}"; do
  start=$SECONDS
  dir="build-release-$arch"
  rm -rf "$dir"
  toolchain=$(cross_toolchain "$arch")
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEMRA_BUILD_TESTS=OFF \
    -DVEMRA_VERSION="$version" ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"}
  cmake --build "$dir" -j "$(nproc)" --target vemra-connect
  package "$arch" "$dir/vemra-connect" "$out" "$version"
  echo "== $arch: $((SECONDS - start)) s"
done
rm -f "$out"/.version-*
echo "Release set $version in $out:"
(cd "$out" && ls -l && sha256sum -c --strict ./*.sha256)
