#!/usr/bin/env bash
# Builds the Windows installer and the portable zip on Debian, in one command:
#   scripts/windows/package.sh
# Cross-builds the libraries (deps.sh; cached, seconds after the first time) and the program with
# the `windows` preset, then runs CPack's NSIS and ZIP generators:
#   build/windows/image-compressor-<version>-setup.exe
#   build/windows/image-compressor-<version>-windows.zip
# and lists what they hold, with their sizes.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/windows/deps.sh | tail -n 2 | head -n 1
cmake --preset windows >/dev/null
cmake --build --preset windows --target image-compressor
rm -f build/windows/image-compressor-*-setup.exe build/windows/image-compressor-*-windows.zip
(cd build/windows && cpack -C RelWithDebInfo >/dev/null)
installer=$(ls build/windows/image-compressor-*-setup.exe)
portable=$(ls build/windows/image-compressor-*-windows.zip)
mb() { awk -v bytes="$1" 'BEGIN { printf "%.1f MB", bytes / 1048576 }'; }
unzip -l "$portable" | awk 'NR > 3 && $4 != "" { printf "  %8.1f KB  %s\n", $1 / 1024, $4 }' | sed 's|image-compressor-[^/]*-windows/||'
echo "Installed: $(mb "$(unzip -l "$portable" | tail -n 1 | awk '{ print $1 }')") in $(unzip -Z1 "$portable" | grep -vc '/$') files"
echo "$installer: $(mb "$(stat -c %s "$installer")")"
echo "$portable: $(mb "$(stat -c %s "$portable")")"
