#!/usr/bin/env bash
# Syntax-checks the Windows-only sources with the mingw-w64 compiler, so code that only
# the Windows build compiles cannot rot here.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cxx="${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}"
command -v "$cxx" >/dev/null 2>&1 || cxx=x86_64-w64-mingw32-g++
mapfile -t files < <(cd "$root" && git ls-files '*_win.cpp' 2>/dev/null || find . -name '*_win.cpp')
if [ "${#files[@]}" -eq 0 ]; then
  echo "no Windows sources"
  exit 0
fi
status=0
for f in "${files[@]}"; do
  if "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -DUNICODE -D_UNICODE -I"$root" "$root/$f"; then
    echo "ok: $f"
  else
    echo "FAILED: $f"
    status=1
  fi
done
exit $status
