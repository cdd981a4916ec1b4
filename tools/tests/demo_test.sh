#!/usr/bin/env bash
# The demonstration prints exactly what the README shows.
# Usage: demo_test.sh TOOL DEMO_SCRIPT EXPECTED_OUTPUT
set -uo pipefail
tool=$1 demo=$2 expected=$3
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
(cd / && "$demo" "$tool") >"$actual"
status=$?
if [ "$status" -ne 0 ]; then
  echo "demonstration failed with status $status:" >&2
  cat "$actual" >&2
  exit 1
fi
diff "$actual" "$expected" || { echo "demonstration output differs from $expected" >&2; exit 1; }
