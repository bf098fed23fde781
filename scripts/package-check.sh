#!/usr/bin/env bash
# Builds the Debian package from the `ci` build and checks what it holds: the program, the menu
# entry (valid by desktop-file-validate) and every icon at its size, and dependencies computed
# from the binary. Prints the package's file list and Depends line; exits non-zero on any fault.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset ci >/dev/null
cmake --build --preset ci --target image-compressor
rm -f build/ci/image-compressor_*.deb
(cd build/ci && cpack -G DEB >/dev/null)
deb=$(echo build/ci/image-compressor_*.deb)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
faults=0
fault() { echo "package-check: $*" >&2; faults=$((faults + 1)); }

[ -x "$unpacked/usr/bin/image-compressor" ] || fault "no program in usr/bin"
entry=$unpacked/usr/share/applications/image-compressor.desktop
if [ -f "$entry" ]; then
  desktop-file-validate "$entry" || fault "the desktop entry is not valid"
  grep -qx 'Icon=image-compressor' "$entry" || fault "the desktop entry names another icon"
  grep -qx 'Exec=image-compressor' "$entry" || fault "the desktop entry starts another program"
else
  fault "no desktop entry in usr/share/applications"
fi
icons=$unpacked/usr/share/icons/hicolor
grep -q '<svg' "$icons/scalable/apps/image-compressor.svg" 2>/dev/null || fault "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
  file "$icons/${size}x${size}/apps/image-compressor.png" | grep -q "PNG image data, $size x $size" ||
    fault "no ${size}x${size} PNG icon"
done

depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6gui6 libqt6core6 libjpeg62-turbo libgif7 liblcms2-2 libheif1 libwebp7 libwebpdemux2 libtiff6 libc6; do
  [[ ",$depends," =~ [,\ ]$package[\ ,] ]] || fault "Depends does not name $package"
done

echo "$deb:"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print "  " $6}'
echo "Depends: $depends"
[ "$faults" -eq 0 ] || { echo "package-check: $faults fault(s)" >&2; exit 1; }
echo "package-check: the package is complete"
