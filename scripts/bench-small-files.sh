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
source "$repository/scripts/bench-fake.sh"
bench_folder=$folder

mkdir -p "$folder/tree/Small"
for ((i = 0; i < files; i++)); do head -c "$((size_kib * 1024))" /dev/urandom > "$folder/tree/Small/f$i.bin"; done

start_fake_google "$folder" --accept-token "$token" --delay-ms "$delay_ms"
served() {
  local lines
  lines=$(wc -l < "$folder/fake-out")
  echo >&3
  for _ in $(seq 100); do (($(wc -l < "$folder/fake-out") > lines)) && break; sleep 0.05; done
  tail -1 "$folder/fake-out" | jq -r .drive_requests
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
row() {  # case, seconds, requests
  printf '%-22s %9.2f %9.1f %14.2f\n' "$1" "$2" "$(awk -v n="$files" -v s="$2" 'BEGIN {print n / s}')" \
    "$(awk -v n="$files" -v r="$3" 'BEGIN {print r / n}')"
}
for workers in 1 8; do
  target=$(new_folder "up$workers")
  before=$(served)
  seconds=$(ours upload --file "$folder/tree/Small" --folder "$target" --workers "$workers" --data "$folder/data$workers")
  row "upload workers=$workers" "$seconds" "$(($(served) - before))"
  mkdir -p "$folder/dest$workers"
  before=$(served)
  seconds=$(ours download --source "$target" --dest "$folder/dest$workers" --workers "$workers")
  row "download workers=$workers" "$seconds" "$(($(served) - before))"
  rm -rf "$folder/dest$workers"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
