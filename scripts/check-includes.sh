#!/usr/bin/env bash
# Prints which folder of src/ includes which (with the number of includes), and fails when one
# runs against the direction: image <- threads <- names <- ui <- workflow <- app (each folder may include only itself
# and those to its left).
set -euo pipefail
cd "$(dirname "$0")/../src"
layers=(image threads names ui workflow app)
rank() { local i; for i in "${!layers[@]}"; do [[ ${layers[$i]} == "$1" ]] && echo "$i" && return; done; echo -1; }
status=0
while read -r count from to; do
    verdict=ok
    if (( $(rank "$to") < 0 || $(rank "$from") < $(rank "$to") )); then verdict=AGAINST; status=1; fi
    printf '%-9s -> %-9s %4d  %s\n' "$from" "$to" "$count" "$verdict"
done < <(grep -rE '^#include "[a-z_]+/' --include='*.h' --include='*.cpp' . |
         sed -E 's#^\./([a-z_]+)/[^:]*:\#include "([a-z_]+)/.*#\1 \2#' | sort | uniq -c)
exit $status
