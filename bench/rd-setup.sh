#!/usr/bin/env bash
# Installs what bench/rd_table.py needs beyond the project's own packages: the photos of
# Debian's mate-backgrounds and scikit-image (for /usr/bin/python3).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/../scripts/install-deps.sh" "$here/rd-deps.txt"
