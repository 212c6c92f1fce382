#!/usr/bin/env bash
# Sets up the machine, builds the program, its data files and the screenshot
# tool (not the tests or benchmarks: scripts/test.sh builds everything) and
# starts the demonstration in its data folder (build/data/). Close its window
# to end it.
#
# Without a display it says so, runs the demo under a private Xvfb for a few
# seconds, and writes a screenshot whose path it prints.
#
#   scripts/demo.sh [PROGRAM]   PROGRAM: tavrin-simd (the default),
#                               tavrin-simd-1w, tavrin-portable or
#                               tavrin-portable-1w
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

program=${1:-tavrin-simd}
case $program in
  tavrin-simd | tavrin-simd-1w | tavrin-portable | tavrin-portable-1w) ;;
  *)
    echo "demo: unknown program $program (tavrin-simd, tavrin-simd-1w, tavrin-portable or tavrin-portable-1w)" >&2
    exit 2
    ;;
esac

bash scripts/setup.sh

cmake -G Ninja -B build -S . >/dev/null
cmake --build build -j "$(nproc)" --target "$program" tavrin_data tavrin_screenshot

binary=$root/build/bin/$program
if [ ! -x "$binary" ]; then
  echo "demo: $binary was not built" >&2
  exit 1
fi

cd "$root/build/data"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$binary"
fi

echo "demo: no display available; running $program under Xvfb for a few seconds"
source "$root/scripts/display.sh"
unset DISPLAY
start_display_if_needed
# No sound device is needed either.
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

screenshot=$root/build/demo-screenshot.png
rm -f "$screenshot"
"$binary" &
demo=$!
sleep 5
status=0
"$root/build/bin/tavrin_screenshot" --close Veltrane "$screenshot" 20 || status=$?
if [ "$status" -ne 0 ]; then
  kill "$demo" 2>/dev/null || true
  wait "$demo" || true
  echo "demo: no screenshot could be taken" >&2
  exit 1
fi
wait "$demo" || { status=$?; echo "demo: $program ended with status $status" >&2; exit "$status"; }
echo "demo: screenshot written to $screenshot"
