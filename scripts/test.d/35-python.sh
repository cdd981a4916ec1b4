# The Python package (python/): its tests, with Debian's Python, pytest and
# mypy, against the native build's module and host tool; first on the source
# tree, then on the package installed from its wheel by pip into a fresh
# virtual environment.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
set -e
bqx_require_packages "${BQX_BASE_PACKAGES[@]}" python3 python3-pytest python3-setuptools python3-wheel \
  python3-pip python3-venv python3-mypy binutils pkg-config
bqx_build "$BQX_ROOT/build"
cd "$BQX_ROOT"
export BQX_MODULE="$BQX_ROOT/build/Brundelquaxite.so"
export PYTHONDONTWRITEBYTECODE=1
# Debian's interpreter: the first python3 on PATH may be another without Debian's pytest.
echo "== the source tree"
/usr/bin/python3 -m pytest -p no:cacheprovider -q python/tests

echo "== the package installed from its wheel"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wheel=$(/usr/bin/python3 python/build_wheel.py --module build/Brundelquaxite.so --tool build/ecu-identify \
  --dist-dir "$work/dist" 2>"$work/build_wheel.log") || { cat "$work/build_wheel.log"; exit 1; }
grep 'platform tag' "$work/build_wheel.log"
# Debian's pytest and mypy come from the system's packages; the package only from the wheel.
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index --no-cache-dir "$wheel"
package=$("$work/venv/bin/python" -c 'import brundelquaxite, os; print(os.path.dirname(brundelquaxite.__file__))')
echo "installed: $package"
# The tests' own folder, not python/, on the path: -P leaves the current
# folder out, -o pythonpath= the source tree that pyproject.toml adds.
BQX_TEST_PACKAGE_DIR=$package "$work/venv/bin/python" -P -m pytest -p no:cacheprovider -q -o pythonpath= \
  python/tests
