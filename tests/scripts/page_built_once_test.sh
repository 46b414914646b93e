#!/usr/bin/env bash
# page_built_once_test.sh BUILD_DIR: after a build, building the program again leaves the
# page alone: it is neither built nor laid out beside the program a second time.
set -euo pipefail
build="$1"
page="$build/app/web"
[ -f "$page/index.html" ] || { echo "FAIL: no page at $page; build first"; exit 1; }
marker="$(mktemp)"
trap 'rm -f "$marker"' EXIT
output="$(cmake --build "$build" --target carrowen 2>&1)"
echo "$output"
touched="$(find "$page" "$build/app/ICON.ico" -newer "$marker" -print)"
if [ -n "$touched" ]; then
  echo "FAIL: the page was written again:"
  echo "$touched"
  exit 1
fi
if grep -q 'Building the page' <<<"$output"; then
  echo "FAIL: the page was built again"
  exit 1
fi
echo "ok: the page was left alone"
