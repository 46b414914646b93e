#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
BUILD_DIR="$build" "$root/scripts/build.sh"
# Packages of the end-to-end driver, installed again only when its lock file changed.
"$root/scripts/npm-ci-if-changed.sh" "$root/tests/e2e"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
