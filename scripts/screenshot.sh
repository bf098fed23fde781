#!/usr/bin/env bash
# Launches the program under Xvfb and saves a screenshot of the screen as a PNG.
#   scripts/screenshot.sh OUT.png [BINARY]
# SCREENSHOT_SETUP, if set, is a command run (with DISPLAY set) once the window is up, e.g. one
# that drives the window with xdotool; SCREENSHOT_WAIT is the wait in seconds before it. Each run
# gets a display and a runtime folder of its own, so that runs side by side do not meet.
set -euo pipefail
out=${1:?usage: scripts/screenshot.sh OUT.png [BINARY]}
binary=${2:-build/default/image-compressor}
work=$(mktemp -d)
# Xvfb picks a free display number itself and writes it out once it is ready; SCREENSHOT_DISPLAY
# asks for a given one instead.
if [ -n "${SCREENSHOT_DISPLAY:-}" ]; then
    Xvfb ":$SCREENSHOT_DISPLAY" -screen 0 1000x660x24 -nolisten tcp >/dev/null 2>&1 &
    echo "$SCREENSHOT_DISPLAY" >"$work/display"
else
    Xvfb -displayfd 3 -screen 0 1000x660x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
fi
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
mkdir -m 700 "$work/runtime"
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work/runtime} "$binary" &
app=$!
sleep "${SCREENSHOT_WAIT:-2}"
if [ -n "${SCREENSHOT_SETUP:-}" ]; then bash -c "$SCREENSHOT_SETUP"; sleep 1; fi
import -window root "$out"
kill $app 2>/dev/null || true
echo "saved $out"
