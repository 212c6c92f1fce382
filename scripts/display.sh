# Sourced: starts a private Xvfb when no display is there, and stops it on exit.
start_display_if_needed() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return
  fi
  local n
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then break; fi
  done
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp -noreset >/tmp/veltrane-xvfb-$n.log 2>&1 &
  TAVRIN_XVFB_PID=$!
  trap 'kill "$TAVRIN_XVFB_PID" 2>/dev/null || true' EXIT
  export DISPLAY=":$n"
  local i
  for i in $(seq 1 100); do
    if xdpyinfo >/dev/null 2>&1; then return; fi
    sleep 0.1
  done
  echo "display: Xvfb did not start on :$n" >&2
  cat "/tmp/veltrane-xvfb-$n.log" >&2
  exit 1
}
