#!/usr/bin/env bash
# Screenshots of the title bar as a user sees it, under Xvfb with the openbox window manager:
# after opening a JPEG, after a quality change and after "保存" over it, and a PNG made from it.
#   scripts/title-screenshots.sh PICTURE.jpg   (a copy is opened and saved over; PICTURE stays)
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(realpath "${1:?usage: scripts/title-screenshots.sh PICTURE.jpg}")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
picture=$work/$(basename "$source")
cp "$source" "$picture"
png=$work/$(basename "${source%.*}").png
convert "$source" "$png"
Xvfb -displayfd 3 -screen 0 1000x660x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
openbox >/dev/null 2>&1 &
sleep 1
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work build/default/image-compressor >/dev/null 2>&1 &
sleep 2
shot() { sleep "$2"; import -window root -crop 830x560+40+20 +repage "docs/$1"; echo "saved docs/$1"; }
window=$(xdotool search --sync --name '图片压缩' | head -1)
xdotool windowactivate --sync "$window"
# Where the panel's controls are inside the window: the open button, the quality slider, 保存.
wx=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {print $4}')
wy=$(xwininfo -id "$window" | awk '/Absolute upper-left Y/ {print $4}')
xdotool mousemove $((wx + 757)) $((wy + 44)) click 1
sleep 1
xdotool type --delay 5 "$picture"
xdotool key Return
shot title-opened.png 4
xdotool mousemove $((wx + 620)) $((wy + 111)) click 1
for _ in $(seq 2); do xdotool key Next; done
shot title-quality-changed.png 3
xdotool mousemove $((wx + 617)) $((wy + 302)) click 1
shot title-saved.png 3
xdotool mousemove $((wx + 757)) $((wy + 44)) click 1
sleep 1
xdotool type --delay 5 "$png"
xdotool key Return
shot title-png.png 8
