#!/usr/bin/env bash
# The installed program under Wine, as a user meets it (called by test.sh):
#   end-to-end.sh INSTALLER SCREENSHOT_FOLDER COUNTS_FILE
# with WINEPREFIX a new prefix (given a CJK font) and DISPLAY a display. The installer runs
# silently for all users; the program starts from its Start-menu entry; 照片\海边.png is opened
# through the file dialog (the name goes in through the clipboard, as typing Chinese into Wine
# is unreliable), re-encoded at ratio 2, saved over and saved as a JPEG; the window is taken at
# 100 % and at 150 % display scaling; then the program is uninstalled, and installed and
# uninstalled once more for the current user only. Writes "passed failed" to COUNTS_FILE.
set -uo pipefail
installer=$1
shots=$2
counts=$3
mkdir -p "$shots"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
drive=$WINEPREFIX/drive_c
passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then
    passed=$((passed + 1)); echo "  ok    $1"
  else
    failed=$((failed + 1)); echo "  FAIL  $1"
  fi
}
finish() { echo "$passed $failed" >"$counts"; echo "end-to-end: $passed passed, $failed failed"; }
trap finish EXIT

# Waits up to 30 s for COMMAND to succeed.
wait_for() {
  local tries=0
  until "$@" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 150 ] || return 1
    sleep 0.2
  done
}
window_named() { xdotool search --onlyvisible --name "$1" | head -n 1; }
shown() { [ -n "$(window_named "$1")" ]; }
title_starts() { [[ "$(xdotool getwindowname "$window" 2>/dev/null)" == "$1"* ]]; }
title_has() { [[ "$(xdotool getwindowname "$window" 2>/dev/null)" == *"$1"* ]]; }
# Clicks at a place of the main window, in its own coordinates.
click() {
  local x y
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove $((X + $1)) $((Y + $2)) click 1
}
# Answers the file dialog that a click opened with a Windows path: its file name box is reached
# with Alt+N, the path pasted and the dialog accepted with Return.
answer_dialog() {
  sleep 2
  printf '%s' "$1" | xclip -selection clipboard
  xdotool key alt+n End shift+Home Delete ctrl+v Return
}
picture_is() {  # picture_is FILE FORMAT WIDTHxHEIGHT
  [ "$(identify -format '%m %wx%h' "$1" 2>/dev/null)" = "$2 $3" ]
}
screenshot() {
  local X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"
}
# Wine's debug channels for the program started next (program_debug), written to program_log.
program_debug=-all
program_log=/dev/null
start_program() {
  WINEDEBUG=$program_debug wine start "$1" >/dev/null 2>"$program_log"
  wait_for shown '图片压缩$' && window=$(window_named '图片压缩$')
}
close_program() {
  xdotool windowfocus "$window" key alt+F4
  wait_for sh -c "! xdotool search --name '图片压缩\$' >/dev/null"
}
# Sets the display scaling, in dots per inch (96 is 100 %), for the programs started next.
set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wineserver -w
}

echo "Installing for all users"
wine "$installer" /S
app="$drive/Program Files/image-compressor"
entry="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/图片压缩.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\image-compressor'
settings_key='HKLM\Software\image-compressor'
check "installed in Program Files\\image-compressor" test -f "$app/image-compressor.exe"
check "a Start-menu entry named 图片压缩" test -f "$entry"
check "listed among installed programs" sh -c "wine reg query '$uninstall_key' /v DisplayName >/dev/null 2>&1"
check "Qt's platform plugin and Chinese texts installed" test -f "$app/plugins/platforms/qwindows.dll" -a -f "$app/translations/qtbase_zh_CN.qm"

mkdir -p "$drive/照片"
convert -seed 7 -size 900x600 plasma:skyblue-royalblue -blur 0x2 \( -size 900x200 gradient:khaki-wheat \) \
  -gravity south -composite "$drive/照片/海边.png"
window=""
# The first session is watched by Wine's loader, for the DLLs it loads from the program's folder.
program_debug=+loaddll
program_log=$(dirname "$counts")/loaded-dlls.log
check "the program starts from its Start-menu entry" \
  start_program 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\图片压缩.lnk'
