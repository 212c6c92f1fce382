#!/usr/bin/env bash
# The application's reliability stages of scripts/test.sh: its tests and the
# SIMD screen's under ThreadSanitizer (the programs the end-to-end tests start
# are ThreadSanitizer builds too), then a one-minute soak of each program.
# SOAK_SECONDS changes the soak's length.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

echo "== ThreadSanitizer build of the application and the SIMD screen"
cmake -G Ninja -B build-tsan -S . -DTAVRIN_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=thread
cmake --build build-tsan -j "$jobs" --target app_tests app_e2e_tests screen_simd_tests
# Every suite of the two application test programs, by name, but SceneFrames:
# its 130 whole frames of the real scene take minutes under ThreadSanitizer on
# a 2-processor machine, and the same scene runs threaded here anyway, in the
# programs the end-to-end suites start (and SceneFrames runs in both other builds).
suites=$(for t in build-tsan/tests/app/app_tests build-tsan/tests/app/app_e2e_tests; do
  "$t" --gtest_list_tests | grep -v '^ ' | sed 's/\.$//'
done | grep -vx SceneFrames | sort -u | paste -sd'|')
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp}" \
ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 900 -R "^(screen\.simd\.|($suites)\.)"

echo "== Soak: each program for a minute"
# One after another: side by side they would share the processors, and the
# frame rates measured would be those of the sharing. On a single render
# worker the programs cannot hold 60 frames a second through the scene's
# heaviest phases (the scalar one draws about 17 here, the SIMD one dips below
# 50), so those two are held to flat memory, a readable readout and a clean
# close; the frame-rate rules apply to the programs with a worker per processor.
# Here the rates are reported, never failed on: they measure the machine and
# its load (a 2-processor machine, or one shared with other jobs), not a fault.
# scripts/soak.sh run by hand still fails on them.
cmake --build build -j "$jobs" --target tavrin_read_fps tavrin_screenshot
failed=0
for program in tavrin-simd tavrin-simd-1w tavrin-portable tavrin-portable-1w; do
  if [ ! -x "build/bin/$program" ]; then continue; fi
  min_fps=${SOAK_MIN_FPS:-50}
  case $program in *-1w) min_fps=0 ;; esac
  SOAK_MIN_FPS=$min_fps SOAK_RATE_REPORT_ONLY=1 bash scripts/soak.sh "$program" "${SOAK_SECONDS:-60}" || failed=1
done
exit "$failed"
