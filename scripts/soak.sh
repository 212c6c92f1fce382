#!/usr/bin/env bash
# Runs one program for a while under its own Xvfb, in build/data, with the
# pointer moving over the window and a click now and then, and checks that it
# holds up:
#
#   scripts/soak.sh PROGRAM SECONDS
#
# PROGRAM is tavrin-simd, tavrin-simd-1w, tavrin-portable or
# tavrin-portable-1w from build/bin (another build folder with
# SOAK_BUILD=build-asan, say), or a path to a binary.
#
# Every second it samples the program's resident memory (VmRSS) and its
# frame rate, read off the window: the program's own readout in the top-left
# corner ("59.981 fps : screen(1)", an average over its last 64 periods),
# recognised by tavrin_read_fps. A sample is skipped when the capture catches
# the readout between two frames and it cannot be read.
#
# It passes when, after the warm-up (a quarter of the run, at least 10 s):
#   - memory stays flat: the largest RSS of the second half of the samples is
#     at most the largest of the first half plus SOAK_RSS_SLACK_KB (2048);
#   - the frame rate stays near 60: at least half the samples are readable,
#     90 % of them are at least SOAK_MIN_FPS (50), and the mean of the second
#     half of them is at least 90 % of the mean of the first half (the rate
#     does not sink); SOAK_MIN_FPS=0 skips both rate rules, for builds that
#     cannot keep up and whose rate follows the scene's heavier and lighter
#     phases; SOAK_RATE_REPORT_ONLY=1 still reports a low or sinking rate but
#     does not fail on it (CI: its rate depends on the machine and its load,
#     not on the program's correctness);
#   - closing the window (WM_DELETE_WINDOW, as a window manager's close
#     button) ends the program within 30 s with status 0;
#   - the program wrote no sanitizer report.
# The samples are kept in build/soak/PROGRAM.log, the last picture in
# build/soak/PROGRAM.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ $# -ne 2 ]; then
  echo "usage: $0 PROGRAM SECONDS" >&2
  exit 2
fi
program=$1
seconds=$2
build=${SOAK_BUILD:-build}
min_fps=${SOAK_MIN_FPS:-50}
rss_slack=${SOAK_RSS_SLACK_KB:-2048}
rate_report_only=${SOAK_RATE_REPORT_ONLY:-0}
case $program in
  */*) binary=$(realpath "$program") ;;
  *) binary=$root/$build/bin/$program ;;
esac
name=$(basename "$binary")
tools=$root/build/bin
for tool in "$binary" "$tools/tavrin_read_fps" "$tools/tavrin_screenshot"; do
  if [ ! -x "$tool" ]; then
    echo "soak: $tool was not built" >&2
    exit 1
  fi
done

out=$root/build/soak
mkdir -p "$out"
log=$out/$name.log
shot=$out/$name.png
work=$(mktemp -d)
xvfb=
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -9 "$pid" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A private display of its own: Xvfb picks a free number itself, so soaks
# started together never share one.
Xvfb -displayfd 9 -screen 0 1600x1000x24 -nolisten tcp -noreset 9>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do
  if [ -s "$work/display" ] && grep -q . "$work/display"; then break; fi
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"
if [ "$DISPLAY" = ":" ]; then
  echo "soak: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

(cd "$root/build/data" && exec "$binary") >/dev/null 2>"$work/stderr" &
pid=$!

window=
for _ in $(seq 1 600); do
  window=$(xdotool search --onlyvisible --name '^Veltrane$' 2>/dev/null | head -n1 || true)
  if [ -n "$window" ] || ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "soak: $name showed no window" >&2
  cat "$work/stderr" >&2
  exit 1
fi

# The pointer stays below the readout (y 150 and more), so particles never
# cover it.
RANDOM=1
start=$(date +%s)
next_sample=0
echo "# seconds rss_kb fps" >"$log"
while :; do
  now=$(( $(date +%s) - start ))
  if [ "$now" -ge "$seconds" ]; then break; fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "soak: $name ended by itself after $now s" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  xdotool mousemove --window "$window" $((20 + RANDOM % 1320)) $((150 + RANDOM % 600)) 2>/dev/null || true
  if [ $((RANDOM % 10)) -eq 0 ]; then xdotool click 1 2>/dev/null || true; fi
  if [ "$now" -ge "$next_sample" ]; then
    next_sample=$((now + 1))
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    fps=$("$tools/tavrin_read_fps" Veltrane 2>/dev/null || echo -)
    echo "$now $rss $fps" >>"$log"
  fi
  sleep 0.1
done

"$tools/tavrin_screenshot" --close Veltrane "$shot" 10 || true
status=
for _ in $(seq 1 300); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" && status=0 || status=$?
    break
  fi
  sleep 0.1
done
if [ -z "$status" ]; then status="still running 30 s after the close request"; fi
pid=

warmup=$(( seconds / 4 > 10 ? seconds / 4 : 10 ))
verdict=$(awk -v warmup="$warmup" -v slack="$rss_slack" -v min_fps="$min_fps" -v report_only="$rate_report_only" '
  /^#/ { next }
  $1 >= warmup { rss[n++] = $2; if ($3 != "-") { fps[m++] = $3 } }
  END {
    if (n < 4) { print "FAIL too few samples after the warm-up (" n ")"; exit }
    first = 0; last = 0
    for (i = 0; i < n; i++) {
      if (i < n / 2) { if (rss[i] > first) first = rss[i] } else { if (rss[i] > last) last = rss[i] }
    }
    ok = 1; why = ""
    if (last > first + slack) { ok = 0; why = why " memory grew" }
    low = 0; sum = 0; early = 0; late = 0
    for (i = 0; i < m; i++) {
      sum += fps[i]; if (fps[i] < min_fps) low++
      if (i < int(m / 2)) { early += fps[i] } else { late += fps[i] }
    }
    if (m * 2 < n) { ok = 0; why = why " frame rate unreadable" }
    rate_ok = 1; rate = ""
    if (min_fps > 0 && low * 10 > m) { rate_ok = 0; rate = rate " frame rate low" }
    if (min_fps > 0 && m >= 2 && late / (m - int(m / 2)) < 0.9 * early / int(m / 2)) { rate_ok = 0; rate = rate " frame rate sank" }
    if (!rate_ok && report_only == 1) { rate = rate " (reported, not failed)" } else if (!rate_ok) { ok = 0 }
    why = why rate
    printf "%s max RSS %d kB then %d kB (slack %d kB); fps mean %.1f over %d of %d samples, %d below %s%s\n",
      ok ? "PASS" : "FAIL", first, last, slack, m ? sum / m : 0, m, n, low, min_fps, why
  }' "$log")

failed=0
case $verdict in FAIL*) failed=1 ;; esac
if [ "$status" != 0 ]; then failed=1; verdict="$verdict; exit status $status"; fi
if grep -q -e Sanitizer -e 'runtime error:' "$work/stderr"; then
  failed=1
  verdict="$verdict; sanitizer report"
  cat "$work/stderr" >&2
fi
result=PASS
if [ "$failed" -ne 0 ]; then result=FAIL; fi
echo "soak: $name ${seconds} s: $result: ${verdict#* } (samples in $log)"
exit "$failed"
