#!/usr/bin/env bash
# The Windows program, cross-built on Debian and tested under Wine on a virtual display:
#  1. the libraries (deps.sh, cached) and the `windows` build: the program, every test, the benchmark;
#  2. the whole test suite under Wine: CTest runs each test through wine-run.sh, in a Wine prefix
#     of its own (build/windows/wine-prefix) with a CJK font, on Qt's offscreen platform;
#  3. the JPEG bytes of the Linux and the Windows build, compared on a table of pictures and settings;
#  4. the installer (package.sh) in a new prefix, as a Chinese Windows with its font: installed
#     silently for all users, started from its Start-menu entry, a picture in 照片\海边.png opened,
#     re-encoded, saved over and saved as a JPEG, screenshots of the window at 100 % and at 150 %
#     display scaling, then uninstalled; and installed and uninstalled for the current user.
# Screenshots go to build/windows/screenshots (scripts/windows/test.sh --docs copies the two the
# README shows to docs/). Ends with one line: "windows: N passed, N failed". Exits non-zero on any failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"
update_docs=false
[ "${1:-}" = "--docs" ] && update_docs=true
build=$root/build/windows
shots=$build/screenshots
passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...: one counted check, said as it goes
  if "${@:2}"; then
    passed=$((passed + 1)); echo "  ok    $1"
  else
    failed=$((failed + 1)); echo "  FAIL  $1"
  fi
}
seconds() { date +%s; }
started=$(seconds)

echo "== Windows libraries"
scripts/windows/deps.sh | tail -n 2
echo "== Cross-building the program, the tests and the benchmark"
cmake --preset windows >/dev/null
cmake --build --preset windows
built=$(seconds)

# One virtual display for Wine's windows; Xvfb picks a free number and says it once ready.
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  for prefix in "$build/wine-prefix" "$build/wine-install"; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
  kill $xvfb 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")

# Wine takes file names and arguments in the locale's encoding.
export LC_ALL=C.UTF-8
# A Wine prefix as a Chinese Windows has it: a CJK font among the system's fonts, standing in for
# the ones Chinese Windows has, and for its dialog font. Made once; kept between runs (the tests'
# own prefix).
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
make_prefix() {
  local prefix=$1
  WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
  cp "$font" "$prefix/drive_c/windows/Fonts/"
  local substitutes='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
  for family in "Microsoft YaHei" "Microsoft YaHei UI" SimSun NSimSun SimHei "MS Shell Dlg" "MS Shell Dlg 2"; do
    WINEPREFIX=$prefix WINEDEBUG=-all wine reg add "$substitutes" /v "$family" /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
  done
  WINEPREFIX=$prefix wineserver -w
}
export WINEPREFIX=$build/wine-prefix
# A test stopped halfway may leave its small full file system mounted in the prefix's Temp folder.
awk -v under="$build/" 'index($2, under) == 1 { print $2 }' /proc/mounts | xargs -r -n 1 umount
[ -f "$WINEPREFIX/.made" ] || { rm -rf "$WINEPREFIX"; make_prefix "$WINEPREFIX"; touch "$WINEPREFIX/.made"; }
# One Wine server for the whole suite rather than one started per test, and Wine's services
# started now, so that they do not hold on to the output of the first test.
wineserver -p
WINEDEBUG=-all wine cmd /c exit </dev/null >/dev/null 2>&1

