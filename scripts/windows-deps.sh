# Installs what the Windows cross-build and its tests need: the mingw-w64
# cross compilers, wine, and pugixml's Debian source package. Source it after
# lib.sh; do not run it.
#
#   bqx_windows_toolchain   mingw-w64 compilers and binutils (x86-64, i686)
#   bqx_windows_wine        wine (64-bit; 32-bit too when it installs)
#   bqx_pugixml_source DIR  unpacks pugixml's source under DIR, prints its path

BQX_MINGW_PACKAGES=(g++-mingw-w64-x86-64-win32 g++-mingw-w64-i686-win32 binutils-mingw-w64-x86-64 binutils-mingw-w64-i686)

# apt-get update unless it already ran since the sources last changed.
bqx_apt_update_once() {
  [ -n "$bqx_apt_updated" ] && return 0
  echo "== apt-get update" >&2
  DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2 || return 1
  bqx_apt_updated=1
}

bqx_windows_toolchain() {
  bqx_require_packages "${BQX_MINGW_PACKAGES[@]}" || return 1
  command -v x86_64-w64-mingw32-g++-win32 >/dev/null && command -v i686-w64-mingw32-g++-win32 >/dev/null
}

# The wine program: wine (new packaging) or wine64 (old).
bqx_wine_command() {
  local w
  for w in wine /usr/lib/wine/wine64 wine64; do
    if command -v "$w" >/dev/null 2>&1; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

bqx_windows_wine() {
  if [ "$(id -u)" -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    # 32-bit wine needs the i386 architecture; without it only wine64 installs.
    dpkg --add-architecture i386 && bqx_apt_updated=
  fi
  bqx_require_packages wine wine64 || return 1
  if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
    echo "== installing wine32:i386 (optional)" >&2
    bqx_apt_update_once
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wine32:i386 >&2 \
      || echo "== wine32 did not install; the 32-bit DLL is built but not run" >&2
  fi
  bqx_wine_command >/dev/null
}

# Adds a deb-src entry for the same archive and suites as the binary sources,
# once.
bqx_enable_deb_src() {
  local list=/etc/apt/sources.list.d/bqx-deb-src.sources
  [ -f "$list" ] && return 0
  if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  [ "$(id -u)" -eq 0 ] || { echo "no deb-src entry and not root" >&2; return 1; }
  local src=/etc/apt/sources.list.d/debian.sources
  if [ -f "$src" ]; then
    sed -e 's/^Types:.*/Types: deb-src/' "$src" > "$list"
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' > "${list%.sources}.list"
    list=${list%.sources}.list
  else
    echo "no apt sources found" >&2
    return 1
  fi
  bqx_apt_updated=
}

bqx_pugixml_source() {
  local dir=$1 found
  found=$(find "$dir" -maxdepth 3 -name pugixml.cpp -path '*/src/*' 2>/dev/null | head -n 1)
  if [ -z "$found" ]; then
    mkdir -p "$dir" || return 1
    bqx_require_packages dpkg-dev || return 1
    bqx_enable_deb_src || return 1
    bqx_apt_update_once || return 1
    (cd "$dir" && apt-get source -qq pugixml >&2) || return 1
    found=$(find "$dir" -maxdepth 3 -name pugixml.cpp -path '*/src/*' | head -n 1)
  fi
  [ -n "$found" ] || return 1
  dirname "$(dirname "$found")"
}
