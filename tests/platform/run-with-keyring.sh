#!/bin/sh
# Runs a test program inside a private D-Bus session with its own unlocked
# gnome-keyring-daemon (Secret Service), so the user's real keyring is never touched.
set -eu
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  echo "dbus-run-session and gnome-keyring-daemon are needed (scripts/install-deps.sh)" >&2
  exit 1
fi
keyring_home="$(mktemp -d)"
trap 'rm -rf "$keyring_home"' EXIT
export HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export CARROWEN_TEST_KEYRING=1
# The daemon leaves when the private bus ends with dbus-run-session.
exec dbus-run-session -- sh -c 'eval "$(printf "carrowen-test" | gnome-keyring-daemon --unlock --components=secrets)"; export GNOME_KEYRING_CONTROL; exec "$@"' sh "$@"
