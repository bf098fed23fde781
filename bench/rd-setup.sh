#!/usr/bin/env bash
# Installs what bench/rd_table.py needs beyond the project's own packages: the Debian packages of
# bench/rd-deps.txt, and the npm package sharp (mozjpeg, the peers' encoder, with its prebuilt
# libvips, also from npm) under build/rd-node, outside the tracked files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Node.js and npm from Debian only where the machine has none of its own (a Node.js from elsewhere
# conflicts with Debian's npm package).
node_packages=()
command -v npm >/dev/null || node_packages=(<(printf 'nodejs\nnpm\n'))
"$here/../scripts/install-deps.sh" "$here/rd-deps.txt" "${node_packages[@]}"
mkdir -p "$here/../build/rd-node"
cd "$here/../build/rd-node"
[ -f package.json ] || echo '{"private": true}' > package.json
npm install --no-audit --no-fund --silent sharp@0.35.6
