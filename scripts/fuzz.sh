#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer
# and libFuzzer) and runs each for a bounded time on a copy of its seed
# corpus. Fails on any finding: a crash, a sanitizer report, an exception
# other than the documented refusals, a hang, or an allocation larger than
# the input can justify.
#
#   scripts/fuzz.sh [seconds per target, default 60]
#
# Findings are written to build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
jobs=$(nproc)
build=build-fuzz

CC=clang CXX=clang++ cmake -G Ninja -B "$build" -S . -DTAVRIN_FUZZ=ON -DTAVRIN_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"

# The engine plays into nothing; no sound device is needed.
export SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:abort_on_error=1"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One target per processor at a time: on two processors both run together.
run_target() {
  local target=$1 findings="$build/findings/$1"
  # The fuzzer adds what it finds to the corpus: a copy, never the build's.
  cp -r "$build/fuzz/corpus/$target" "$work/$target"
  rm -rf "$findings"
  mkdir -p "$findings"
  # libpng reports every refused file on stderr; the fuzzer's and the
  # sanitizers' own reports still come through (-close_fd_mask=2).
  TMPDIR="$work" "$build/fuzz/${target}_fuzz" "$work/$target" \
    -seed=1 -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -close_fd_mask=2 -print_final_stats=1 \
    -artifact_prefix="$findings/" > "$work/$target.log" 2>&1 && echo 0 > "$work/$target.rc" || echo 1 > "$work/$target.rc"
}

targets=(image sound)
echo "== fuzzing ${targets[*]} for ${seconds}s each"
for target in "${targets[@]}"; do
  run_target "$target" &
  if (( jobs < 2 )); then wait; fi
done
wait

status=0
for target in "${targets[@]}"; do
  if [[ "$(cat "$work/$target.rc" 2>/dev/null)" == 0 ]]; then
    echo "-- $target: no finding"
    grep -E '^(Done|stat::peak_rss_mb)' "$work/$target.log" || true
  else
    status=1
    echo "!! $target: finding, input in $build/findings/$target"
    grep -v '^#[0-9]' "$work/$target.log" | tail -80
  fi
done
exit "$status"
