#!/usr/bin/env bash
# Builds every libFuzzer target fuzz/<name>_fuzz.cpp with clang and runs
# each one for a number of seconds.
#
#   scripts/fuzz.sh [seconds] [target...]
#
# seconds defaults to 60; targets (e.g. json_decode_fuzz) default to all.
# Each target starts from its seed corpus fuzz/corpus/<name>/ when present
# and uses fuzz/<name>.dict when present. New inputs go to
# build-fuzz/corpus/<target>/ (the seeds in the repository stay as they
# are), crashers to build-fuzz/artifacts/. The exit status is 1 when any
# target found a crash.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=build-fuzz

# The whole core is built with coverage instrumentation and the sanitizers,
# not only the target's own file, so libFuzzer sees inside the code it
# exercises.
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DVEMRA_FUZZ=ON -DVEMRA_BUILD_TESTS=OFF \
  -DVEMRA_SANITIZE=address,undefined \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cpp; do
    [ -e "$src" ] || continue
    targets+=("$(basename "$src" .cpp)")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets under fuzz/" >&2
  exit 0
fi
cmake --build "$build" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  work="$build/corpus/$target"
  mkdir -p "$work" "$build/artifacts"
  args=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
        -artifact_prefix="$build/artifacts/$target-")
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
  dirs=("$work")
  [ -d "fuzz/corpus/$name" ] && dirs+=("fuzz/corpus/$name")
  echo "== $target for ${seconds}s"
  if ! "$build/$target" "${args[@]}" "${dirs[@]}"; then
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "crashes found in: ${failed[*]} (see $build/artifacts/)" >&2
  exit 1
fi
echo "no crashes in: ${targets[*]}"
