#!/usr/bin/env bash
# npm-ci-if-changed.sh DIR: installs DIR's npm packages with `npm ci`, but only when its
# package-lock.json (or package.json) changed since the last install there. The hash of
# the installed pair is kept inside node_modules, so a removed node_modules, or an install
# that failed half way, installs again. NPM names the npm to use.
set -euo pipefail
dir="$1"
npm="${NPM:-npm}"
stamp="$dir/node_modules/.carrowen-installed.sha256"
wanted="$(cat "$dir/package-lock.json" "$dir/package.json" | sha256sum | cut -d' ' -f1)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi
(cd "$dir" && CI=1 "$npm" ci --no-audit --no-fund --loglevel=error)
printf '%s\n' "$wanted" > "$stamp"
