#!/usr/bin/env bash
# The module's dynamic symbol table must define exactly our three exports.
set -euo pipefail
module=$1
defined=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort)
expected=$(printf '%s\n' _Create _Destroy _FindEcuVariant)
if [ "$defined" != "$expected" ]; then
  echo "unexpected exports in $module:" >&2
  diff <(echo "$expected") <(echo "$defined") >&2 || true
  exit 1
fi
# Nothing at run time beyond the C and C++ runtimes (libpthread and libdl
# for C libraries before 2.34; and, in a sanitized
# build, the sanitizer runtimes it names in BQX_SANITIZER_RUNTIMES).
allowed='libc|libm|libstdc\+\+|libgcc_s|libdl|libpthread|ld-linux[^ ]*'
if [ -n "${BQX_SANITIZER_RUNTIMES:-}" ]; then allowed="$allowed|$BQX_SANITIZER_RUNTIMES"; fi
needed=$(objdump -p "$module" | awk '/NEEDED/ {print $2}' | grep -Ev "^($allowed)\.so" || true)
if [ -n "$needed" ]; then
  echo "unexpected run-time dependencies of $module: $needed" >&2
  exit 1
fi
echo "exports of $module: $(echo $defined)"
