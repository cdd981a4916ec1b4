# The Python package (python/): its tests, with Debian's Python and pytest,
# against the native build's module and host tool.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
set -e
bqx_require_packages "${BQX_BASE_PACKAGES[@]}" python3 python3-pytest python3-setuptools python3-wheel \
  python3-pip pkg-config
bqx_build "$BQX_ROOT/build"
cd "$BQX_ROOT"
export BQX_MODULE="$BQX_ROOT/build/Brundelquaxite.so"
export PYTHONDONTWRITEBYTECODE=1
# Debian's interpreter: the first python3 on PATH may be another without Debian's pytest.
/usr/bin/python3 -m pytest -p no:cacheprovider -q python/tests
