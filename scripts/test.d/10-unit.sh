# The native build with warnings as errors, and every test through ctest.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
set -e
bqx_require_packages "${BQX_BASE_PACKAGES[@]}"
bqx_build "$BQX_ROOT/build"
ctest --test-dir "$BQX_ROOT/build" --output-on-failure -j "$BQX_JOBS"
