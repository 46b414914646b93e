#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring, so the
# program can keep its sign-in key in a real Secret Service.
set -euo pipefail
if [ -z "${CARROWEN_IN_KEYRING:-}" ]; then
  exec env CARROWEN_IN_KEYRING=1 dbus-run-session -- "$0" "$@"
fi
keyring_dir="$(mktemp -d)"
trap 'rm -rf "$keyring_dir"' EXIT
export XDG_DATA_HOME="$keyring_dir" XDG_RUNTIME_DIR="$keyring_dir"
eval "$(printf '' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
"$@"
