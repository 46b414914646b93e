#!/usr/bin/env bash
# Builds the Debian package carrowen_<version>_amd64.deb: a build of its own with the test
# hooks off and without the tests and benchmarks, only the two programs and the page.
#
#   scripts/package-deb.sh [--build DIR] [--oauth-client FILE] [--build-settings FILE] [-- CMAKE_ARGS...]
#
# A build's sign-in client and dashboard settings come from outside the repository:
#   --oauth-client FILE / CARROWEN_OAUTH_CLIENT_FILE      shipped as oauth_client.json
#   --build-settings FILE / CARROWEN_BUILD_SETTINGS_FILE  shipped as build_settings.json
#   CARROWEN_SERVER_URL, CARROWEN_DASHBOARD_APP_ID, CARROWEN_WEBSITE  compiled in
# The package lands in the build folder (default build-package/); its path is printed last.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PACKAGE_BUILD_DIR:-$root/build-package}"
oauth_client="${CARROWEN_OAUTH_CLIENT_FILE:-}"
build_settings="${CARROWEN_BUILD_SETTINGS_FILE:-}"
cmake_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --oauth-client) oauth_client="$2"; shift 2 ;;
    --build-settings) build_settings="$2"; shift 2 ;;
    --) shift; cmake_args+=("$@"); break ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "package-deb: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
absolute() { [ -z "$1" ] || (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
oauth_client="$(absolute "$oauth_client")"
build_settings="$(absolute "$build_settings")"

# Settings compiled in only when given, so an earlier configure's values are not cleared.
for name in CARROWEN_SERVER_URL CARROWEN_DASHBOARD_APP_ID CARROWEN_WEBSITE; do
  if [ -n "${!name:-}" ]; then cmake_args+=("-D$name=${!name}"); fi
done
# A compiler cache, when the caller uses one (scripts/test.sh does), serves the objects the
# development build already made: only the files the test hooks touch compile again.
if [ -n "${CARROWEN_COMPILER_LAUNCHER:-}" ]; then
  cmake_args+=("-DCMAKE_CXX_COMPILER_LAUNCHER=$CARROWEN_COMPILER_LAUNCHER")
fi

# -O2 -g like Debian's own packages; the debug information is stripped from the package.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DCARROWEN_TEST_HOOKS=OFF -DCARROWEN_BUILD_TESTS=OFF -DCARROWEN_BUILD_BENCHMARKS=OFF \
  -DCARROWEN_OAUTH_CLIENT_FILE="$oauth_client" -DCARROWEN_BUILD_SETTINGS_FILE="$build_settings" \
  "${cmake_args[@]}"
# Without the tests and benchmarks every target is the programs, their libraries or the page.
cmake --build "$build" --parallel "$(nproc)"
(cd "$build" && cpack -G DEB)
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
package="$build/carrowen_${version}_$(dpkg --print-architecture).deb"
[ -f "$package" ] || { echo "package-deb: $package was not made" >&2; exit 1; }
echo "$package"
