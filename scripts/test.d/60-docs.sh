# The documents' shell examples: the tool and its example configuration are
# installed into a temporary prefix, and every "$ command" of README.md,
# docs/ and python/README.md runs there; its output, with the prefix written
# as /usr/local, must be the one the document shows.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
set -euo pipefail
bqx_require_packages "${BQX_BASE_PACKAGES[@]}" python3
# The install below takes every installed file, so the whole tree is built.
bqx_build "$BQX_ROOT/build"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$BQX_ROOT/build" --prefix "$prefix" >/dev/null
documents=("$BQX_ROOT/README.md")
for doc in "$BQX_ROOT"/docs/*.md "$BQX_ROOT/python/README.md"; do
  [ -f "$doc" ] && documents+=("$doc")
done
/usr/bin/python3 "$BQX_ROOT/tools/tests/doc_examples.py" --prefix "$prefix" "${documents[@]}"

# The test command's own options answer without running or installing
# anything: its usage, its list of suites (every script of test.d), and a
# refusal of a name that is no suite.
"$BQX_ROOT/scripts/test" --help | grep -q '^usage: scripts/test \[SUITE\.\.\.\]$'
diff <("$BQX_ROOT/scripts/test" --list) \
  <(cd "$BQX_ROOT/scripts/test.d" && for f in *.sh; do echo "${f%.sh}"; done)
if "$BQX_ROOT/scripts/test" no-such-suite 2>/dev/null; then
  echo "scripts/test ran a suite that does not exist" >&2
  exit 1
fi
echo "scripts/test: --help, --list and an unknown suite answer at once"

# The header and the README write the host record the same way.
notation=$(grep -m1 -oE '^ +N\|name\|value\|[^ ]*' "$BQX_ROOT/README.md" | tr -d ' ')
for doc in include/brundelquaxite.h docs/host-interface.md; do
  if ! grep -qF -- "$notation" "$BQX_ROOT/$doc"; then
    echo "$doc does not write the host record as the README does: $notation" >&2
    exit 1
  fi
done
echo "the header and the documents write the host record as the README does"
