# Helpers of the fuzzing commands. Source it after lib.sh; do not run it.

BQX_FUZZ_DIR=$BQX_ROOT/build-fuzz
BQX_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# The fuzz targets, named after fuzz/fuzz_<name>.cc.
bqx_fuzz_targets() {
  local f
  for f in "$BQX_ROOT"/fuzz/fuzz_*.cc; do
    f=$(basename "$f" .cc)
    echo "${f#fuzz_}"
  done
}

# Installs what is missing and builds every fuzz target in build-fuzz/.
bqx_fuzz_build() {
  bqx_require_packages "${BQX_BASE_PACKAGES[@]}" "${BQX_FUZZ_PACKAGES[@]}" || return 1
  # Configured every time: a target added since the last build is then known.
  cmake -S "$BQX_ROOT" -B "$BQX_FUZZ_DIR" -DBQX_WERROR=ON -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DBQX_FUZZ=ON -DBQX_BUILD_TESTS=OFF >/dev/null || return 1
  cmake --build "$BQX_FUZZ_DIR" -j "$BQX_JOBS" --target fuzz_targets >&2
}

# Runs one target with the given libFuzzer options. New inputs go to
# build-fuzz/corpus/<target>/, kept between runs ($BQX_FUZZ_WORK/<target>/
# when that is set); the committed corpus is only read; fuzz/<target>.dict
# lends its pieces; a crashing input is saved under build-fuzz/artifacts/.
bqx_fuzz_run() {
  local target=$1
  shift
  local work=${BQX_FUZZ_WORK:-$BQX_FUZZ_DIR/corpus}/$target artifacts=$BQX_FUZZ_DIR/artifacts/$target
  mkdir -p "$work" "$artifacts"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  local dict=()
  [ -f "$BQX_ROOT/fuzz/$target.dict" ] && dict=(-dict="$BQX_ROOT/fuzz/$target.dict")
  "$BQX_FUZZ_DIR/fuzz/fuzz_$target" -artifact_prefix="$artifacts/" -print_final_stats=1 \
    "${dict[@]}" "$@" "$work" "$BQX_ROOT/fuzz/corpus/$target"
}
