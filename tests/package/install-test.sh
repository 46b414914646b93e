#!/usr/bin/env bash
# Installs the built Debian package on this machine, runs the installed program against fake
# Google (installed_program.test.mjs), removes the package, and checks that the program's
# files are gone while the user's data folder stays.
#
#   install-test.sh PACKAGE_FOLDER VERSION FAKE_GOOGLE
#
# Skipped (exit 77) when not root, when no package was built (scripts/package-deb.sh), or
# when carrowen is installed already: the test would replace and then remove it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
folder="$1"
version="$2"
fake_google="$3"
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root (CI runs as root on a throwaway machine)"
package="$folder/carrowen_${version}_$(dpkg --print-architecture).deb"
[ -f "$package" ] || skip "no package at $package; build it with scripts/package-deb.sh"
if dpkg-query -W -f='${Status}' carrowen 2>/dev/null | grep -q " installed$"; then
  skip "carrowen is installed already on this machine"
fi

work="$(mktemp -d)"
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq carrowen >/dev/null || true; fi
  # No record of the package stays on the machine either.
  dpkg --purge carrowen >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The dependencies the package asks for, computed from the binaries and named by hand.
depends="$(dpkg-deb -f "$package" Depends)"
echo "Depends: $depends"
for needed in libqt6webenginewidgets6 libqt6webenginecore6 libqt6webchannel6 libqt6widgets6 libqt6gui6 \
              libqt6core6 libcurl4 libssl3 libpcre2-8-0 libqt6keychain1 libqt6webenginecore6-bin qt6-qpa-plugins; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "the package does not depend on $needed"
done

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$package"
installed=1

expected=(
  /usr/bin/carrowen /usr/lib/carrowen/carrowen /usr/lib/carrowen/updater /usr/lib/carrowen/libcarrowen_shared.so
  /usr/share/carrowen/web/index.html /usr/share/carrowen/web/updater.html /usr/share/carrowen/ICON.ico
  /usr/share/applications/carrowen.desktop /usr/share/icons/hicolor/48x48/apps/carrowen.png
  /usr/share/icons/hicolor/256x256/apps/carrowen.png /usr/share/icons/hicolor/scalable/apps/carrowen.svg
)
for file in "${expected[@]}"; do [ -e "$file" ] || fail "$file was not installed"; done
ls /usr/share/metainfo/*.metainfo.xml >/dev/null || fail "no AppStream record was installed"
[ "$(command -v carrowen)" = /usr/bin/carrowen ] || fail "carrowen is not on PATH"
desktop-file-validate /usr/share/applications/carrowen.desktop
for binary in /usr/lib/carrowen/carrowen /usr/lib/carrowen/updater; do
  if ldd "$binary" | grep -q "not found"; then ldd "$binary"; fail "$binary misses libraries"; fi
done
# A release build carries none of the build machine's folders (nor the development hooks
# that point into the build tree).
if grep -l -F "$root" /usr/lib/carrowen/*; then fail "the installed binaries name the source folder $root"; fi

home="$work/home"
mkdir -p "$home"
CARROWEN_PACKAGE_TEST_HOME="$home" FAKE_GOOGLE_BINARY="$fake_google" \
  "$root/tests/platform/run-with-keyring.sh" node --test "$here/installed_program.test.mjs"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq carrowen
installed=0
for gone in /usr/bin/carrowen /usr/lib/carrowen /usr/share/carrowen /usr/share/applications/carrowen.desktop \
            /usr/share/icons/hicolor/48x48/apps/carrowen.png; do
  [ ! -e "$gone" ] && [ ! -L "$gone" ] || fail "$gone is still there after the package was removed"
done
data="$home/Library/Application Support/Carrowen"
for kept in config.json token.json; do
  [ -f "$data/$kept" ] || fail "the data folder lost $kept when the package was removed"
done
grep -q "From the package" "$data/config.json" || fail "the data folder's settings changed on removal"
echo "The package installed, ran, and left the data folder when removed."
