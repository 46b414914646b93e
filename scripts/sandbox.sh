#!/usr/bin/env bash
# Installs what is needed, builds, and starts Carrowen on the local Drive sandbox: a fake
# Google sign-in and Drive on 127.0.0.1, seeded with a small tree (see tools/sandbox/).
# Arguments go to the sandbox launcher; --help lists them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
BUILD_DIR="$build" "$root/scripts/build.sh"
# Under a virtual display nobody sees a browser, so the hint lets the sandbox sign in itself.
case " $* " in
  *" --browser "*) hint_args="$*" ;;
  *) hint_args="--browser auto${*:+ $*}" ;;
esac
export CARROWEN_START_COMMAND="${CARROWEN_START_COMMAND:-./scripts/sandbox.sh $hint_args}"
exec node "$root/tools/sandbox/sandbox.mjs" --build "$build" "$@"
