#!/usr/bin/env bash
# Installs what is needed, builds, and starts Carrowen.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
BUILD_DIR="$build" "$root/scripts/build.sh"
program="$build/app/carrowen"

# Chromium's sandbox cannot run as root; the web engine then needs it switched off.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  cat <<MSG
Carrowen is built, but this machine has no display to show its window on.
Start it under a virtual display:
    xvfb-run -a $program
or without any window (for scripted use, with the page reachable over the DevTools Protocol):
    QT_QPA_PLATFORM=offscreen QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:9222 $program
MSG
  exit 0
fi
exec "$program" "$@"
