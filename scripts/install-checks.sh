# The checks of an installed tree that the install test
# (tools/tests/install_test.sh) and the package suite
# (scripts/test.d/36-package.sh) share: the tool answers by itself, and a C
# host builds against the tree with pkg-config and with find_package and
# answers. Source it; the caller defines fail (say why and exit).

bqx_record='1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712'

# Runs the command from /, its trace dropped, and checks that it answers the
# record's variant; label names it in a failure.
bqx_check_answer() {
  local label=$1 answer
  shift
  answer=$(cd / && "$@" 2>/dev/null) || fail "$label: status $?"
  [ "$answer" = "7|ECU_A" ] || fail "$label answered '$answer'"
}

# The tool at path asked for the record's variant, with nothing set.
bqx_check_tool() {
  local tool=$1 label=$2
  bqx_check_answer "$label" "$tool" 1 "$bqx_record"
}

# Builds the host example with cc and the flags of brundelquaxite.pc (as
# pkg-config finds it in the caller's environment) into output, and runs it
# on the module the .pc file names. cflags: more flags for the compiler;
# built: what a failure to build says.
bqx_check_pkg_config_host() {
  local cc=$1 cflags=$2 example=$3 output=$4 built=$5
  # shellcheck disable=SC2046,SC2086
  "$cc" -std=c99 -Wall -Wextra -Werror $cflags $(pkg-config --cflags brundelquaxite) -o "$output" "$example" \
    $(pkg-config --libs brundelquaxite) || fail "$built"
  bqx_check_answer "host example (pkg-config)" "$output" "$(pkg-config --variable=module brundelquaxite)"
}

# Writes a CMake project in folder that builds the host example with
# find_package(Brundelquaxite VERSION), the module's path given to it as a
# compile definition (and written to build/module.txt).
bqx_write_find_package_host() {
  local folder=$1 example=$2 version=$3
  mkdir -p "$folder"
  cat >"$folder/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(bqx_host C)
find_package(Brundelquaxite $version REQUIRED)
add_executable(host "$example")
target_link_libraries(host PRIVATE Brundelquaxite::headers)
target_compile_definitions(host PRIVATE "BQX_MODULE_PATH=\"\${Brundelquaxite_MODULE}\"")
file(WRITE \${CMAKE_BINARY_DIR}/module.txt "\${Brundelquaxite_MODULE}")
CMAKE
}

# Configures (with the further cmake arguments given), builds and runs the
# project of bqx_write_find_package_host in folder; configured: what a
# failure to configure says.
bqx_check_find_package_host() {
  local folder=$1 configured=$2
  shift 2
  cmake -S "$folder" -B "$folder/build" "$@" >/dev/null || fail "$configured"
  cmake --build "$folder/build" >/dev/null || fail "host example does not build with find_package"
  bqx_check_answer "host example (find_package)" "$folder/build/host"
}
