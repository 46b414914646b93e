#!/usr/bin/env bash
# npm-ci-if-changed.sh with a stand-in npm that notes each install: it installs on the
# first run, skips while the lock file stays the same, installs again when the lock file
# changes or node_modules is gone, and installs again after a failed install.
set -euo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/npm-ci-if-changed.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
project="$work/project"
mkdir -p "$project"
echo '{"name":"p"}' > "$project/package.json"
echo '{"lockfileVersion":3,"v":1}' > "$project/package-lock.json"
cat > "$work/npm" <<'NPM'
#!/bin/sh
# Like npm ci: starts from an empty node_modules; fails when asked to.
echo "$*" >> "$NPM_LOG"
rm -rf node_modules && mkdir node_modules
[ -z "${NPM_FAIL:-}" ] || exit 1
NPM
chmod +x "$work/npm"
export NPM="$work/npm" NPM_LOG="$work/npm.log"
: > "$NPM_LOG"

failures=0
expect_installs() {
  local got
  got="$(wc -l < "$NPM_LOG")"
  if [ "$got" -ne "$1" ]; then
    echo "FAIL: $2: $got install(s), expected $1"
    failures=$((failures + 1))
  else
    echo "ok: $2"
  fi
}

"$script" "$project"
expect_installs 1 "first run installs"
"$script" "$project"
"$script" "$project"
expect_installs 1 "unchanged lock file: no install"
grep -q '^ci ' "$NPM_LOG" || { echo "FAIL: npm was not run as npm ci"; failures=$((failures + 1)); }

echo '{"lockfileVersion":3,"v":2}' > "$project/package-lock.json"
"$script" "$project"
expect_installs 2 "changed lock file installs"
"$script" "$project"
expect_installs 2 "then no install again"

rm -rf "$project/node_modules"
"$script" "$project"
expect_installs 3 "removed node_modules installs"

echo '{"lockfileVersion":3,"v":3}' > "$project/package-lock.json"
if NPM_FAIL=1 "$script" "$project"; then
  echo "FAIL: a failed install must fail the script"
  failures=$((failures + 1))
fi
"$script" "$project"
expect_installs 5 "after a failed install the next run installs"

exit "$failures"
