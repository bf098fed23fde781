#!/usr/bin/env bash
# Cross-builds for 64-bit Windows, from Debian 12's source packages (sources.txt), every library
# the program links: zlib (Debian's MinGW build), libjpeg-turbo with its SIMD code, libpng, Qt's
# base (Core, Gui, Widgets, Test; the windows and offscreen platforms, the Windows style, the GIF,
# ICO and JPEG readers), giflib, LittleCMS, libtiff, libwebp, libde265, dav1d and libheif; with
# MinGW's runtime DLLs and Qt's Chinese texts from Debian's qt6-translations-l10n.
# They go to a cache folder named by a hash of the recipe (deps-location.cmake), so that a second
# run finds them and takes seconds. Each part is built once, even when a run is stopped halfway;
# the time each part took is in the cache's build-times.txt. Installs the Debian packages it needs
# (deps.txt), adding source entries to apt's lists where there are none. Prints the cache folder
# on its last line. Exits non-zero, with the end of the failing part's log, on any failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
triple=x86_64-w64-mingw32
jobs=$(nproc)

"$root/scripts/install-deps.sh" "$here/deps.txt"

prefix=$(cmake -P "$here/deps-location.cmake")
if [ -f "$prefix/.complete" ]; then
  echo "Windows libraries: $prefix (built before)"
  echo "$prefix"
  exit 0
fi
work="$prefix.work"
mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include" "$prefix/.parts" "$work/logs"
toolchain="$here/mingw-w64-x86_64.cmake"

# apt-get source needs deb-src entries beside the deb ones; Debian's images ship only the latter.
add_source_entries() {
  apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package:' && return 0
  local sudo="" f
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && $sudo sed -i -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb deb-src/' "$f"
  done
  if [ -f /etc/apt/sources.list ] && ! grep -qE '^deb-src ' /etc/apt/sources.list; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee -a /etc/apt/sources.list >/dev/null
  fi
  $sudo apt-get update -qq
  apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package:' ||
    { echo "deps.sh: apt finds no source packages even with deb-src entries" >&2; exit 1; }
}

