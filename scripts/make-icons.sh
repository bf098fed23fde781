#!/usr/bin/env bash
# Renders the program's icon, packaging/icons/image-compressor.svg, to the PNG sizes that
# packaging/CMakeLists.txt installs (rsvg-convert, from librsvg2-bin), and gathers them into the
# Windows icon that the program's .exe and its installer carry (ImageMagick). Run after changing
# the SVG and commit the PNGs and the ICO with it.
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" image-compressor.svg -o "image-compressor-$size.png"
done
convert image-compressor-{16,24,32,48,64,128,256}.png image-compressor.ico
