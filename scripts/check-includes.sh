#!/usr/bin/env bash
# Prints which folder of src/ includes which (with the number of includes), and fails when one
# runs against the direction: image <- threads <- names <- ui <- workflow <- app (each folder may
# include only itself and those to its left).
# Then the same inside the image library, by rank: the pipeline at its root, above the format
# folders (any folder not named below), above core/, above metadata/ and pixels/. A folder may
# include itself and the folders of a lower rank, never another folder of its own rank: formats
# do not include one another, nor do metadata/ and pixels/.
set -euo pipefail
cd "$(dirname "$0")/../src"
layers=(image threads names ui workflow app)
rank() { local i; for i in "${!layers[@]}"; do [[ ${layers[$i]} == "$1" ]] && echo "$i" && return; done; echo -1; }
image_rank() {
    case "$1" in
        image) echo 3 ;;
        image/core) echo 1 ;;
        image/metadata | image/pixels) echo 0 ;;
        *) echo 2 ;;  # a format folder
    esac
}
status=0
while read -r count from to; do
    verdict=ok
    if (( $(rank "$to") < 0 || $(rank "$from") < $(rank "$to") )); then verdict=AGAINST; status=1; fi
    printf '%-9s -> %-9s %4d  %s\n' "$from" "$to" "$count" "$verdict"
done < <(grep -rE '^#include "[a-z_]+/' --include='*.h' --include='*.cpp' . |
         sed -E 's#^\./([a-z_]+)/[^:]*:\#include "([a-z_]+)/.*#\1 \2#' | sort | uniq -c)
echo
echo "inside image (ranks: image 3, formats 2, image/core 1, image/metadata and image/pixels 0):"
while read -r count from to; do
    verdict=ok
    if [[ $from != "$to" ]] && (( $(image_rank "$from") <= $(image_rank "$to") )); then verdict=AGAINST; status=1; fi
    printf '%-14s -> %-14s %4d  %s\n' "$from" "$to" "$count" "$verdict"
done < <(grep -rE '^#include "image/' --include='*.h' --include='*.cpp' image |
         sed -E 's#^(image(/[a-z_0-9]+)?)/[a-z_0-9]+\.(h|cpp):\#include "(image(/[a-z_0-9]+)?)/[a-z_0-9]+\.h".*#\1 \4#' |
         sort | uniq -c)
exit $status
