# The load-and-unload check under valgrind's memcheck: the module loaded and
# unloaded many times, in every order of calls, must lose no byte and make no
# invalid access.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
set -e
bqx_require_packages "${BQX_BASE_PACKAGES[@]}" valgrind
bqx_build "$BQX_ROOT/build"
build=$BQX_ROOT/build
report=$(mktemp)
trap 'rm -f "$report"' EXIT
configuration=$BQX_ROOT/config/Brundelquaxite.xml
rounds=${BQX_LEAK_ROUNDS:-100}
# The module's trace goes to standard error; valgrind's report to its own file.
if valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --show-leak-kinds=definite,indirect --error-exitcode=1 --log-file="$report" \
    "$build/tests/lifecycle/lifecycle_check" "$build/Brundelquaxite.so" "$configuration" "$rounds" \
    2>/dev/null; then
  grep -E "in use at exit|total heap usage|ERROR SUMMARY" "$report" || true
else
  cat "$report"
  exit 1
fi
