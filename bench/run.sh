#!/usr/bin/env bash
# Benchmarks of vemra-connect: installs what it needs (Debian 12, as root,
# idempotent), builds a Release tree in build-bench/ and prints the table of
# docs/PERFORMANCE.md. Not part of the test suite.
#
#   bench/run.sh                 # every measure, 3 runs each
#   BENCH_RUNS=5 bench/run.sh
#   bench/run.sh --only burst10k --runs 1
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build pkg-config git libcurl4-openssl-dev libssl-dev
          libgtest-dev googletest python3 nginx hyperfine)
optional=(linux-perf heaptrack valgrind strace)
if [ "$(id -u)" = 0 ]; then
  missing=()
  for p in "${packages[@]}" "${optional[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get update
    # The analysis tools are a convenience; the benchmark runs without them.
    DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=300 \
      "${packages[@]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=300 \
      "${optional[@]}" || echo "note: analysis tools not installed" >&2
  fi
  # The Debian package starts a system nginx on port 80; the benchmark runs
  # its own on a free loopback port and leaves the system one as it found it.
fi

# -O2 rather than CMake's -O3: the product is built that way, and GCC 12 at -O3
# raises a false -Wrestrict on std::string concatenation.
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DVEMRA_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target vemra-connect vemra-connect-testing

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), kernel $(uname -r), $(date -u +%Y-%m-%dT%H:%MZ)"
echo "commit:  $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
exec python3 bench/bench.py --binary build-bench/vemra-connect-testing \
  --product build-bench/vemra-connect --runs "${BENCH_RUNS:-3}" "$@"
