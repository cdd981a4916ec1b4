# The C# and Pascal bindings (bindings/) against the built Linux module with
# its example configuration: each test program compiled (C# by Mono's
# compiler, once as its newest language and once as C# 7.2; Pascal by Free
# Pascal, warnings as errors) and run; then the two hosts that
# docs/host-interface.md shows, checked to be the files there and run.
# Skipped (77) only where Mono or Free Pascal is missing and cannot be
# installed here.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
set -euo pipefail
fail() { echo "FAILED: $*"; exit 1; }
bqx_require_packages "${BQX_BASE_PACKAGES[@]}" python3
if ! bqx_require_packages mono-mcs mono-runtime fpc || ! command -v mcs >/dev/null || ! command -v fpc >/dev/null; then
  echo "skipped: Mono (mono-mcs, mono-runtime) or Free Pascal (fpc) is not installed and cannot be installed here (needs root and a package source)"
  exit 77
fi
bqx_build_only "$BQX_ROOT/build" ecu-identify
module=$BQX_ROOT/build/Brundelquaxite.so
csharp=$BQX_ROOT/bindings/csharp pascal=$BQX_ROOT/bindings/pascal
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for version in default 7.2; do
  echo "== C# binding, language $version"
  flags=()
  [ "$version" = default ] || flags=(-langversion:"$version")
  mcs "${flags[@]}" -warn:4 -warnaserror -out:"$work/test-$version.exe" "$csharp/Brundelquaxite.cs" \
    "$csharp/tests/BindingTest.cs"
  mono "$work/test-$version.exe" "$module"
done

echo "== Pascal unit"
mkdir "$work/fpc"
fpc -Sew -vw -Fu"$pascal" -FU"$work/fpc" -FE"$work/fpc" "$pascal/tests/bindingtest.pas" >"$work/fpc.log" ||
  { cat "$work/fpc.log"; fail "Free Pascal does not compile the unit's test"; }
"$work/fpc/bindingtest" "$module"

echo "== the hosts of docs/host-interface.md"
/usr/bin/python3 - "$BQX_ROOT/docs/host-interface.md" "$csharp/examples/Host.cs" "$pascal/examples/host.pas" <<'PY'
import sys
doc = open(sys.argv[1], encoding="utf-8").read()
for example in sys.argv[2:]:
    shown = "".join("    " + line if line.strip() else line for line in open(example, encoding="utf-8"))
    if shown not in doc:
        sys.exit(f"FAILED: docs/host-interface.md does not show {example} as it is")
PY
mcs -langversion:7.2 -warn:4 -warnaserror -out:"$work/host.exe" "$csharp/Brundelquaxite.cs" "$csharp/examples/Host.cs"
answer=$(cd / && mono "$work/host.exe" "$module") || fail "the C# host: status $?"
[ "$answer" = "7|ECU_A" ] || fail "the C# host printed '$answer'"
fpc -Sew -vw -Fu"$pascal" -FU"$work/fpc" -FE"$work/fpc" "$pascal/examples/host.pas" >"$work/fpc.log" ||
  { cat "$work/fpc.log"; fail "Free Pascal does not compile the Pascal host"; }
answer=$(cd / && "$work/fpc/host" "$module") || fail "the Pascal host: status $?"
[ "$answer" = "7|ECU_A" ] || fail "the Pascal host printed '$answer'"
echo "both hosts print 7|ECU_A"
