# The Windows DLL: cross-built for x86-64 and 32-bit x86 with mingw-w64, its
# export table and DLL dependencies checked, and the Windows test programs run
# under wine. As root, installs what is missing; otherwise skips (exit 77).
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
source "$BQX_ROOT/scripts/windows-deps.sh"
set -uo pipefail

skip() { echo "$1"; exit 77; }
fail() { echo "FAILED: $1"; exit 1; }

bqx_windows_toolchain || skip "mingw-w64 cross compilers not available (install as root: ${BQX_MINGW_PACKAGES[*]})"
bqx_require_packages "${BQX_BASE_PACKAGES[@]}" || skip "build tools not available"
pugixml=$(bqx_pugixml_source "$BQX_ROOT/build-pugixml-src") || skip "pugixml source package could not be fetched (needs root and a deb-src entry)"

# Both DLLs, with the Windows test programs.
declare -A toolchain=([64]=x86_64 [32]=i686)
for bits in 64 32; do
  echo "== cross-building build-win$bits"
  bqx_build "$BQX_ROOT/build-win$bits" \
    -DCMAKE_TOOLCHAIN_FILE="$BQX_ROOT/cmake/mingw-w64-${toolchain[$bits]}.cmake" \
    -DBQX_BUILD_TESTS=OFF -DBQX_PUGIXML_SOURCE_DIR="$pugixml" || fail "cross-build build-win$bits"
done

# The export table lists exactly the three names, undecorated; the DLL and the
# programs need no DLL beyond the system's own.
system_dlls='^(KERNEL32|msvcrt|ucrtbase|ADVAPI32|USER32|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
for bits in 64 32; do
  objdump=${toolchain[$bits]}-w64-mingw32-objdump
  dll=$BQX_ROOT/build-win$bits/Brundelquaxite.dll
  exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
  [ "$exports" = "$(printf '%s\n' _Create _Destroy _FindEcuVariant)" ] \
    || fail "export table of build-win$bits/Brundelquaxite.dll: $(echo $exports)"
  echo "exports of build-win$bits/Brundelquaxite.dll: $(echo $exports)"
  for binary in "$dll" "$BQX_ROOT"/build-win$bits/tests/windows/*.exe; do
    foreign=$("$objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p' | grep -Eiv "$system_dlls")
    [ -z "$foreign" ] || fail "$(basename "$binary") (win$bits) needs $(echo $foreign)"
  done
done

bqx_windows_wine || skip "wine not available (install as root: wine wine64)"
wine=$(bqx_wine_command)
export WINEPREFIX=$BQX_ROOT/build-win64/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1' EXIT
winpath() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
echo "== starting wine in $WINEPREFIX"
"$wine" wineboot -i >/dev/null 2>&1 || fail "wine could not set up its prefix"

configuration=$BQX_ROOT/config/Brundelquaxite.xml
status=0

# Runs the Windows test programs of build-win$1 on its DLL.
run_windows_tests() {
  local bits=$1 build=$BQX_ROOT/build-win$1 work
  work=$build/wine-work
  rm -rf "$work" && mkdir -p "$work" || return 1
  local dll args=()
  dll=$(winpath "$build/Brundelquaxite.dll")
  [ -f "$configuration" ] && args=("$(winpath "$configuration")")

  echo "== win$bits: host program"
  cp "$build/tests/windows/bqx_host_test.exe" "$work/" || return 1
  "$wine" "$work/bqx_host_test.exe" "$dll" "${args[@]}" | tr -d '\r' || return 1

  echo "== win$bits: trace messages as OutputDebugStringA delivers them"
  WINEDEBUG=-all,+debugstr "$wine" "$work/bqx_host_test.exe" --trace "$dll" "${args[@]}" 2>"$work/trace.log" >/dev/null \
    || return 1
  sed -n 's/^[0-9a-f]*:[a-z]*:debugstr:OutputDebugStringA //p' "$work/trace.log" | tr -d '\r' > "$work/trace.txt"
  if ! diff -u "$BQX_ROOT/tests/windows/trace.expected" "$work/trace.txt"; then
    echo "FAILED win$bits: trace messages differ (expected -, delivered +)"
    return 1
  fi
  echo "trace: $(wc -l < "$work/trace.txt") messages as expected"

  echo "== win$bits: platform layer from a path longer than 255 characters"
  # Pad one folder so that the program's path is 259 characters, the longest a
  # Windows path may be, and the library's 256.
  local base padding long program=bqx_platform_test.exe
  base=$(winpath "$work")
  padding=$((259 - ${#base} - 1 - 1 - ${#program}))
  [ "$padding" -gt 0 ] && [ "$padding" -lt 256 ] || { echo "work folder path unsuitable: $base"; return 1; }
  long=$work/$(printf 'p%.0s' $(seq "$padding"))
  mkdir -p "$long" && cp "$build/tests/windows/$program" "$build/Brundelquaxite.dll" "$long/" || return 1
  "$wine" "$long/$program" "$(winpath "$long/Brundelquaxite.dll")" | tr -d '\r' || return 1
}

run_windows_tests 64 || status=1
if dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
  run_windows_tests 32 || status=1
else
  echo "== win32: 32-bit wine not installed; the 32-bit DLL was built and its exports checked, not run"
fi
exit $status
