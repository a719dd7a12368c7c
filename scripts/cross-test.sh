#!/usr/bin/env bash
# Cross-builds the program for the Raspberry Pi targets and runs, under
# qemu-user, the unit tests and a smoke set of end-to-end tests.
#
#   scripts/cross-test.sh [arm64|arm|all]        (default: all)
#
# Installs what it needs on Debian 12 (when run as root; idempotent), makes
# a fresh build tree build-cross-<arch> per target and prints how long each
# step took. Stress and long-running tests stay in the native suites: under
# the emulator they are slow and would only repeat what natively passed.
# Environment:
#   VEMRA_CROSS_BUILD_TYPE   CMake build type (default Release: the code
#                            that ships, and the quickest to link)
#   VEMRA_CROSS_KEEP_BUILD=1 reuse existing build trees (incremental; for
#                            development, CI always starts afresh)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cross-env.sh

# ---- Which tests run under the emulator (ctest -R/-E regular expressions) ----
# End-to-end tests: the command line, the version/architecture names, the
# daemon with real inotify, an HTTPS upload to the loopback receiver,
# cancellation, the release set through `update`, the install layout.
SMOKE_E2E='^(SmokeTest|ReceiverTest|CliTest|DaemonTest|DaemonSignalTest|UploaderTest|ReleaseSetTest|CMakeInstallTest)\.'
# Never under the emulator (unit or end-to-end), one pattern per reason:
native_only=(
  # load, chaos, stress and long-running tests
  'Stress' 'Soak' 'Chaos' 'Overflow' 'Benchmark'
  # a host shell would have to exec the foreign binary (no binfmt_misc)
  'BashCompletion' 'ZshCompletion' 'FishCompletion' 'PowerShellCompletion'
  'CliTest\.OutputThatCannotBeWrittenFailsTheRun'
  # gtest death tests re-exec the foreign test binary (no binfmt_misc)
  'DeathTest' 'MustRegisterWatcherTest' 'ShutdownContextTest'
  # posix_spawn's exec-failure report: qemu-user runs the vfork-style child
  # as a plain fork, so a failed exec looks like exit status 127
  'ProcessTest\.(OutcomeTexts|LooksUpTheProgramInTheInheritedPath)'
  # relies on event order between threads that the emulator's pace changes
  'EventLoopTest\.WatcherErrorsAreLoggedAndTheLoopGoesOn'
)
NATIVE_ONLY="($(IFS='|'; echo "${native_only[*]}"))"

case "${1:-all}" in
  all) arches=(arm64 arm) ;;
  arm64 | arm) arches=("$1") ;;
  *) echo "usage: $0 [arm64|arm|all]" >&2; exit 2 ;;
esac
build_type="${VEMRA_CROSS_BUILD_TYPE:-Release}"
jobs=$(nproc)
# The cross-built programs, packaged as release files: every target's
# release-set test then also checks the other targets' files and that
# `update` refuses them.
release_dir="$PWD/build-cross-release"

timings=()
failed=()
step() {  # label, command...
  local label="$1" start=$SECONDS rc=0
  shift
  echo "== $label"
  "$@" || rc=$?
  timings+=("$label: $((SECONDS - start)) s")
  if [ $rc -ne 0 ]; then
    echo "== $label: FAILED ($((SECONDS - start)) s)"
    failed+=("$label")
    return $rc
  fi
  echo "== $label: $((SECONDS - start)) s"
}

step "install cross packages (${arches[*]})" cross_ensure_packages "${arches[@]}"

rm -rf "$release_dir"
for arch in "${arches[@]}"; do
  dir="build-cross-$arch"
  [ "${VEMRA_CROSS_KEEP_BUILD:-}" = 1 ] || rm -rf "$dir"
  step "$arch: configure" cmake -S . -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$(cross_toolchain "$arch")" -DCMAKE_BUILD_TYPE="$build_type"
  step "$arch: build" cmake --build "$dir" -j "$jobs"
  step "$arch: package" scripts/release.sh --package "$arch" "$dir/vemra-connect" "$release_dir"
done

# A failing test step does not stop the others: one run shows everything.
export VEMRA_RELEASE_DIR="$release_dir"
for arch in "${arches[@]}"; do
  dir="build-cross-$arch"
  step "$arch: unit tests under qemu" \
    ctest --test-dir "$dir" -L unit -E "$NATIVE_ONLY" -j "$jobs" --output-on-failure \
      --timeout 600 || true
  step "$arch: end-to-end smoke tests under qemu" \
    ctest --test-dir "$dir" -L e2e -R "$SMOKE_E2E" -E "$NATIVE_ONLY" -j "$jobs" \
      --output-on-failure --timeout 600 --no-tests=ignore || true
done

echo "Cross test timings:"
printf '  %s\n' "${timings[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Cross tests FAILED:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "Cross tests passed: ${arches[*]}"
