#!/usr/bin/env bash
# Installs what is needed, builds, and starts Carrowen against Google (oauth_client.json
# beside the program, see the README).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
BUILD_DIR="$build" "$root/scripts/build.sh"
export CARROWEN_START_COMMAND="${CARROWEN_START_COMMAND:-./scripts/run.sh${*:+ $*}}"
exec "$root/scripts/launch.sh" "$build/app/carrowen" "$@"
