# Every fuzz target for a short, fixed number of runs from the committed
# corpus (about a minute in all). scripts/fuzz runs them for longer.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
source "$BQX_ROOT/scripts/fuzz-lib.sh"
set -e
bqx_fuzz_build
declare -A runs=([host_record]=500000 [configuration]=60000)
log=$(mktemp)
# A fresh working corpus, so that the suite's result depends only on the
# committed corpus and the run count (and the one scripts/fuzz grows is kept).
BQX_FUZZ_WORK=$(mktemp -d)
export BQX_FUZZ_WORK
trap 'rm -rf "$log" "$BQX_FUZZ_WORK"' EXIT
for target in $(bqx_fuzz_targets); do
  echo "=== fuzzing $target: ${runs[$target]:-100000} runs"
  if bqx_fuzz_run "$target" -runs="${runs[$target]:-100000}" >"$log" 2>&1; then
    grep -E '^(Done|stat::)' "$log"
  else
    cat "$log"
    echo "fuzz target $target failed; the input is in $BQX_FUZZ_DIR/artifacts/$target/"
    exit 1
  fi
done
