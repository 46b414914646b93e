#!/usr/bin/env bash
# Syntax-checks with the mingw-w64 compiler the sources of the Windows program that the
# Windows cross build (CARROWEN_LIBRARIES_ONLY, scripts/test-windows.sh) does not
# compile: the program's bridge and shell above the libraries. The libraries, their
# Windows-only sources and the updater's core are built and tested there instead.
#
# Left out: the POSIX and macOS variants, and everything that includes Qt (app/qt,
# app/main.cpp, the updater's window): no Qt headers for Windows are at hand.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cxx="${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}"
command -v "$cxx" >/dev/null 2>&1 || cxx=x86_64-w64-mingw32-g++
command -v "$cxx" >/dev/null 2>&1 || { echo "no mingw-w64 compiler"; exit 0; }

# Every folder the libraries-only build leaves out (CMakeLists.txt: app/bridge, app/shell).
folders=(app)
mapfile -t candidates < <(cd "$root" && for d in "${folders[@]}"; do
  [ -d "$d" ] && find "$d" -name '*.cpp'
done | sort)
# Files given on the command line narrow the check to those.
[ "$#" -gt 0 ] && candidates=("$@")
files=()
for f in "${candidates[@]}"; do
  case "$f" in
    *_posix.cpp | *_mac.cpp | *_linux.cpp | *_freedesktop.cpp | *_keychain.cpp | app/qt/* | app/main.cpp) continue ;;
  esac
  if grep -q '^#include <Q' "$root/$f"; then continue; fi
  files+=("$f")
done

# The third-party headers, and only those: the rest of the host's /usr/include is for
# Linux and would hide what Windows lacks.
include="$(mktemp -d)"
trap 'rm -rf "$include"' EXIT
mkdir -p "$include/main" "$include/arch"
for h in nlohmann openssl pcre2.h httplib.h; do
  [ -e "/usr/include/$h" ] && ln -s "/usr/include/$h" "$include/main/$h"
done
for h in curl openssl; do
  for dir in /usr/include/*-linux-gnu; do
    if [ -e "$dir/$h" ]; then
      if [ "$h" = curl ]; then ln -s "$dir/$h" "$include/main/$h"; else ln -s "$dir/$h" "$include/arch/$h"; fi
      break
    fi
  done
done

# What app_config/CMakeLists.txt defines from the build settings.
build_settings=(-DCARROWEN_SERVER_URL='""' -DCARROWEN_DASHBOARD_APP_ID='""' -DCARROWEN_WEBSITE='""'
                -DCARROWEN_GOOGLE_API_ROOT='""' -DCARROWEN_IP_ECHO_URL='""' -DCARROWEN_MAC_TEAM_ID='""' -DCARROWEN_TEST_HOOKS=1)

# One compiler per core; each file's verdict is printed in the order of the list.
check_one() {
  local f="$1" out="$include/out.$2"
  if "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 "${build_settings[@]}" \
       -I"$root" -isystem "$include/main" -idirafter "$include/arch" "$root/$f" 2>"$out.errors"; then
    echo "ok: $f" >"$out"
  else
    { echo "FAILED: $f"; head -n 20 "$out.errors"; } >"$out"
  fi
}
jobs_max="$(nproc 2>/dev/null || echo 2)"
for i in "${!files[@]}"; do
  check_one "${files[$i]}" "$i" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
done
wait

status=0
for i in "${!files[@]}"; do
  cat "$include/out.$i"
  if grep -q '^FAILED: ' "$include/out.$i"; then status=1; fi
done
exit $status
