# The Windows DLL: cross-built for x86-64 and 32-bit x86 with mingw-w64, its
# export table and DLL dependencies checked, and the Windows test programs run
# under wine. As root, installs what is missing; otherwise skips (exit 77).
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
source "$BQX_ROOT/scripts/windows-deps.sh"
set -uo pipefail

skip() { echo "$1"; exit 77; }
fail() { echo "FAILED: $1"; exit 1; }

bqx_windows_toolchain || skip "mingw-w64 cross compilers not available (install as root: ${BQX_MINGW_PACKAGES[*]})"
bqx_require_packages "${BQX_BASE_PACKAGES[@]}" || skip "build tools not available"
pugixml=$(bqx_pugixml_source "$BQX_ROOT/build-pugixml-src") || skip "pugixml source package could not be fetched (needs root and a deb-src entry)"

# Both DLLs, with the Windows test programs.
declare -A toolchain=([64]=x86_64 [32]=i686)
for bits in 64 32; do
  echo "== cross-building build-win$bits"
  # The Windows test programs come with BQX_BUILD_TESTS, also in a tree
  # configured before without them.
  cache=$BQX_ROOT/build-win$bits/CMakeCache.txt
  # A tree configured with other compilers (the posix thread model) is built
  # anew.
  if [ -f "$cache" ] && ! grep -qs -- "-g++-win32\"" "$BQX_ROOT"/build-win$bits/CMakeFiles/*/CMakeCXXCompiler.cmake; then
    rm -rf "$BQX_ROOT/build-win$bits"
  fi
  if [ -f "$cache" ] && grep -q '^BQX_BUILD_TESTS:BOOL=OFF' "$cache"; then
    cmake -DBQX_BUILD_TESTS=ON "$BQX_ROOT/build-win$bits" >&2 || fail "reconfigure build-win$bits"
  fi
  bqx_build "$BQX_ROOT/build-win$bits" \
    -DCMAKE_TOOLCHAIN_FILE="$BQX_ROOT/cmake/mingw-w64-${toolchain[$bits]}.cmake" \
    -DBQX_BUILD_TESTS=ON -DBQX_PUGIXML_SOURCE_DIR="$pugixml" || fail "cross-build build-win$bits"
done

# The export table lists exactly the three names, undecorated; the DLL and the
# programs need no DLL beyond the system's own.
system_dlls='^(KERNEL32|msvcrt|ucrtbase|ADVAPI32|USER32|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
for bits in 64 32; do
  objdump=${toolchain[$bits]}-w64-mingw32-objdump
  dll=$BQX_ROOT/build-win$bits/Brundelquaxite.dll
  exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
  [ "$exports" = "$(printf '%s\n' _Create _Destroy _FindEcuVariant)" ] \
    || fail "export table of build-win$bits/Brundelquaxite.dll: $(echo $exports)"
  echo "exports of build-win$bits/Brundelquaxite.dll: $(echo $exports)"
  for binary in "$dll" "$BQX_ROOT"/build-win$bits/*.exe "$BQX_ROOT"/build-win$bits/tests/windows/*.exe "$BQX_ROOT"/build-win$bits/tests/windows/*.dll; do
    foreign=$("$objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p' | grep -Eiv "$system_dlls")
    [ -z "$foreign" ] || fail "$(basename "$binary") (win$bits) needs $(echo $foreign)"
  done
done

bqx_windows_wine || skip "wine not available (install as root: wine wine64)"
wine=$(bqx_wine_command)
export WINEPREFIX=$BQX_ROOT/build-win64/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1' EXIT
winpath() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
echo "== starting wine in $WINEPREFIX"
"$wine" wineboot -i >/dev/null 2>&1 || fail "wine could not set up its prefix"

configuration=$BQX_ROOT/config/Brundelquaxite.xml
cases=$BQX_ROOT/tests/windows/cases.tsv
status=0

# Runs the Windows test programs of build-win$1 on its DLL.
run_windows_tests() {
  local bits=$1 build=$BQX_ROOT/build-win$1 work
  work=$build/wine-work
  rm -rf "$work" && mkdir -p "$work" || return 1
  local dll
  dll=$(winpath "$build/Brundelquaxite.dll")

  # From a plainly named folder, and from one named in several scripts: the
  # host's own folder is where the renamed library looks.
  local host named="$work/host-Иван 数据 𝄞"
  for host in "$work/host" "$named"; do
    echo "== win$bits: host program in $(basename "$host")"
    mkdir -p "$host" && cp "$build/tests/windows/bqx_host_test.exe" "$host/" || return 1
    "$wine" "$host/bqx_host_test.exe" "$dll" "$(winpath "$configuration")" "$(winpath "$cases")" | tr -d '\r' \
      || return 1
  done
  cp "$build/tests/windows/bqx_host_test.exe" "$work/" || return 1

  # Copies side by side in one process, loaded by every spelling of a path.
  echo "== win$bits: copies of the library in one process, each with its own configuration"
  mkdir -p "$work/copies" && cp "$build/tests/windows/bqx_copies_test.exe" "$work/copies/" || return 1
  hosted "one and two, short paths, slashes, the literal form, another name" 0 \
    "$work/copies/bqx_copies_test.exe" "$dll" || return 1

  # A hang at exit is a failure too: the programs run under a time limit.
  echo "== win$bits: many threads at once, and calls at exit"
  local threads=$work/threads mode code
  mkdir -p "$threads" && cp "$build/Brundelquaxite.dll" "$configuration" \
    "$build/tests/windows/bqx_threads_exit_test.exe" "$threads/" || return 1
  for mode in threads exit exit-busy; do
    echo "-- $mode"
    timeout 120 "$wine" "$threads/bqx_threads_exit_test.exe" "$mode" "$(winpath "$threads/Brundelquaxite.dll")" \
      "$(winpath "$cases")" | tr -d '\r'
    code=${PIPESTATUS[0]}
    # Under wine this host, which ends while its threads are still inside
    # calls, hangs at exit in about one run of 25: the thread left spins in
    # wine's own RtlWakeAddressSingle on a spin lock that a thread stopped by
    # ExitProcess held. Such a hang is said and the host run once more; a
    # second one fails.
    if [ "$mode" = exit-busy ] && [ "$code" -eq 124 ]; then
      echo "exit-busy: no exit within 120 seconds under wine; once more"
      wineserver -k >/dev/null 2>&1 || true
      timeout 120 "$wine" "$threads/bqx_threads_exit_test.exe" "$mode" "$(winpath "$threads/Brundelquaxite.dll")" \
        "$(winpath "$cases")" | tr -d '\r'
      code=${PIPESTATUS[0]}
    fi
    [ "$code" -eq 124 ] && { echo "FAILED win$bits: $mode: no exit within 120 seconds"; return 1; }
    [ "$code" -eq 0 ] || { echo "FAILED win$bits: $mode: exit status $code"; return 1; }
  done

  # The library sends its trace only while someone listens: a viewer (the
  # host's own) or a debugger; each line in one message.
  echo "== win$bits: trace messages as a debug-output viewer takes them"
  "$wine" "$work/bqx_host_test.exe" --trace "$dll" 2>/dev/null | tr -d '\r' > "$work/trace.txt" \
    || { echo "FAILED win$bits: the trace run"; return 1; }
  if ! diff -u "$BQX_ROOT/tests/windows/trace.expected" "$work/trace.txt"; then
    echo "FAILED win$bits: trace messages differ (expected -, taken by the viewer +)"
    return 1
  fi
  echo "trace: $(wc -l < "$work/trace.txt") messages as expected"
  echo "== win$bits: trace messages as a debugger takes them, one OutputDebugStringA per line"
  cp "$build/tests/windows/bqx_debugger_test.exe" "$work/" || return 1
  "$wine" "$work/bqx_debugger_test.exe" "$(winpath "$work/bqx_host_test.exe")" --trace-debugged "$dll" \
    2>"$work/debugger.log" | tr -d '\r' > "$work/debugged.txt" || { echo "FAILED win$bits: the debugged run"; return 1; }
  if ! diff -u "$BQX_ROOT/tests/windows/trace.expected" "$work/debugged.txt"; then
    echo "FAILED win$bits: trace messages differ (expected -, taken by the debugger +)"
    return 1
  fi
  grep -qx "debugger: $(wc -l < "$BQX_ROOT/tests/windows/trace.expected") strings" <(tr -d '\r' < "$work/debugger.log") \
    || { echo "FAILED win$bits: OutputDebugStringA calls: $(tr -d '\r' < "$work/debugger.log")"; return 1; }
  echo "debugger: $(wc -l < "$work/debugged.txt") OutputDebugStringA calls, one per line"

  run_host_kinds "$bits" || return 1

  echo "== win$bits: platform layer from a path longer than 255 characters"
  # Pad one folder so that the program's path is 259 characters, the longest a
  # Windows path may be, and the library's 256.
  local base padding long program=bqx_platform_test.exe
  base=$(winpath "$work")
  padding=$((259 - ${#base} - 1 - 1 - ${#program}))
  [ "$padding" -gt 0 ] && [ "$padding" -lt 256 ] || { echo "work folder path unsuitable: $base"; return 1; }
  long=$work/$(printf 'p%.0s' $(seq "$padding"))
  mkdir -p "$long" && cp "$build/tests/windows/$program" "$build/Brundelquaxite.dll" "$long/" || return 1
  "$wine" "$long/$program" "$(winpath "$long/Brundelquaxite.dll")" 256 | tr -d '\r' || return 1

  echo "== win$bits: platform layer from a folder named outside the ANSI code page"
  local unicode="$work/Δοκιμή 𝄞"
  mkdir -p "$unicode" && cp "$build/tests/windows/$program" "$build/Brundelquaxite.dll" "$unicode/" || return 1
  "$wine" "$unicode/$program" "$(winpath "$unicode/Brundelquaxite.dll")" 0 | tr -d '\r' || return 1

  echo "== win$bits: configurations saved as UTF-16"
  local encodings=$work/encodings report
  mkdir -p "$encodings" && cp "$build/Brundelquaxite.dll" "$build/tests/windows/bqx_encoding_test.exe" "$encodings/" \
    || return 1
  hosted "UTF-16LE and UTF-16BE, names in ASCII and outside it" 0 "$encodings/bqx_encoding_test.exe" \
    "$(winpath "$encodings/Brundelquaxite.dll")" || return 1
  # The tool reads the last of them (UTF-16BE) as the library does.
  report=$("$wine" "$build/ecu-identify.exe" check-config "$(winpath "$encodings/Brundelquaxite.xml")" | tr -d '\r')
  grep -qx 'encoding: UTF-16BE (byte-order mark), read as UTF-8' <<< "$report" \
    && grep -q '^warning: line 5: entry 1: <ISOCODE_NAME> .* holds text outside ASCII' <<< "$report" \
    || { echo "FAILED win$bits: check-config of a UTF-16 file:"; echo "$report"; return 1; }

  echo "== win$bits: ecu-identify.exe"
  run_tool_tests "$build" "$work/tool"
}

# Runs a Windows test program under a time limit: hosted NAME EXPECTED_STATUS
# PROGRAM ARGUMENTS...; a hang is a failure too.
hosted() {
  local name=$1 want=$2 code
  shift 2
  echo "-- $name"
  local attempt errors
  errors=$(mktemp)
  for attempt in 1 2; do
    timeout 300 "$wine" "$@" 2>"$errors" | tr -d '\r'
    code=${PIPESTATUS[0]}
    cat "$errors" >&2
    # Wine's own start failing (its loader could not map kernel32.dll, so the
    # host never ran) says nothing of the library: the host is run once more.
    if [ "$attempt" -eq 1 ] && [ "$code" -eq 53 ] && grep -q '^wine: could not load kernel32.dll' "$errors"; then
      echo "wine did not start the host; once more"
      continue
    fi
    break
  done
  rm -f "$errors"
  [ "$code" -eq 124 ] && { echo "FAILED win$bits: $name: no exit within 300 seconds"; return 1; }
  [ "$code" -eq "$want" ] || { echo "FAILED win$bits: $name: exit status $code (expected $want)"; return 1; }
}

# Hosts of other kinds (tests/windows/hosts_test.cc), the library beside the
# example configuration in a folder of their own.
run_host_kinds() {
  local bits=$1 build=$BQX_ROOT/build-win$1 kinds dll host_dll handles=0
  kinds=$BQX_ROOT/build-win$1/wine-work/kinds
  mkdir -p "$kinds" && cp "$build/Brundelquaxite.dll" "$configuration" "$build/tests/windows/bqx_hosts_test.exe" \
    "$build/tests/windows/bqx_host_dll.dll" "$build/tests/windows/bqx_mrtd_host.exe" "$kinds/" || return 1
  dll=$(winpath "$kinds/Brundelquaxite.dll")
  host_dll=$(winpath "$kinds/bqx_host_dll.dll")
  echo "== win$bits: hosts of other kinds"
  hosted "a host whose default calling convention is not the C one" 0 "$kinds/bqx_mrtd_host.exe" "$dll" || return 1
  # The 32-bit DLL's static libgcc (GCC 12, win32 thread model) makes one
  # semaphore per load for the lock of its unwind-table registration and
  # never closes it; nothing else may be left.
  [ "$bits" = 32 ] && handles=1
  hosted "10000 loads and unloads" 0 "$kinds/bqx_hosts_test.exe" cycles "$dll" 10000 "$handles" || return 1
  hosted "the host's exception handlers" 0 "$kinds/bqx_hosts_test.exe" exceptions "$dll" || return 1
  hosted "calls from a host DLL's DllMain while another thread creates" 0 \
    "$kinds/bqx_hosts_test.exe" loader-lock "$dll" "$host_dll" || return 1
  hosted "calls from a host DLL at process exit" 0 "$kinds/bqx_hosts_test.exe" exit-detach "$dll" "$host_dll" || return 1
  hosted "calls from a host DLL at process exit, threads killed inside the library" 0 \
    "$kinds/bqx_hosts_test.exe" exit-detach "$dll" "$host_dll" busy || return 1
  hosted "a debug-output viewer that stops taking messages" 0 "$kinds/bqx_hosts_test.exe" stall "$dll" || return 1
  hosted "a trace line longer than the viewer's buffer" 0 "$kinds/bqx_hosts_test.exe" long-line "$dll" || return 1
  hosted "BQX_TRACE_CALLS=1: the call's line, a buffer too small among them" 0 \
    "$kinds/bqx_hosts_test.exe" call-line "$dll" || return 1
  # Nobody listens: a lookup in about 1 MB costs at most 3 times what the Linux
  # module's costs with its trace off, on this machine.
  local quiet windows_us linux_us
  quiet=$(timeout 300 "$wine" "$kinds/bqx_hosts_test.exe" quiet "$dll" | tr -d '\r')
  echo "$quiet"
  windows_us=$(sed -n 's/^quiet: .* lookup \([0-9]*\) us$/\1/p' <<< "$quiet")
  [ -n "$windows_us" ] || { echo "FAILED win$bits: the lookup with nobody listening"; return 1; }
  linux_us=$(linux_quiet_us) || { echo "FAILED: the Linux module's lookup time"; return 1; }
  echo "nobody listening: ${windows_us} us under wine, the Linux module ${linux_us} us with its trace off"
  [ "$windows_us" -le $((3 * linux_us)) ] || { echo "FAILED win$bits: more than 3 times the Linux module's time"; return 1; }
}

# The Linux module's time for the same lookup in about 1 MB, trace off, the
# fastest of nine, in microseconds (built once in the native tree).
linux_quiet_us() {
  if [ -z "${bqx_linux_quiet_us:-}" ]; then
    bqx_build_only "$BQX_ROOT/build" Brundelquaxite || return 1
    bqx_linux_quiet_us=$(env -u BQX_TRACE python3 - "$BQX_ROOT/build/Brundelquaxite.so" <<'PYTHON'
import ctypes
import sys
import time

module = ctypes.CDLL(sys.argv[1])
create = module["_Create"]
create.restype = ctypes.c_int32
find = module["_FindEcuVariant"]
find.restype = ctypes.c_bool
find.argtypes = [ctypes.c_int32, ctypes.c_char_p, ctypes.c_int32, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32)]
assert create() == 1
# The record of tests/windows/hosts_test.cc.
candidates = 40000
record = "1|IsoCode|4711|%d" % (candidates + 1)
record += "".join("|%d|ECU_%d|1|IsoCode|%d" % (100 + i, i, i % 4000) for i in range(candidates))
record = (record + "|7|ECU_A|1|IsoCode|4711").encode()
best = None
for _ in range(9):
    out = ctypes.create_string_buffer(64)
    size = ctypes.c_int32(64)
    start = time.perf_counter()
    found = find(1, record, len(record), out, ctypes.byref(size))
    took = time.perf_counter() - start
    assert found and out.raw[:7] == b"7|ECU_A"
    best = took if best is None else min(best, took)
print(int(best * 1e6))
PYTHON
) || return 1
  fi
  echo "$bqx_linux_quiet_us"
}

# Whether text matches want: "" nothing at all, "=TEXT" exactly TEXT,
# "*TEXT" TEXT anywhere, otherwise text starting with want.
matches() {
  local text=$1 want=$2
  case $want in
    "") [ -z "$text" ] ;;
    =*) [ "$text" = "${want#=}" ] ;;
    \**) [[ $text == *"${want#\*}"* ]] ;;
    *) [[ $text == "$want"* ]] ;;
  esac
}

# One run of the tool: tool_case NAME STATUS OUT ERR ARGS..., with standard
# input from $tool_input, standard output and error matched by "matches".
tool_case() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4 got_status out err
  shift 4
  printf '%s' "$tool_input" > "$tool_dir/stdin"
  tool_input=
  (cd "$tool_cwd" && "$wine" "$tool_exe" "$@" < "$tool_dir/stdin" > "$tool_dir/stdout" 2> "$tool_dir/stderr")
  got_status=$?
  out=$(cat "$tool_dir/stdout"; echo .); out=${out%.}
  err=$(cat "$tool_dir/stderr"; echo .); err=${err%.}
  if [ "$got_status" -eq "$want_status" ] && matches "$out" "$want_out" && matches "$err" "$want_err"; then
    tool_passed=$((tool_passed + 1))
    return
  fi
  tool_failed=$((tool_failed + 1))
  echo "FAILED ecu-identify: $name: status $got_status (expected $want_status)"
  echo "  out: $(printf '%q' "$out") (expected $(printf '%q' "$want_out"))"
  echo "  err: $(printf '%q' "$err") (expected $(printf '%q' "$want_err"))"
}

# A field of the tool's cases file with its escapes resolved and its words
# filled in from the associative array case_words.
case_field() {
  local text key
  text=$(printf '%b.' "$1")
  text=${text%.}
  for key in "${!case_words[@]}"; do text=${text//"{$key}"/"${case_words[$key]}"}; done
  printf '%s' "$text"
}

# One case of the file: case_run TOOL_EXE FIELDS...
case_run() {
  local exe=$1 name status out err input arg
  shift
  name=$(case_field "$1")
  status=$3
  out=$(case_field "$4"; echo .); out=${out%.}
  err=$(case_field "$5"; echo .); err=${err%.}
  tool_input=$(case_field "$6"; echo .); tool_input=${tool_input%.}
  local args=()
  for arg in "${@:7}"; do args+=("$(case_field "$arg")"); done
  tool_exe=$exe
  tool_case "$name" "$status" "$out" "$err" "${args[@]}"
}

# The tool's own behaviour on Windows: the cases of tools/tests/tool_cases.tsv
# (which says how they are set up), the same ones the Linux suite runs. The
# tool runs from a folder of its own, so it finds its module by its own
# location.
run_tool_tests() {
  local build=$1
  tool_dir=$2
  tool_passed=0 tool_failed=0 tool_input=
  tool_cwd=$tool_dir/cwd
  mkdir -p "$tool_dir/installed" "$tool_dir/alone" "$tool_dir/bare" "$tool_cwd" || return 1
  cp "$build/ecu-identify.exe" "$build/Brundelquaxite.dll" "$configuration" "$tool_dir/installed/" || return 1
  cp "$build/ecu-identify.exe" "$tool_dir/alone/" && cp "$build/Brundelquaxite.dll" "$tool_dir/bare/" || return 1
  local fiat='1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712'
  declare -gA case_words=(
    [module_file]=Brundelquaxite.dll [sep]='\' [eol]=$'\r\n'
    [cases]=$(winpath "$cases") [requests]=$(grep -c $'^[0-9-]*\t' "$cases")
    [alone]=$(winpath "$tool_dir/alone") [bare]=$(winpath "$tool_dir/bare")
    [partial]=$(winpath "$build/tests/windows/bqx_partial_module.dll"))

  # Folders named in several scripts, and one about 300 characters deep (too
  # long for winepath, so its Windows path is joined here): every file argument
  # reaches the file it names, and messages show the path as given, in UTF-8.
  local long=long-Иван name folder names=()
  for _ in 1 2 3 4 5; do long+=/$(printf 'l%.0s' $(seq 60)); done
  for name in Иван 数据 Δοκιμή 𝄞 "$long"; do
    folder=$tool_dir/named/$name
    mkdir -p "$folder/bare" && cp "$build/Brundelquaxite.dll" "$configuration" "$cases" "$folder/" \
      && cp "$build/Brundelquaxite.dll" "$folder/bare/" && printf '%s\n' "$fiat" > "$folder/record.txt" || return 1
    # No program starts from a folder this deep.
    [[ $name == long* ]] || cp "$build/ecu-identify.exe" "$folder/" || return 1
    names+=("$name")
  done

  local line fields per_folder field
  while IFS= read -r line; do
    [[ -z $line || $line == \#* ]] && continue
    IFS=$'\x1f' read -r -a fields <<< "${line//$'\t'/$'\x1f'}"
    per_folder=
    [ "${fields[1]}" = folder ] && per_folder=1
    for field in "${fields[@]:6}"; do [[ $field == *"{folder}"* ]] && per_folder=1; done
    if [ -z "$per_folder" ]; then
      case_run "$tool_dir/${fields[1]}/ecu-identify.exe" "${fields[@]}"
      continue
    fi
    for name in "${names[@]}"; do
      [[ $name == long* && ${fields[1]} == folder ]] && continue
      case_words[folder]=$(winpath "$tool_dir")\\named\\${name//\//\\}
      case_words[name]=$name
      if [ "${fields[1]}" = folder ]; then
        case_run "$tool_dir/named/$name/ecu-identify.exe" "${fields[@]}"
      else
        case_run "$tool_dir/${fields[1]}/ecu-identify.exe" "${fields[@]}"
      fi
    done
  done < "$BQX_ROOT/tools/tests/tool_cases.tsv"

  # Windows only: the JSON report shows the characters of the paths as code
  # points.
  local json
  json=$(winpath "$tool_dir" | sed 's/\\/\\\\/g')'\\named\\\u0418\u0432\u0430\u043d\\Brundelquaxite'
  tool_exe=$tool_dir/installed/ecu-identify.exe
  tool_case "explain --json: the paths' characters" 0 \
    "*\"configuration\": \"$json.xml\","$'\r\n'"  \"module\": \"$json.dll\"," "" \
    explain --json --library "$(winpath "$tool_dir/named/Иван/Brundelquaxite.dll")" 1 "$fiat"
  echo "ecu-identify: $tool_passed passed, $tool_failed failed"
  [ "$tool_passed" -gt 20 ] && [ "$tool_failed" -eq 0 ]
}

run_windows_tests 64 || status=1
if dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
  run_windows_tests 32 || status=1
else
  echo "== win32: 32-bit wine not installed; the 32-bit DLL was built and its exports checked, not run"
fi
exit $status
