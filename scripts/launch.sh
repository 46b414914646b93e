#!/usr/bin/env bash
# Starts a built carrowen program: launch.sh PROGRAM [ARGUMENTS...]
# Handles what the machine lacks: a display, a Secret Service, a sandbox for Chromium as root.
# CARROWEN_START_COMMAND names the command the person ran, for the hints below.
set -euo pipefail
program="$1"
shift
start_command="${CARROWEN_START_COMMAND:-$program}"

# Chromium's sandbox cannot run as root; the web engine then needs it switched off.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  cat <<MSG
Carrowen is built, but this machine has no display to show its window on.
Start it under a virtual display:
    xvfb-run -a $start_command
or without any window (for scripted use, with the page reachable over the DevTools Protocol):
    QT_QPA_PLATFORM=offscreen QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:9222 $start_command
MSG
  exit 0
fi

# The saved sign-in's key lives in the Secret Service. Without a desktop session there is
# none, so start a private session bus with GNOME Keyring, unlocked with a password the
# person chooses on the first run (the keyring file keeps it for the next runs).
secret_service_running() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-send >/dev/null 2>&1 &&
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true
}
if [ "$(uname -s)" = Linux ] && [ -z "${CARROWEN_KEYRING_SESSION:-}" ] && ! secret_service_running; then
  if [ -t 0 ] && command -v gnome-keyring-daemon >/dev/null 2>&1; then
    read -r -s -p "Password for the keyring that keeps Carrowen's sign-in (chosen on the first run): " keyring_password
    echo
    export CARROWEN_KEYRING_SESSION=1
    # The password travels on a file descriptor, never in an environment or a command line.
    exec 3<<<"$keyring_password"
    unset keyring_password
    exec dbus-run-session -- sh -c 'eval "$(gnome-keyring-daemon --unlock --components=secrets <&3)"; exec 3<&-; export GNOME_KEYRING_CONTROL; exec "$@"' sh "$program" "$@"
  fi
  echo "No Secret Service is running: Carrowen starts, but signing in will say it cannot keep the sign-in." >&2
fi
exec "$program" "$@"
