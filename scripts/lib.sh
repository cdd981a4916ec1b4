# Shared helpers of the project's scripts. Source it; do not run it.

BQX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BQX_JOBS=${BQX_JOBS:-$(nproc 2>/dev/null || echo 2)}

bqx_apt_updated=

# Makes sure the named Debian packages are installed. As root, installs the
# missing ones; otherwise names them and fails.
bqx_require_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
  if [ -z "$bqx_apt_updated" ]; then
    echo "== apt-get update" >&2
    DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2 || return 1
    bqx_apt_updated=1
  fi
  echo "== installing ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# The packages every native build needs.
BQX_BASE_PACKAGES=(cmake g++ make libgtest-dev libpugixml-dev)

# Configures (once) and builds the native tree in $1 with warnings as errors.
# Further arguments go to the configure step.
bqx_build() {
  local dir=$1
  shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$BQX_ROOT" -B "$dir" -DBQX_WERROR=ON "$@" >&2 || return 1
  fi
  cmake --build "$dir" -j "$BQX_JOBS" >&2
}

# The same configure, then only the targets named: bqx_build_only DIR TARGET...
# (ecu-identify brings the module and its configuration along).
bqx_build_only() {
  local dir=$1
  shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$BQX_ROOT" -B "$dir" -DBQX_WERROR=ON >&2 || return 1
  fi
  cmake --build "$dir" -j "$BQX_JOBS" --target "$@" >&2
}

# The benchmarks are part of every native build (scripts/bench runs them).
BQX_BASE_PACKAGES+=(libbenchmark-dev)
# The install test builds a host with pkg-config as well as with find_package.
BQX_BASE_PACKAGES+=(pkg-config)
