#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: once in a normal
# build, once built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
source scripts/display.sh
start_display_if_needed

# The audio engine needs no sound device in tests.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

run_suite() {
  local dir=$1; shift
  cmake -G Ninja -B "$dir" -S . -DTAVRIN_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

echo "== normal build"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== AddressSanitizer and UndefinedBehaviorSanitizer build"
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}" \
UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=address,undefined

bash scripts/app_stages.sh
echo "== ThreadSanitizer build of the threaded parts (core, platform, screen)"
cmake -G Ninja -B build-tsan -S . -DTAVRIN_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=thread
cmake --build build-tsan -j "$jobs" --target core_tests screen_portable_tests platform_tests
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}" \
ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 600 \
  -R '^(screen\.|LockTest|EventTest|MultiWait|StackAndHeap|NotifierTest|ThreadTest|MemoryHelperTest|ComInitializerTest|CrtRand|MultimediaTime|StretchDIBits|MemoryContext|Rects/PresentRect)'

echo "== Fuzzing the PNG and WAV readers (clang, libFuzzer, ASan, UBSan)"
bash scripts/fuzz.sh 60
