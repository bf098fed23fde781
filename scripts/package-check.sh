#!/usr/bin/env bash
# Builds the Debian package from the `ci` build and checks what it holds: the program, the menu
# entry (valid by desktop-file-validate) and every icon at its size, dependencies computed from
# the binary, the software-centre metadata (valid by appstreamcli, naming the menu entry), the
# manual page, and no lintian error or warning. Prints the package's file list, its Depends line
# and what lintian and appstreamcli say; exits non-zero on any fault.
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

metainfo=$(echo "$unpacked"/usr/share/metainfo/*.metainfo.xml)
if [ -f "$metainfo" ]; then
  id=$(basename "$metainfo" .metainfo.xml)
  grep -q "<id>$id</id>" "$metainfo" || fault "the metadata's file name is not its id"
  grep -q '<launchable type="desktop-id">image-compressor.desktop</launchable>' "$metainfo" ||
    fault "the metadata does not name the menu entry"
  licence=$(sed -n 's|.*<project_license>\(.*\)</project_license>.*|\1|p' "$metainfo")
  grep -qx "License: $licence" "$unpacked/usr/share/doc/image-compressor/copyright" ||
    fault "the copyright file and the metadata name different licences"
  echo "appstreamcli validate --no-net --pedantic $(basename "$metainfo"):"
  appstreamcli validate --no-net --pedantic "$metainfo" || fault "the software-centre metadata is not valid"
else
  fault "no software-centre metadata in usr/share/metainfo"
fi
[ -f "$unpacked/usr/share/man/man1/image-compressor.1.gz" ] || fault "no manual page in section 1"

depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6gui6 libqt6core6 libjpeg62-turbo libgif7 liblcms2-2 libheif1 libwebp7 libwebpdemux2 libtiff6 libc6; do
  [[ ",$depends," =~ [,\ ]$package[\ ,] ]] || fault "Depends does not name $package"
done

echo "$deb:"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print "  " $6}'
echo "Depends: $depends"
# Errors and warnings fail; the information tags are shown.
echo "lintian --display-info --pedantic $(basename "$deb"):"
lintian --display-info --pedantic --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2) ||
  fault "lintian finds errors or warnings"
[ "$faults" -eq 0 ] || { echo "package-check: $faults fault(s)" >&2; exit 1; }
echo "package-check: the package is complete"