if [ -n "$window" ]; then
  screenshot "$shots/window-empty.png"
  click 757 44  # 打开图片
  answer_dialog 'C:\照片\海边.png'
  check "照片\\海边.png opened through the file dialog: the title names it" wait_for title_starts "海边.png  "
  sleep 1
  screenshot "$shots/window.png"
  click 674 154  # the ratio box: its list opens; the next entry is 2
  xdotool key Down Return
  click 617 302  # 保存
  check "保存 wrote 海边.png over, half the size" wait_for picture_is "$drive/照片/海边.png" PNG 450x300
  check "the title tells the save (打开时 ...)" wait_for title_has "打开时"
  click 724 300  # 另存为
  answer_dialog 'C:\照片\海边.jpg'
  check "海边.jpg is a JPEG of 450 x 300" wait_for picture_is "$drive/照片/海边.jpg" JPEG 450x300
  sleep 1
  screenshot "$shots/window-saved.png"
  check "the program closes" close_program
  # Every DLL and plugin installed is loaded in this session (the PNG handed to Qt's reader by its
  # contents has it load its image plugins), and every one loaded from the folder is installed.
  installed_dlls=$(cd "$app" && find . -iname '*.dll' | sed 's|^\./||' | tr 'A-Z' 'a-z' | sort)
  loaded_dlls=$(grep -o 'Loaded L"C:\\\\Program Files\\\\image-compressor\\\\[^"]*' "$program_log" |
    sed 's|.*image-compressor\\\\||; s|\\\\|/|g' | tr 'A-Z' 'a-z' | grep '\.dll$' | sort -u)
  check "the DLLs installed are those loaded ($(wc -l <<<"$installed_dlls") files)" \
    test "$installed_dlls" = "$loaded_dlls"
  diff <(echo "$installed_dlls") <(echo "$loaded_dlls") |
    sed -n 's/^</  installed, not loaded:/p; s/^>/  loaded, not installed:/p'
fi
program_debug=-all
program_log=/dev/null

echo "At 150 % display scaling"
set_dpi 144
if start_program 'C:\Program Files\image-compressor\image-compressor.exe'; then
  click 1135 66  # 打开图片, at 1.5 times its place
  answer_dialog 'C:\照片\海边.jpg'
  wait_for title_starts "海边.jpg  "
  sleep 1
  screenshot "$shots/window-150.png"
  size=$(identify -format '%wx%h' "$shots/window-150.png")
  echo "  the window at 150 %: $size"
  check "the window 1.5 times as high (768 for 512)" test "${size#*x}" = 768
  close_program
else
  check "the program starts at 150 %" false
fi
set_dpi 96

echo "Uninstalling"
wine "$app/uninstall.exe" /S
check "the program's folder is gone" wait_for test ! -e "$app"
check "the Start-menu entry is gone" test ! -e "$entry"
check "no longer listed among installed programs" sh -c "! wine reg query '$uninstall_key' >/dev/null 2>&1"
check "its settings key is gone" sh -c "! wine reg query '$settings_key' >/dev/null 2>&1"
check "the pictures stay" test -f "$drive/照片/海边.jpg"

echo "Installing for the current user"
wine "$installer" /S /CurrentUser
user=$(id -un)
user_app="$drive/users/$user/AppData/Local/Programs/image-compressor"
user_entry="$drive/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/图片压缩.lnk"
check "installed in the user's Programs folder" test -f "$user_app/image-compressor.exe"
check "a Start-menu entry of the user's" test -f "$user_entry"
check "nothing for all users" test ! -e "$app"
check "listed among the user's installed programs" sh -c "wine reg query '${uninstall_key/HKLM/HKCU}' /v DisplayName >/dev/null 2>&1"
if start_program "$(winepath -w "$user_app/image-compressor.exe" 2>/dev/null)"; then
  check "the user's program starts and closes" close_program
else
  check "the user's program starts" false
fi
wine "$user_app/uninstall.exe" /S
check "uninstalled for the current user: folder and entry gone" wait_for test ! -e "$user_app" -a ! -e "$user_entry"
check "uninstalled for the current user: its keys gone" \
  sh -c "! wine reg query '${uninstall_key/HKLM/HKCU}' >/dev/null 2>&1 && ! wine reg query '${settings_key/HKLM/HKCU}' >/dev/null 2>&1"
