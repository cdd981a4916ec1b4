#!/usr/bin/env bash
# The library's layers, lowest first: a folder may include headers of its own
# layer and of the layers below it, never of one above (and any may include
# the public header). Every project include of every library file is checked.
set -euo pipefail
root=$1
layers=(platform trace core algorithms config interface)
status=0
for ((level = 0; level < ${#layers[@]}; ++level)); do
  folder=${layers[$level]}
  allowed=$(printf '%s|' "${layers[@]:0:level+1}")
  allowed=${allowed%|}
  for file in "$root/$folder"/*; do
    [ -f "$file" ] || continue
    while IFS= read -r include; do
      target=${include#*\"}
      target=${target%%\"*}
      [ "$target" = "brundelquaxite.h" ] && continue
      if ! [[ "$target" =~ ^($allowed)/ ]]; then
        echo "$folder/${file##*/} includes $target, which is not of its layer or one below" >&2
        status=1
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  done
done
[ "$status" -eq 0 ] && echo "every include of the library's layers points to its own layer or one below"
exit $status
