#!/usr/bin/env bash
# The tree's C and C++ files are as its .clang-format writes them. Skipped
# (status 77) where clang-format or git is missing.
#   check_format.sh SOURCE_DIR
set -uo pipefail
root=$1
command -v clang-format >/dev/null 2>&1 || { echo "SKIPPED: clang-format is not installed"; exit 77; }
command -v git >/dev/null 2>&1 && git -C "$root" rev-parse >/dev/null 2>&1 || { echo "SKIPPED: not a git checkout"; exit 77; }
mapfile -t files < <(git -C "$root" ls-files '*.cc' '*.h' '*.c')
cd "$root" || exit 1
if ! clang-format --dry-run -Werror "${files[@]}"; then
  echo "format these files with: clang-format -i FILE (the tree's .clang-format)" >&2
  exit 1
fi
echo "${#files[@]} files as .clang-format writes them"
