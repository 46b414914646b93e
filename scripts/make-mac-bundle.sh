#!/usr/bin/env bash
# Lays out Carrowen.app from a macOS build folder:
#
#   Carrowen.app/Contents/Info.plist, PkgInfo
#                        MacOS/Carrowen
#                        Frameworks/libcarrowen_shared.dylib (and Qt, from macdeployqt)
#                        Resources/Carrowen.icns, web/, oauth_client.json, build_settings.json
#                        Helpers/updater.app/Contents/Info.plist, PkgInfo, MacOS/updater,
#                                                     Resources/Carrowen.icns
#
#   scripts/make-mac-bundle.sh --build DIR [--out DIR] [--oauth-client FILE] [--build-settings FILE]
#
# Configure the build like scripts/package-deb.sh does (test hooks off, no tests), then run
# this on the Mac. There it also points both programs at Frameworks/, runs macdeployqt and,
# with CARROWEN_CODESIGN_IDENTITY set, signs the updater first and then the bundle (hardened
# runtime), as the updater's signature check expects. Elsewhere it only lays out the files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=""
out=""
oauth_client="${CARROWEN_OAUTH_CLIENT_FILE:-}"
build_settings="${CARROWEN_BUILD_SETTINGS_FILE:-}"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --oauth-client) oauth_client="$2"; shift 2 ;;
    --build-settings) build_settings="$2"; shift 2 ;;
    *) echo "make-mac-bundle: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$build" ] || { echo "make-mac-bundle: --build DIR is needed" >&2; exit 2; }
out="${out:-$build/bundle}"
library="$build/libcarrowen_shared.dylib"
for needed in "$build/app/carrowen" "$build/updater/updater" "$library" "$build/app/web/index.html" \
              "$build/packaging/Info.plist" "$build/packaging/updater-Info.plist"; do
  [ -e "$needed" ] || { echo "make-mac-bundle: $needed is missing; build first" >&2; exit 1; }
done

app="$out/Carrowen.app"
updater_app="$app/Contents/Helpers/updater.app"
rm -rf "$app"
mkdir -p "$app/Contents/MacOS" "$app/Contents/Frameworks" "$app/Contents/Resources" \
         "$updater_app/Contents/MacOS" "$updater_app/Contents/Resources"

cp "$build/packaging/Info.plist" "$app/Contents/Info.plist"
cp "$build/packaging/updater-Info.plist" "$updater_app/Contents/Info.plist"
printf 'APPL????' > "$app/Contents/PkgInfo"
printf 'APPL????' > "$updater_app/Contents/PkgInfo"
# The updater looks for the executable named after the bundle: Carrowen.app/Contents/MacOS/Carrowen.
cp "$build/app/carrowen" "$app/Contents/MacOS/Carrowen"
cp "$build/updater/updater" "$updater_app/Contents/MacOS/updater"
cp "$library" "$app/Contents/Frameworks/"
python3 "$root/packaging/macos/make_icns.py" "$root/packaging/icons" "$app/Contents/Resources/Carrowen.icns"
cp "$app/Contents/Resources/Carrowen.icns" "$updater_app/Contents/Resources/Carrowen.icns"
# One page folder for both programs: the updater finds updater.html in the main bundle's Resources.
cp -R "$build/app/web" "$app/Contents/Resources/web"
[ -z "$oauth_client" ] || cp "$oauth_client" "$app/Contents/Resources/oauth_client.json"
[ -z "$build_settings" ] || cp "$build_settings" "$app/Contents/Resources/build_settings.json"

if [ "$(uname -s)" = Darwin ]; then
  install_name_tool -add_rpath @executable_path/../Frameworks "$app/Contents/MacOS/Carrowen"
  install_name_tool -add_rpath @executable_path/../../../../Frameworks "$updater_app/Contents/MacOS/updater"
  macdeployqt "$app" -executable="$updater_app/Contents/MacOS/updater"
  if [ -n "${CARROWEN_CODESIGN_IDENTITY:-}" ]; then
    codesign --force --options runtime --timestamp --sign "$CARROWEN_CODESIGN_IDENTITY" "$updater_app"
    codesign --force --options runtime --timestamp --sign "$CARROWEN_CODESIGN_IDENTITY" "$app"
    codesign --verify --deep --strict "$app"
  fi
  # The update archive the dashboard offers holds Carrowen.app at its top.
  (cd "$out" && ditto -c -k --keepParent Carrowen.app "Carrowen-$(/usr/libexec/PlistBuddy -c 'Print CFBundleShortVersionString' "$app/Contents/Info.plist")-mac.zip")
fi
echo "$app"
