# The Debian packages of scripts/package: their contents and dependencies,
# lintian's findings against the accepted list, and the packages unpacked into
# a temporary root (dpkg -x) used there: the tool finds the module relative to
# itself, a C host builds with pkg-config and with find_package, and the
# Python package finds module and tool from its own place. Then the wheel:
# its tag against the module's and the tool's symbol tables, its contents
# (the tool among them), and pip install of it into a fresh virtual
# environment, used with nothing else set and no tool on PATH.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
source "$BQX_ROOT/scripts/install-checks.sh"
set -euo pipefail
fail() { echo "FAILED: $*"; exit 1; }

bqx_require_packages "${BQX_BASE_PACKAGES[@]}" dpkg-dev file python3 python3-venv python3-pip-whl \
  python3-setuptools-whl binutils
bqx_require_packages lintian || echo "lintian not available: its check is left out"

mapfile -t built < <(bash "$BQX_ROOT/scripts/package")
[ ${#built[@]} -eq 3 ] || fail "scripts/package gave ${#built[@]} files: ${built[*]}"
debs=("${built[@]:0:2}")
main=${debs[0]} python=${debs[1]} wheel=${built[2]}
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
  usr/share/brundelquaxite/bindings/Brundelquaxite.cs usr/share/brundelquaxite/bindings/Brundelquaxite.pas \
  usr/share/doc/brundelquaxite/copyright usr/share/doc/brundelquaxite/changelog.gz \
  usr/share/man/man1/ecu-identify.1.gz
expect_files "$python" usr/lib/python3/dist-packages/brundelquaxite/__init__.py \
  usr/lib/python3/dist-packages/brundelquaxite/_installed.py \
  usr/lib/python3/dist-packages/brundelquaxite/_batch_loop.so usr/share/doc/python3-brundelquaxite/copyright
if dpkg-deb -c "$main" | awk '{print $6}' | grep -q 'python3/'; then fail "$(basename "$main") holds Python files"; fi
depends=$(dpkg-deb -f "$main" Depends)
grep -q 'libc6 (>= ' <<<"$depends" || fail "Depends of $(basename "$main") computed without libc6: '$depends'"
# The Python package carries identify_many's loop, which needs the C library.
[[ "$(dpkg-deb -f "$python" Depends)" == "python3, brundelquaxite (= $(dpkg-deb -f "$main" Version)), libc6 (>= "* ]] ||
  fail "Depends of $(basename "$python"): '$(dpkg-deb -f "$python" Depends)'"

# lintian: nothing beyond what the README lists as accepted.
if command -v lintian >/dev/null; then
  accepted='^(W: brundelquaxite: maintscript-calls-ldconfig \[(postinst|postrm)\]|I: (python3-)?brundelquaxite: binary-has-unneeded-section \.comment \[.*\]|I: brundelquaxite: spelling-error-in-binary onthe on the \[usr/(bin/ecu-identify|lib/brundelquaxite/Brundelquaxite\.so)\])$'
  findings=$(lintian -I --pedantic "${debs[@]}" 2>&1 | grep -E '^[EWIPX]: ' || true)
  echo "lintian:"
  [ -z "$findings" ] || sed 's/^/  /' <<<"$findings"
  unexpected=$(grep -Ev "$accepted" <<<"$findings" || true)
  [ -z "$unexpected" ] || fail "lintian findings not listed in the README: $unexpected"
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for deb in "${debs[@]}"; do dpkg -x "$deb" "$root"; done

record=$bqx_record
bqx_check_tool "$root/usr/bin/ecu-identify" "unpacked tool"
answer=$(cd / && "$root/usr/bin/ecu-identify" check-config) || fail "unpacked tool's check-config: status $?"
grep -qx "configuration $root/usr/lib/brundelquaxite/Brundelquaxite.xml" <<<"$answer" ||
  fail "check-config of the unpacked tool read: $(head -n 1 <<<"$answer")"

# A C host against the unpacked root: pkg-config with the root as sysroot ...
example=$BQX_ROOT/tools/host_example.c
export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR="$root/usr/lib/$multiarch/pkgconfig"
bqx_check_pkg_config_host cc "" "$example" "$root/host-pc" "host example does not build with the packaged brundelquaxite.pc"
unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR

# ... and find_package, whose files find the rest from their own place.
bqx_write_find_package_host "$root/cmake-host" "$example" 1.0
bqx_check_find_package_host "$root/cmake-host" "find_package(Brundelquaxite) in the unpacked root fails" \
  -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF

# The Python package, told nothing: module and tool from its own place.
answer=$(cd / && env -u BQX_MODULE PYTHONPATH="$root/usr/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -c '
import brundelquaxite
with brundelquaxite.Library() as library:
    print(library.path, library.tool, library.identify(1, "'"$record"'"), library.explain(11, "0|1|7|A|0")["answer"])
    print(library._module.batch_loop is not None, library.identify_many(1, ["'"$record"'"] * 3))
' 2>/dev/null) || fail "unpacked Python package: status $?"
[ "$answer" = "$root/usr/lib/brundelquaxite/Brundelquaxite.so $root/usr/bin/ecu-identify 7|ECU_A 7|A
True [Variant(id=7, name='ECU_A', raw=b'7|ECU_A'), Variant(id=7, name='ECU_A', raw=b'7|ECU_A'), Variant(id=7, name='ECU_A', raw=b'7|ECU_A')]" ] ||
  fail "unpacked Python package gave '$answer'"
echo "Debian packages work unpacked"

# The wheel: tagged as its module's and its tool's symbol tables allow (on
# x86-64 both keep the manylinux2014 promise) ...
machine=$(uname -m)
if check=$(/usr/bin/python3 "$BQX_ROOT/python/build_wheel.py" --check --module "$root/usr/lib/brundelquaxite/Brundelquaxite.so" \
  --tool "$root/usr/bin/ecu-identify"); then tag=manylinux2014_$machine; else tag=linux_$machine; fi
echo "wheel: $(basename "$wheel"); the check says: $(head -n 1 <<<"$check")"
[ "$machine" != x86_64 ] || [ "$tag" = manylinux2014_x86_64 ] || fail "module or tool break the manylinux2014 promise: $check"
[ "$(basename "$wheel")" = "brundelquaxite-$(dpkg-deb -f "$main" Version)-py3-none-$tag.whl" ] ||
  fail "wheel $(basename "$wheel") is not tagged $tag"
listed=$(/usr/bin/python3 -m zipfile -l "$wheel" | awk 'NR > 1 {print $1}')
for file in brundelquaxite/__init__.py brundelquaxite/py.typed brundelquaxite/_installed.py brundelquaxite/_batch_loop.so \
  brundelquaxite/_native/Brundelquaxite.so brundelquaxite/_native/Brundelquaxite.xml brundelquaxite/_native/ecu-identify; do
  grep -qx "$file" <<<"$listed" || fail "$(basename "$wheel") lacks $file"
done

# ... and installed by pip into a fresh virtual environment, used from
# another folder with nothing set but a PATH without the tool: the reports
# run the wheel's own.
/usr/bin/python3 -m venv "$root/venv" || fail "python3 -m venv"
"$root/venv/bin/python" -m pip install --quiet --no-index --no-cache-dir "$wheel" || fail "pip install $(basename "$wheel")"
site=$("$root/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
mkdir "$root/no-tool"
answer=$(cd / && env -i PATH="$root/no-tool" "$root/venv/bin/python" -c '
import os, tempfile
import brundelquaxite
record = "'"$record"'"
with brundelquaxite.Library() as library:
    print(library.path, library.identify(1, record))
    print(library.tool, 11 in library.algorithms, sorted(library.algorithms.items())[0])
    print(library.explain(11, "0|1|7|A|0")["answer"], library.lint(11, "0|1|7|A|0").clean,
          library.explain_all(record).by_id()[1].kind)
    other = os.path.join(tempfile.mkdtemp(), "other.xml")
    with open(library.configuration, "rb") as shipped, open(other, "wb") as copy:
        copy.write(shipped.read().replace(b"<ID>11</ID>", b"<ID>12</ID>"))
    print([(c.index, c.kind) for c in library.diff(other, [(1, record), (11, "0|1|7|A|0")]).changes])
' 2>&1) || fail "the package from the wheel: $answer"
expected="$site/brundelquaxite/_native/Brundelquaxite.so 7|ECU_A
$site/brundelquaxite/_native/ecu-identify True (1, 'CFiatAlgo')
7|A True chosen
[(1, 'foundToNone')]"
[ "$answer" = "$expected" ] || fail "the package from the wheel gave '$answer'"
echo "the wheel works installed by pip in a fresh virtual environment, its reports with its own tool"
