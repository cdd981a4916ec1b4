# The Debian packages of scripts/package: their contents and dependencies,
# lintian's findings against the accepted list, and the packages unpacked into
# a temporary root (dpkg -x) used there: the tool finds the module relative to
# itself, a C host builds with pkg-config and with find_package, and the
# Python package finds module and tool from its own place.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
set -euo pipefail
fail() { echo "FAILED: $*"; exit 1; }

bqx_require_packages "${BQX_BASE_PACKAGES[@]}" dpkg-dev file python3
bqx_require_packages lintian || echo "lintian not available: its check is left out"

mapfile -t debs < <(bash "$BQX_ROOT/scripts/package")
[ ${#debs[@]} -eq 2 ] || fail "scripts/package gave ${#debs[@]} packages: ${debs[*]}"
main=${debs[0]} python=${debs[1]}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# What each package holds, and what it depends on.
expect_files() {
  local deb=$1
  shift
  local listed file
  listed=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for file in "$@"; do
    grep -qx "\./$file" <<<"$listed" || fail "$(basename "$deb") lacks /$file"
  done
}
expect_files "$main" usr/bin/ecu-identify usr/lib/brundelquaxite/Brundelquaxite.so \
  usr/lib/brundelquaxite/Brundelquaxite.xml usr/include/brundelquaxite.h \
  "usr/lib/$multiarch/pkgconfig/brundelquaxite.pc" \
  "usr/lib/$multiarch/cmake/Brundelquaxite/BrundelquaxiteConfig.cmake" \
  "usr/lib/$multiarch/cmake/Brundelquaxite/BrundelquaxiteConfigVersion.cmake" \
  usr/share/doc/brundelquaxite/copyright usr/share/doc/brundelquaxite/changelog.gz \
  usr/share/man/man1/ecu-identify.1.gz
expect_files "$python" usr/lib/python3/dist-packages/brundelquaxite/__init__.py \
  usr/lib/python3/dist-packages/brundelquaxite/_installed.py usr/share/doc/python3-brundelquaxite/copyright
if dpkg-deb -c "$main" | awk '{print $6}' | grep -q 'python3/'; then fail "$(basename "$main") holds Python files"; fi
depends=$(dpkg-deb -f "$main" Depends)
grep -q 'libc6 (>= ' <<<"$depends" || fail "Depends of $(basename "$main") computed without libc6: '$depends'"
[ "$(dpkg-deb -f "$python" Depends)" = "python3, brundelquaxite (= $(dpkg-deb -f "$main" Version))" ] ||
  fail "Depends of $(basename "$python"): '$(dpkg-deb -f "$python" Depends)'"

# lintian: nothing beyond what the README lists as accepted.
if command -v lintian >/dev/null; then
  accepted='^(W: brundelquaxite: maintscript-calls-ldconfig \[(postinst|postrm)\]|I: brundelquaxite: binary-has-unneeded-section \.comment \[.*\])$'
  findings=$(lintian -I --pedantic "${debs[@]}" 2>&1 | grep -E '^[EWIPX]: ' || true)
  echo "lintian:"
  [ -z "$findings" ] || sed 's/^/  /' <<<"$findings"
  unexpected=$(grep -Ev "$accepted" <<<"$findings" || true)
  [ -z "$unexpected" ] || fail "lintian findings not listed in the README: $unexpected"
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for deb in "${debs[@]}"; do dpkg -x "$deb" "$root"; done

record='1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712'
answer=$(cd / && "$root/usr/bin/ecu-identify" 1 "$record") || fail "unpacked tool: status $?"
[ "$answer" = "7|ECU_A" ] || fail "unpacked tool answered '$answer'"
answer=$(cd / && "$root/usr/bin/ecu-identify" check-config) || fail "unpacked tool's check-config: status $?"
grep -qx "configuration $root/usr/lib/brundelquaxite/Brundelquaxite.xml" <<<"$answer" ||
  fail "check-config of the unpacked tool read: $(head -n 1 <<<"$answer")"

# A C host against the unpacked root: pkg-config with the root as sysroot ...
example=$BQX_ROOT/tools/host_example.c
export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR="$root/usr/lib/$multiarch/pkgconfig"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror $(pkg-config --cflags brundelquaxite) -o "$root/host-pc" "$example" \
  $(pkg-config --libs brundelquaxite) || fail "host example does not build with the packaged brundelquaxite.pc"
answer=$("$root/host-pc" "$(pkg-config --variable=module brundelquaxite)" 2>/dev/null) ||
  fail "host example (pkg-config): status $?"
[ "$answer" = "7|ECU_A" ] || fail "host example (pkg-config) answered '$answer'"
unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR

# ... and find_package, whose files find the rest from their own place.
mkdir "$root/cmake-host"
cat >"$root/cmake-host/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(bqx_host C)
find_package(Brundelquaxite 1.0 REQUIRED)
add_executable(host "$example")
target_link_libraries(host PRIVATE Brundelquaxite::headers)
target_compile_definitions(host PRIVATE "BQX_MODULE_PATH=\"\${Brundelquaxite_MODULE}\"")
CMAKE
cmake -S "$root/cmake-host" -B "$root/cmake-host/build" -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF \
  >/dev/null || fail "find_package(Brundelquaxite) in the unpacked root fails"
cmake --build "$root/cmake-host/build" >/dev/null || fail "host example does not build with find_package"
answer=$(cd / && "$root/cmake-host/build/host" 2>/dev/null) || fail "host example (find_package): status $?"
[ "$answer" = "7|ECU_A" ] || fail "host example (find_package) answered '$answer'"

# The Python package, told nothing: module and tool from its own place.
answer=$(cd / && env -u BQX_MODULE PYTHONPATH="$root/usr/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -c '
import brundelquaxite
with brundelquaxite.Library() as library:
    print(library.path, library.tool, library.identify(1, "'"$record"'"), library.explain(11, "0|1|7|A|0")["answer"])
' 2>/dev/null) || fail "unpacked Python package: status $?"
[ "$answer" = "$root/usr/lib/brundelquaxite/Brundelquaxite.so $root/usr/bin/ecu-identify 7|ECU_A 7|A" ] ||
  fail "unpacked Python package gave '$answer'"
echo "Debian packages work unpacked"
