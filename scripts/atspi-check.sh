#!/usr/bin/env bash
# Runs the program under Xvfb on a session bus of its own with the accessibility bus, and reads
# its window through AT-SPI as a screen reader does (scripts/atspi_check.py says what it checks).
#   scripts/atspi-check.sh [BINARY]
set -euo pipefail
binary=$(realpath "${1:-build/ci/image-compressor}")
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${ATSPI_CHECK_INSIDE:-}" ]; then
    ATSPI_CHECK_INSIDE=1 exec dbus-run-session -- "$0" "$binary" \
        2> >(grep -v -E 'fd limit|Activating service|Successfully activated|SpiRegistry' >&2)
fi
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1000x660x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
app=""
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")
mkdir -m 700 "$work/runtime"
# Qt speaks to the accessibility bus only when a reader asks for it, or when told to always.
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 XDG_RUNTIME_DIR="$work/runtime" "$binary" &
app=$!
# Debian's own Python: the one with the GObject bindings that reach AT-SPI.
/usr/bin/python3 "$here/atspi_check.py" "$(basename "$binary")"
