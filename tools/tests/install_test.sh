#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses it as a user and as a host
# program would: the tool finds the installed module and its configuration
# by itself, and a C host builds against the installed header: by hand, with
# pkg-config and with find_package, each finding the module without being
# told where it lies. The C# and Pascal bindings lie in BINDINGSDIR.
# Usage: install_test.sh BUILD_DIR BINDIR MODULEDIR INCLUDEDIR CC HOST_EXAMPLE LIBDIR BINDINGSDIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/install-checks.sh"
build=$1 bindir=$2 moduledir=$3 includedir=$4 cc=$5 example=$(realpath "$6") libdir=$7 bindingsdir=$8
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in "$bindir/ecu-identify" "$moduledir/Brundelquaxite.so" "$moduledir/Brundelquaxite.xml" \
  "$includedir/brundelquaxite.h" "$libdir/pkgconfig/brundelquaxite.pc" \
  "$libdir/cmake/Brundelquaxite/BrundelquaxiteConfig.cmake" \
  "$libdir/cmake/Brundelquaxite/BrundelquaxiteConfigVersion.cmake" "$bindingsdir/Brundelquaxite.cs" \
  "$bindingsdir/Brundelquaxite.pas"; do
  [ -f "$prefix/$file" ] || fail "$file not installed"
done
[ -x "$prefix/$bindir/ecu-identify" ] || fail "ecu-identify not executable"

bqx_check_tool "$prefix/$bindir/ecu-identify" "installed tool"

# BQX_HOST_CFLAGS: what a sanitized module asks of its host (the sanitizer runtime).
host_cflags=${BQX_HOST_CFLAGS:-}

# pkg-config: the header's flags, the loader's library and the module's folder
# from brundelquaxite.pc, which names the prefix of the install.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[ "$(pkg-config --variable=moduledir brundelquaxite)" = "$prefix/$moduledir" ] ||
  fail "brundelquaxite.pc: moduledir is '$(pkg-config --variable=moduledir brundelquaxite)'"
bqx_check_pkg_config_host "$cc" "$host_cflags" "$example" "$prefix/host-pc" "host example does not build with pkg-config"

# The installed tree can move: the tool looks for the module from its own place.
mkdir "$prefix/moved"
mv "$prefix/$bindir" "$prefix/${moduledir%%/*}" "$prefix/${includedir%%/*}" "$prefix/moved/"
[ "${libdir%%/*}" = "${moduledir%%/*}" ] || mv "$prefix/${libdir%%/*}" "$prefix/moved/"
answer=$(cd / && "$prefix/moved/$bindir/ecu-identify" 11 '0|1|40|DEFAULT|0') || fail "moved tree: status $?"
[ "$answer" = "40|DEFAULT" ] || fail "moved tree answered '$answer'"

# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Werror $host_cflags -I "$prefix/moved/$includedir" -o "$prefix/host" "$example" -ldl ||
  fail "host example does not build against the installed header"
bqx_check_answer "host example" "$prefix/host" "$prefix/moved/$moduledir/Brundelquaxite.so"

# A moved tree through pkg-config: --define-prefix takes the prefix from the
# place of the .pc file.
export PKG_CONFIG_PATH="$prefix/moved/$libdir/pkgconfig"
bqx_check_answer "host example (pkg-config, moved tree)" "$prefix/host-pc" \
  "$(pkg-config --define-prefix --variable=module brundelquaxite)"

# find_package: the moved tree's config file finds everything from its own
# place; the host gets the module's path as a compile definition.
bqx_write_find_package_host "$prefix/cmake-host" "$example" 1.0
bqx_check_find_package_host "$prefix/cmake-host" "find_package(Brundelquaxite) fails" \
  -DCMAKE_PREFIX_PATH="$prefix/moved" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror $host_cflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$host_cflags"
[ "$(cat "$prefix/cmake-host/build/module.txt")" = "$prefix/moved/$moduledir/Brundelquaxite.so" ] ||
  fail "Brundelquaxite_MODULE is '$(cat "$prefix/cmake-host/build/module.txt")'"
# A version the package does not satisfy is refused.
sed -i 's/Brundelquaxite 1.0 REQUIRED/Brundelquaxite 2.0 REQUIRED/' "$prefix/cmake-host/CMakeLists.txt"
if cmake -S "$prefix/cmake-host" -B "$prefix/cmake-host/build2" -DCMAKE_PREFIX_PATH="$prefix/moved" \
  -DCMAKE_C_COMPILER="$cc" >/dev/null 2>&1; then
  fail "find_package(Brundelquaxite 2.0) accepts version 1"
fi
echo "installed layout works"
