#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test on Qt's offscreen
# platform, then builds and runs the suite again under ASan and UBSan, and under ThreadSanitizer.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Includes run one way between the folders of src/, and down the ranks inside the image library
# (quick: a grep).
scripts/check-includes.sh
export QT_QPA_PLATFORM=offscreen
cmake --preset ci >/dev/null
cmake --build --preset ci
ctest --preset ci
# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan
# Once more under ThreadSanitizer: the picture work runs on several threads. Qt and the codecs are
# not instrumented; the test preset tells TSan to keep its reports to our code.
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan
