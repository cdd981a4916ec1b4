#!/usr/bin/env bash
# The layers, lowest first: a folder may include headers of its own layer and
# of the layers below it, never of one above (and any may include the public
# header). The library's layers end with interface/; above it the analysis
# layer, and the tool on top, which includes only the analysis layer's headers
# and its own. Every project include of every file of these folders is checked.
set -euo pipefail
root=$1
layers=(platform trace core algorithms config interface analysis tools)
status=0
for ((level = 0; level < ${#layers[@]}; ++level)); do
  folder=${layers[$level]}
  for file in "$root/$folder"/*; do
    [ -f "$file" ] || continue
    name="$folder/${file##*/}"
    if [ "$folder" = tools ]; then
      allowed="tools|analysis"
    else
      allowed=$(printf '%s|' "${layers[@]:0:level+1}")
      allowed=${allowed%|}
    fi
    while IFS= read -r include; do
      target=${include#*\"}
      target=${target%%\"*}
      [ "$target" = "brundelquaxite.h" ] && continue
      if ! [[ "${target%%/*}" =~ ^($allowed)$ ]]; then
        echo "$name includes $target, which is not of its layer or one it may include" >&2
        status=1
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  done
done
[ "$status" -eq 0 ] && echo "every include of the layers points to its own layer or one it may include"
exit $status
