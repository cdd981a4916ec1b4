#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses it as a user and as a host
# program would: the tool finds the installed module and its configuration
# by itself, and a C host builds against the installed header.
# Usage: install_test.sh BUILD_DIR BINDIR MODULEDIR INCLUDEDIR CC HOST_EXAMPLE
set -euo pipefail
build=$1 bindir=$2 moduledir=$3 includedir=$4 cc=$5 example=$6
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in "$bindir/ecu-identify" "$moduledir/Brundelquaxite.so" "$moduledir/Brundelquaxite.xml" \
  "$includedir/brundelquaxite.h"; do
  [ -f "$prefix/$file" ] || fail "$file not installed"
done
[ -x "$prefix/$bindir/ecu-identify" ] || fail "ecu-identify not executable"

record='1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712'
answer=$(cd / && "$prefix/$bindir/ecu-identify" 1 "$record") || fail "installed tool: status $?"
[ "$answer" = "7|ECU_A" ] || fail "installed tool answered '$answer'"

# The installed tree can move: the tool looks for the module from its own place.
mkdir "$prefix/moved"
mv "$prefix/$bindir" "$prefix/${moduledir%%/*}" "$prefix/moved/"
answer=$(cd / && "$prefix/moved/$bindir/ecu-identify" 11 '0|1|40|DEFAULT|0') || fail "moved tree: status $?"
[ "$answer" = "40|DEFAULT" ] || fail "moved tree answered '$answer'"

"$cc" -std=c99 -Wall -Wextra -Werror -I "$prefix/$includedir" -o "$prefix/host" "$example" -ldl ||
  fail "host example does not build against the installed header"
answer=$("$prefix/host" "$prefix/moved/$moduledir/Brundelquaxite.so" 2>/dev/null) || fail "host example: status $?"
[ "$answer" = "7|ECU_A" ] || fail "host example answered '$answer'"
echo "installed layout works"
