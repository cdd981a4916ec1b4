# The threaded test hosts of tests/host_safety (threads calling at once, a
# thread cancelled inside a call, a thread inside a call at exit, threads
# tracing into a stalled destination, an unload while a thread is inside a
# call, descriptors taken over) and the
# module built with ThreadSanitizer in build-tsan/, any report fatal. Only
# those hosts and the module are built there.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
set -e
bqx_require_packages "${BQX_BASE_PACKAGES[@]}"
build=$BQX_ROOT/build-tsan
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$BQX_ROOT" -B "$build" -DBQX_WERROR=ON -DBQX_TSAN=ON >&2
fi
cmake --build "$build" -j "$BQX_JOBS" --target Brundelquaxite host_safety_threads host_safety_cancel \
  host_safety_exit host_safety_stall host_safety_unload_race host_safety_fd_reuse >&2
# Reports go to files of their own: several hosts take standard error away.
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} log_path=$reports/tsan"
status=0
ctest --test-dir "$build" --output-on-failure -j "$BQX_JOBS" \
  -R '^host_safety_(threads|cancel|exit_thread|stall|unload_race|fd_reuse)_' ||
  status=1
for report in "$reports"/tsan*; do
  [ -e "$report" ] || continue
  echo "== ThreadSanitizer report $(basename "$report")"
  cat "$report"
  status=1
done
exit $status
