# The documents' shell examples: the tool and its example configuration are
# installed into a temporary prefix, and every "$ command" of README.md,
# docs/ and python/README.md runs there; its output, with the prefix written
# as /usr/local, must be the one the document shows.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
set -euo pipefail
bqx_require_packages "${BQX_BASE_PACKAGES[@]}" python3
bqx_build_only "$BQX_ROOT/build" ecu-identify
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$BQX_ROOT/build" --prefix "$prefix" >/dev/null
documents=("$BQX_ROOT/README.md")
for doc in "$BQX_ROOT"/docs/*.md "$BQX_ROOT/python/README.md"; do
  [ -f "$doc" ] && documents+=("$doc")
done
/usr/bin/python3 "$BQX_ROOT/tools/tests/doc_examples.py" --prefix "$prefix" "${documents[@]}"
