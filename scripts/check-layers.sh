#!/usr/bin/env bash
# Fails when a source file includes a header of a higher layer. A folder may include its
# own layer and every layer below it; the two programs (app/, updater/) sit on top.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

declare -A layer=(
  [base]=0
  [app_config]=1 [platform_paths]=1
  [app_logger]=2
  [platform]=3
  [core]=4
  [drive_browser]=5 [upload_engine]=5 [download_engine]=5
  [diagnostics]=5 [server_client]=5 [updater_logic]=5
  [app]=6 [updater]=6
)

failures=0
for folder in "${!layer[@]}"; do
  [ -d "$root/$folder" ] || continue
  own=${layer[$folder]}
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^/"]*\)\/.*/\1/p' <<<"${rest#*:}")
    [ -n "$target" ] || continue
    [ -n "${layer[$target]+set}" ] || continue
    if [ "${layer[$target]}" -gt "$own" ]; then
      echo "${file#"$root"/}:$line: $folder (layer $own) includes $target (layer ${layer[$target]})" >&2
      failures=$((failures + 1))
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root/$folder" \
             --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.mm' || true)
done

if [ "$failures" -gt 0 ]; then
  echo "$failures include(s) reach a higher layer" >&2
  exit 1
fi
echo "layers: no include reaches a higher layer"
