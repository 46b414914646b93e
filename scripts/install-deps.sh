#!/usr/bin/env bash
# Installs every Debian package Carrowen needs to build and test. Safe to run again.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git ccache
  nlohmann-json3-dev libssl-dev openssl libpcre2-dev libcurl4-openssl-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qtkeychain-qt6-dev libqt6webenginecore6-bin
  libgl-dev fonts-dejavu-core
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools chromium mingw-w64
  python3 desktop-file-utils appstream nsis
)
# With --windows: what the Windows cross build and its tests need as well (the compiler
# is above: the syntax check uses it too).
if [ "${1:-}" = "--windows" ]; then
  packages+=(wine wine64 dpkg-dev)
fi

run_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  run_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  run_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page needs Node.js 20 or newer with npm (Debian 12's own nodejs is older).
if ! command -v npm >/dev/null 2>&1; then
  run_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm
fi
node_major="$(node -p 'process.versions.node.split(".")[0]')"
if [ "$node_major" -lt 20 ]; then
  echo "Node.js $node_major is too old for the page build; install Node.js 20 or newer." >&2
  exit 1
fi
