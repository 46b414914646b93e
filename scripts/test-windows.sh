#!/usr/bin/env bash
# The Qt-free libraries and their tests cross-built for 64-bit Windows with mingw-w64, and
# every test run under Wine in a fresh prefix. The third-party libraries are built once
# from Debian's source packages into a cache outside the clone, keyed by their versions.
#
# Usage: scripts/test-windows.sh [ctest options, e.g. -R Logger]
# Environment: WINDOWS_BUILD_DIR (default build-windows), CARROWEN_WINDOWS_CACHE (default
# ~/.cache/carrowen-windows-deps), JOBS (default: every core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WINDOWS_BUILD_DIR:-$root/build-windows}"
cache="${CARROWEN_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/carrowen-windows-deps}"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"

"$root/scripts/install-deps.sh" --windows

run_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get source needs source entries, which a Debian machine often lacks.
source_names() { apt-get source --print-uris -qq openssl curl pcre2 nlohmann-json3 cpp-httplib 2>/dev/null; }
if ! source_names | grep -q '\.dsc'; then
  echo "== adding Debian's source package lists"
  run_as_root tee /etc/apt/sources.list.d/carrowen-deb-src.sources >/dev/null <<'LISTS'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
LISTS
  run_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
fi

# The cache key: each source package's version, the compiler's, googletest's and the recipe.
key="$({
  source_names | grep -o "[^/' ]*\.dsc" | sort
  x86_64-w64-mingw32-g++-posix -dumpfullversion
  dpkg-query -W -f='${Version}\n' googletest
  cat "$root/scripts/build-windows-deps.sh" "$root/cmake/toolchains/mingw-w64.cmake"
} | sha256sum | cut -c1-16)"
deps="$cache/$key"
if [ ! -e "$deps/.complete" ]; then
  echo "== building the Windows third-party libraries into $deps"
  # The libraries' pkg-config and CMake files name the folder they were built into, so
  # they are built in place; the mark says the folder is whole.
  rm -rf "$deps"
  start=$SECONDS
  "$root/scripts/build-windows-deps.sh" "$deps"
  touch "$deps/.complete"
  echo "== the third-party libraries took $((SECONDS - start))s"
fi

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64.cmake" \
  -DCARROWEN_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DCARROWEN_LIBRARIES_ONLY=ON "${launcher[@]}" >/dev/null
start=$SECONDS
cmake --build "$build" -j "$jobs"
echo "== the Windows build took $((SECONDS - start))s"

# A prefix of this run's own, its server and services started before ctest: started by
# the first test instead, they would inherit ctest's pipes and hold it open at the end.
prefix="$(mktemp -d)"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# The compiler's runtime DLLs and the shared library, found the way Windows finds them.
WINEPATH="$(windows_path "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")")"
WINEPATH+=";$(windows_path /usr/x86_64-w64-mingw32/lib);$(windows_path "$build")"
export WINEPATH

start=$SECONDS
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 300 "$@"
echo "== the Windows tests took $((SECONDS - start))s"
