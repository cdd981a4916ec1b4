#!/usr/bin/env bash
# The module, and the host tool that the wheel carries, must run on every
# Linux still in support: each may need only the C library's own files and
# libgcc_s, no symbol version of the system's C++ runtime (GLIBCXX_,
# CXXABI_), and no C library version newer than 2.17.
#   check_compat.sh FILE
set -euo pipefail
module=$1
failed=0
needed=$(objdump -p "$module" | awk '/NEEDED/ {print $2}')
for lib in $needed; do
  case $lib in
    libc.so.6 | libm.so.6 | libdl.so.2 | libpthread.so.0 | librt.so.1 | ld-linux*.so.* | libgcc_s.so.1) ;;
    *) echo "$module needs $lib" >&2; failed=1 ;;
  esac
done
# Every version the file refers to, from its version needs and its
# dynamic symbols.
versions=$( (readelf -V --wide "$module" | grep -o 'Name: [A-Za-z_]*[0-9.]*' | awk '{print $2}';
             objdump -T "$module" | grep -o '\b\(GLIBC\|GLIBCXX\|CXXABI\)_[0-9.]*') | sort -u)
for version in $versions; do
  case $version in
    GLIBCXX_* | CXXABI_*)
      echo "$module refers to the C++ runtime's $version:" >&2
      objdump -T "$module" | grep -F "($version)" | head -5 >&2
      failed=1 ;;
    GLIBC_PRIVATE)
      echo "$module refers to GLIBC_PRIVATE" >&2; failed=1 ;;
    GLIBC_[0-9]*)
      number=${version#GLIBC_}
      if [ "$(printf '%s\n2.17\n' "$number" | sort -V | tail -1)" != 2.17 ]; then
        echo "$module refers to $version, newer than 2.17:" >&2
        objdump -T "$module" | grep -F "($version)" >&2 || true
        failed=1
      fi ;;
  esac
done
[ $failed -eq 0 ] && echo "$module: $(echo $needed); C library versions up to 2.17 only"
exit $failed
