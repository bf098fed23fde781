#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine, as CTest's emulator for the `windows` preset and
# for the scripts: `wine-run.sh PROGRAM.exe ARGS...`. The program finds the libraries, Qt's
# plugins and its Chinese texts in the cache that deps.sh built; Qt's offscreen platform finds
# the CJK font. The Wine prefix is $WINEPREFIX, else build/windows/wine-prefix; a new one is made
# on first use (scripts/windows/test.sh makes it first, with a font and a display). Needs a
# display ($DISPLAY), as Wine's windows do, even for Qt's offscreen platform.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# The Windows path Wine's Z: drive gives a Unix path.
dos_path() { printf 'Z:%s' "${1//\//\\}"; }

deps=$(cmake -P "$here/deps-location.cmake")
[ -f "$deps/.complete" ] || { echo "wine-run.sh: no Windows libraries at $deps: run scripts/windows/deps.sh" >&2; exit 1; }
export WINEPREFIX="${WINEPREFIX:-$root/build/windows/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win64
# No prompt to install Mono or Gecko: the programs need neither. (Wine's own DLLs need its
# zlib1.dll, which comes first: it is zlib 1.2.13, the version of the program's.)
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Qt writes its messages and the tests' reports to the debugger on Windows unless told to use the
# standard streams (which a program run from a console has).
export QT_FORCE_STDERR_LOGGING=1
export WINEPATH="$(dos_path "$deps/bin")"
export QT_QPA_FONTDIR="${QT_QPA_FONTDIR:-$(dos_path /usr/share/fonts/truetype/wqy)}"
# Wine hides Linux's QT_ variables from Windows programs and hands on WINEQT_ ones without the
# WINE, so the QT_ variables meant for the program (its platform, CTest's too) go that way.
for name in $(compgen -e | grep '^QT_'); do
  export "WINE$name=${!name}"
done
exec wine "$@"
