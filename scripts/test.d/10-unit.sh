# The native build with warnings as errors, and every test through ctest.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
set -e
# python3 and groff-base for the check of the manual page against the help,
# clang-format for the check of the sources' format.
bqx_require_packages "${BQX_BASE_PACKAGES[@]}" python3 groff-base clang-format
bqx_build "$BQX_ROOT/build"
ctest --test-dir "$BQX_ROOT/build" --output-on-failure -j "$BQX_JOBS"
