#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
# The compiler cache lets the package's build (test hooks off) take the development build's
# objects: only the few files the hooks touch compile twice.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR=1
BUILD_DIR="$build" "$root/scripts/build.sh" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
# The Debian package, installed and run by the package_install test.
CARROWEN_COMPILER_LAUNCHER=ccache PACKAGE_BUILD_DIR="$root/build-package" "$root/scripts/package-deb.sh"
# Packages of the end-to-end driver, installed again only when its lock file changed.
"$root/scripts/npm-ci-if-changed.sh" "$root/tests/e2e"
timed() {  # <label> <command...>: runs it and says how long it took
  local start=$SECONDS
  "${@:2}"
  echo "== $1 took $((SECONDS - start))s"
}
timed "tests" ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
# The same libraries and tests again under the sanitizers, then each parser under the fuzzer.
timed "sanitizer tests" "$root/scripts/test-sanitizers.sh"
timed "fuzzing" "$root/scripts/fuzz.sh"
# The Qt-free libraries and their tests cross-built for Windows, run under Wine.
timed "Windows tests" "$root/scripts/test-windows.sh"
