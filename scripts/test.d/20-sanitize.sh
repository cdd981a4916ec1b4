# The whole tree (library, module, every test) built with AddressSanitizer and
# UndefinedBehaviorSanitizer, any finding fatal, and every test run clean.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
set -e
bqx_require_packages "${BQX_BASE_PACKAGES[@]}"
bqx_build "$BQX_ROOT/build-sanitize" -DBQX_SANITIZE=ON
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BQX_ROOT/build-sanitize" --output-on-failure -j "$BQX_JOBS"