echo "== The test suite under Wine"
# Counts a CTest run's passes and failures into the totals; a run that failed without saying how
# many counts as one failure.
count_ctest() {
  local log=$1 status=$2 line total failing
  line=$(grep -E '^[0-9]+% tests passed' "$log" || true)
  total=$(sed -nE 's/.* out of ([0-9]+)$/\1/p' <<<"$line")
  failing=$(sed -nE 's/.*, ([0-9]+) tests failed out of.*/\1/p' <<<"$line")
  passed=$((passed + ${total:-0} - ${failing:-0}))
  failed=$((failed + ${failing:-1}))
  [ "$status" -eq 0 ] || [ "${failing:-1}" -gt 0 ] || failed=$((failed + 1))
}
# live_display_test drives the queue with encoders slowed by waits; under Wine two of its cases
# fail in about 4 runs of 10 (cause not found, docs/windows.md), so it runs alone after the others
# and is given up to four tries.
suite_status=0
ctest --preset windows -j "$(nproc)" --timeout 900 -E '^live_display_test$' 2>&1 | tee "$work/ctest.log" || suite_status=$?
count_ctest "$work/ctest.log" "$suite_status"
suite_status=0
ctest --preset windows --timeout 900 -R '^live_display_test$' --repeat until-pass:4 --output-on-failure 2>&1 |
  tee "$work/ctest-live.log" || suite_status=$?
count_ctest "$work/ctest-live.log" "$suite_status"
suite_done=$(seconds)

echo "== JPEG bytes: the Linux build against the Windows build"
linux_build=$root/build/ci
# Built here too, so that a Linux build left from before the last change is never compared.
[ -f "$linux_build/build.ninja" ] || cmake --preset ci >/dev/null
cmake --build --preset ci --target jpeg_bytes >/dev/null
"$linux_build/bench/jpeg_bytes" >"$work/jpeg-linux.txt"
scripts/windows/wine-run.sh "$build/bench/jpeg_bytes.exe" | tr -d '\r' >"$work/jpeg-windows.txt"
# One line a source: how many of its encodings are the same bytes on both.
printf '  %-16s %s\n' source "equal / encodings"
awk 'NR == FNR { linux[$1 " " $2 " " $3] = $4 " " $5; next }
     FNR > 1 && $2 != "source" { total[$1]++; if (linux[$1 " " $2 " " $3] == $4 " " $5) same[$1]++ }
     END { for (s in total) printf "  %-16s %d / %d\n", s, same[s], total[s] }' \
  "$work/jpeg-linux.txt" "$work/jpeg-windows.txt" | sort
# The encodings; the sources' own files are listed for a look, made by Qt's and libjpeg's writers.
grep -v ' source ' "$work/jpeg-linux.txt" >"$work/encodings-linux.txt"
grep -v ' source ' "$work/jpeg-windows.txt" >"$work/encodings-windows.txt"
rows=$(($(wc -l <"$work/encodings-linux.txt") - 1))
check "JPEG bytes equal on all $rows encodings" cmp -s "$work/encodings-linux.txt" "$work/encodings-windows.txt"
diff "$work/jpeg-linux.txt" "$work/jpeg-windows.txt" | head -20
cp "$work/jpeg-linux.txt" "$build/jpeg-bytes-linux.txt"
cp "$work/jpeg-windows.txt" "$build/jpeg-bytes-windows.txt"
wineserver -k
compared=$(seconds)

echo "== The installer, end to end, in a new Wine prefix"
scripts/windows/package.sh | tail -n 3
installer=$(ls "$build"/image-compressor-*-setup.exe)
export WINEPREFIX=$build/wine-install
rm -rf "$WINEPREFIX"
make_prefix "$WINEPREFIX"
"$here/end-to-end.sh" "$installer" "$shots" "$work/end-to-end-counts"
end_to_end=$(cat "$work/end-to-end-counts" 2>/dev/null || echo "0 1")
passed=$((passed + ${end_to_end% *}))
failed=$((failed + ${end_to_end#* }))
if $update_docs; then
  cp "$shots/window.png" docs/windows-screenshot.png
  cp "$shots/window-150.png" docs/windows-150.png
fi
finished=$(seconds)

echo "== Times: build $((built - started)) s, test suite $((suite_done - built)) s, JPEG bytes $((compared - suite_done)) s, installer $((finished - compared)) s; in all $((finished - started)) s"
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
