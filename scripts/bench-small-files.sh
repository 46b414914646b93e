#!/usr/bin/env bash
# Many small files: the upload and download engines with 1 and 8 workers against the fake
# Drive on 127.0.0.1 holding every request for a set delay, as a distant server does.
# Prints files per second and Drive requests per file.
#
# Usage: scripts/bench-small-files.sh [--files N] [--size-kib N] [--delay-ms N] [--build DIR]
#   defaults: 2000 files of 64 KiB, 30 ms, build/
set -euo pipefail

files=2000
size_kib=64
delay_ms=30
build=build
while (($#)); do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --size-kib) size_kib=$2; shift 2 ;;
    --delay-ms) delay_ms=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

repository=$(cd "$(dirname "$0")/.." && pwd)
cd "$repository"
cmake --build "$build" --target fake_google transfer_driver >/dev/null
fake="$build/tests/fakes/fake_google"
driver="$build/benchmarks/transfer_driver"

folder=$(mktemp -d)
token=bench-small-files-token
holder=
cleanup() {
  [[ -n "$holder" ]] && kill "$holder" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT

mkdir -p "$folder/tree/Small"
for ((i = 0; i < files; i++)); do head -c "$((size_kib * 1024))" /dev/urandom > "$folder/tree/Small/f$i.bin"; done

# One fake per case, so that its closing line counts that case's requests alone.
start_fake() {
  rm -f "$folder/in" "$folder/out"
  mkfifo "$folder/in"
  sleep 100000 > "$folder/in" &
  holder=$!
  "$fake" --accept-token "$token" --delay-ms "$delay_ms" --content-dir "$folder/drive-$1" \
    < "$folder/in" > "$folder/out" &
  server=$!
  for _ in $(seq 100); do [[ -s "$folder/out" ]] && break; sleep 0.1; done
  api=$(head -1 "$folder/out" | jq -r .google_api_root)
}
# Leaves the case's count in $requests.
stop_fake() {
  kill "$holder"; wait "$holder" 2>/dev/null || true; holder=
  wait "$server" || true
  requests=$(tail -1 "$folder/out" | jq -r .drive_requests)
}
auth=(-H "Authorization: Bearer $token")
new_folder() {
  curl -sS --fail "${auth[@]}" -H 'Content-Type: application/json' \
    -d "{\"name\":\"$1\",\"mimeType\":\"application/vnd.google-apps.folder\"}" "$api/drive/v3/files" | jq -r .id
}
ours() {
  local result
  result=$(HOME="$folder/home" "$driver" "$@" --api "$api" --token "$token" 2>>"$folder/engine.log") || true
  [[ $(jq -r .success <<< "$result") == true ]] || { echo "engine run failed: $result" >&2; exit 1; }
  jq -r .seconds <<< "$result"
}

echo "$files files of $size_kib KiB, $delay_ms ms per request, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %9s %9s %14s\n' case seconds files/s requests/file
for workers in 1 8; do
  start_fake "up$workers"
  target=$(new_folder "up$workers")
  seconds=$(ours upload --file "$folder/tree/Small" --folder "$target" --workers "$workers" --data "$folder/data$workers")
  stop_fake
  printf '%-22s %9.2f %9.1f %14.2f\n' "upload workers=$workers" "$seconds" \
    "$(awk -v n="$files" -v s="$seconds" 'BEGIN {print n / s}')" "$(awk -v n="$files" -v r="$requests" 'BEGIN {print (r - 1) / n}')"
  # The same Drive (kept in its folder) then serves the download.
  start_fake "up$workers"
  mkdir -p "$folder/dest$workers"
  seconds=$(ours download --source "$target" --dest "$folder/dest$workers" --workers "$workers")
  stop_fake
  printf '%-22s %9.2f %9.1f %14.2f\n' "download workers=$workers" "$seconds" \
    "$(awk -v n="$files" -v s="$seconds" 'BEGIN {print n / s}')" "$(awk -v n="$files" -v r="$requests" 'BEGIN {print r / n}')"
  rm -rf "$folder/dest$workers"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
