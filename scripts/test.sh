#!/usr/bin/env bash
# Installs what the tests need (Debian 12), builds, and runs every test:
# once in a plain build, once under AddressSanitizer+UBSan and once under
# ThreadSanitizer. Safe to run again; each build tree is made afresh.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build pkg-config git libcurl4-openssl-dev libssl-dev
          libgtest-dev googletest curl openssl ca-certificates python3 bash bash-completion
          zsh fish tmux util-linux binutils file)
if [ "$(id -u)" = 0 ]; then
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=300 "${missing[@]}"
  fi
fi

jobs=$(nproc)
run_suite() {  # name, extra cmake args...
  local dir="build-test-$1"; shift
  rm -rf "$dir"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 600)
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

run_suite plain
run_suite asan -DVEMRA_SANITIZE=address,undefined
run_suite tsan -DVEMRA_SANITIZE=thread
# The Raspberry Pi builds (arm64, armhf) under qemu-user: unit and smoke tests.
./scripts/cross-test.sh all
echo "All test suites passed."