# Unpacks a source package at the version sources.txt names, Debian's patches applied; prints its folder.
unpack() {
  local name=$1 version
  version=$(grep -E "^$name=" "$here/sources.txt" | cut -d= -f2-)
  [ -n "$version" ] || { echo "deps.sh: $name is not in sources.txt" >&2; exit 1; }
  mkdir -p "$work/src/$name"
  (
    cd "$work/src/$name"
    if ! ls ./*.dsc >/dev/null 2>&1; then
      apt-get source --download-only "$name=$version" >&2 ||
        { echo "deps.sh: cannot fetch the source of $name $version; apt-cache showsrc $name lists the versions known" >&2; exit 1; }
    fi
    # A tree left by a run that stopped is built on from where it stopped.
    if [ ! -d tree ]; then
      rm -rf tree.new
      dpkg-source -x --no-check ./*.dsc tree.new >&2
      mv tree.new tree
    fi
  )
  echo "$work/src/$name/tree"
}

# A CMake project of the unpacked tree, built with the toolchain and installed into the cache.
cmake_part() {
  local source=$1
  shift
  cmake -S "$source" -B "$source/build-windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON "$@"
  cmake --build "$source/build-windows" -j "$jobs"
  cmake --install "$source/build-windows"
}

# A Meson project, cross-built with the file written below.
meson_part() {
  local source=$1
  shift
  [ -f "$source/build-windows/build.ninja" ] || meson setup "$source/build-windows" "$source" --cross-file "$work/meson-cross.txt" --prefix "$prefix" \
    --libdir lib --buildtype release --default-library shared "$@"
  meson compile -C "$source/build-windows" -j "$jobs"
  meson install -C "$source/build-windows"
}

write_meson_cross_file() {
  cat >"$work/meson-cross.txt" <<EOF
[binaries]
c = '$triple-gcc-posix'
cpp = '$triple-g++-posix'
ar = '$triple-gcc-ar-posix'
strip = '$triple-strip'
windres = '$triple-windres'
pkg-config = 'pkg-config'

[properties]
pkg_config_libdir = ['$prefix/lib/pkgconfig', '/usr/$triple/lib/pkgconfig']

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
}

# MinGW's C++ runtime, its thread library and Debian's zlib build: every program and library here needs them.
part_runtime() {
  local gcc_dir
  gcc_dir=$(dirname "$($triple-gcc-posix -print-libgcc-file-name)")
  cp "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" "/usr/$triple/lib/libwinpthread-1.dll" \
    "/usr/$triple/lib/zlib1.dll" "$prefix/bin/"
}

part_libjpeg_turbo() {
  local source
  source=$(unpack libjpeg-turbo)
  # The libjpeg 6.2 interface, as Debian's libjpeg62-turbo; SIMD through nasm.
  cmake_part "$source" -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DWITH_JAVA=OFF \
    -DCMAKE_ASM_NASM_COMPILER=nasm
  rm -f "$prefix"/bin/{cjpeg,djpeg,jpegtran,rdjpgcom,wrjpgcom}.exe
}

part_libpng() {
  local source
  source=$(unpack libpng1.6)
  cmake_part "$source" -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}

# Qt's base, cut to what the program, its tests and its benchmark use. Debian's moc, rcc and uic
# (the same version) serve as the build machine's tools. Debian's source leaves out the tablet
# library wintab (tabletevent off); without OpenGL, the Windows platform needs dynamicgl off too.
# Direct2D stays on: Qt's DirectWrite font engine, which the Windows platform uses, comes with it.
part_qt() {
  local source
  source=$(unpack qt6-base)
  cmake_part "$source" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_opengl=OFF \
    -DFEATURE_dynamicgl=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_androiddeployqt=OFF -DFEATURE_zstd=OFF -DFEATURE_sql_sqlite=OFF \
    -DFEATURE_system_zlib=ON -DFEATURE_system_png=ON -DFEATURE_system_jpeg=ON \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_doubleconversion=OFF
}

# Qt's own texts in Chinese: Debian's .qm files are the same on every platform.
part_qt_translations() {
  mkdir -p "$prefix/translations"
  cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$prefix/translations/"
}

# giflib has only a Makefile for Unix: its library is compiled here as the Makefile does.
part_giflib() {
  local source
  source=$(unpack giflib)
  (
    cd "$source"
    $triple-gcc-posix -O2 -Wall -shared -o libgif-7.dll dgif_lib.c egif_lib.c gifalloc.c gif_err.c \
      gif_font.c gif_hash.c openbsd-reallocarray.c -Wl,--out-implib,libgif.dll.a
  )
  cp "$source/libgif-7.dll" "$prefix/bin/"
  cp "$source/libgif.dll.a" "$prefix/lib/"
  cp "$source/gif_lib.h" "$prefix/include/"
}

part_lcms2() {
  local source
  source=$(unpack lcms2)
  meson_part "$source"
  # Its import library names the DLL as its .def file does, LittleCMS's own Windows name.
  mv "$prefix/bin/liblcms2-2.dll" "$prefix/bin/lcms2.dll"
}

# TIFF with the codecs the pictures it is given use: Deflate (zlib) and JPEG, besides its own.
part_tiff() {
  local source
  source=$(unpack tiff)
  cmake_part "$source" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
    -Dzlib=ON -Djpeg=ON -Dold-jpeg=ON -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Djbig=OFF -Dlerc=OFF \
    -Dlibdeflate=OFF -Dsphinx=OFF
}

part_libwebp() {
  local source
  source=$(unpack libwebp)
  cmake_part "$source" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
}

part_libde265() {
  local source
  source=$(unpack libde265)
  cmake_part "$source" -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
}

part_dav1d() {
  local source
  source=$(unpack dav1d)
  meson_part "$source" -Denable_tools=false -Denable_tests=false -Denable_examples=false -Denable_docs=false
}

# libheif with its decoders only, linked in: libde265 for HEVC, dav1d for AV1.
part_libheif() {
  local source
  source=$(unpack libheif)
  cmake_part "$source" -DWITH_EXAMPLES=OFF -DENABLE_PLUGIN_LOADING=OFF -DWITH_LIBDE265=ON -DWITH_DAV1D=ON \
    -DWITH_X265=OFF -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF \
    -DWITH_GDK_PIXBUF=OFF
}

# Runs one part unless an earlier run finished it; its output goes to a log, its times (wall,
# user and system seconds) to build-times.txt.
run_part() {
  local name=$1 log="$work/logs/$1.log" start end cpu
  [ -f "$prefix/.parts/$name" ] && { echo "  $name: built before"; return 0; }
  echo "  $name ..."
  start=$(date +%s)
  local before after status
  before=$(awk '{print $14+$15+$16+$17}' /proc/$$/stat)
  # Not in a condition, where bash would ignore set -e inside the part.
  set +e
  ( set -e; "part_$name" ) >"$log" 2>&1
  status=$?
  set -e
  if [ $status -ne 0 ]; then
    echo "deps.sh: building $name failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
  end=$(date +%s)
  after=$(awk '{print $14+$15+$16+$17}' /proc/$$/stat)
  cpu=$(( (after - before) / $(getconf CLK_TCK) ))
  printf '%-18s %5d s wall %6d s CPU\n' "$name" $((end - start)) "$cpu" | tee -a "$prefix/build-times.txt"
  touch "$prefix/.parts/$name"
}

echo "Building the Windows libraries into $prefix (logs in $work/logs)"
add_source_entries
write_meson_cross_file
for part in runtime libjpeg_turbo libpng qt qt_translations giflib lcms2 tiff libwebp libde265 dav1d libheif; do
  run_part $part
done
touch "$prefix/.complete"
rm -rf "$work"
du -sh "$prefix" | sed 's/^/Windows libraries: /'
echo "$prefix"
