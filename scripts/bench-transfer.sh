#!/usr/bin/env bash
# Transfer speed of the upload and download engines beside curl doing the same requests
# against the same fake Drive on 127.0.0.1, and `openssl md5` over the same file.
#
# Then one long verified upload and download of a generated file (10 GiB, sparse on disk),
# reporting how much the engines' resident memory grows after the first tenth of the bytes.
#
# Usage: scripts/bench-transfer.sh [--size-mib N] [--runs N] [--growth-gib N] [--build DIR]
#   --size-mib  size of the test file (default 1024)
#   --runs      runs of each case; the median is shown (default 3)
#   --growth-gib size of the long transfer (default 10; 0 leaves it out)
#   --build     configured build folder (default: build); its fake_google and
#               transfer_driver are built first
#   --driver    another transfer_driver to measure (an earlier build, to compare)
set -euo pipefail

size_mib=1024
runs=3
growth_gib=10
build=build
driver=
while (($#)); do
  case "$1" in
    --size-mib) size_mib=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --growth-gib) growth_gib=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --driver) driver=$(realpath "$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

repository=$(cd "$(dirname "$0")/.." && pwd)
cd "$repository"
cmake --build "$build" --target fake_google transfer_driver >/dev/null
fake="$build/tests/fakes/fake_google"
driver=${driver:-"$build/benchmarks/transfer_driver"}

folder=$(mktemp -d)
token=bench-transfer-token
source "$repository/scripts/bench-fake.sh"
bench_folder=$folder

file="$folder/data.bin"
size=$((size_mib * 1024 * 1024))
head -c "$size" /dev/urandom > "$file"
cat "$file" > /dev/null  # warm the page cache for every reader alike
expected_md5=$(openssl md5 -r "$file" | awk '{print $1}')

start_fake_google "$folder" --accept-token "$token" --content-dir "$folder/drive"

auth=(-H "Authorization: Bearer $token")
new_folder() {
  curl -sS --fail "${auth[@]}" -H 'Content-Type: application/json' \
    -d "{\"name\":\"$1\",\"mimeType\":\"application/vnd.google-apps.folder\"}" "$api/drive/v3/files" | jq -r .id
}
remove() { curl -sS --fail -o /dev/null "${auth[@]}" -X DELETE "$api/drive/v3/files/$1"; }

# Seconds for session + PUT; the new file's id is left in $folder/answer.
curl_upload() {
  local parent=$1 location t1 t2
  t1=$(curl -sS --fail -o /dev/null -D "$folder/headers" -w '%{time_total}' "${auth[@]}" \
    -H 'Content-Type: application/json; charset=UTF-8' -H "X-Upload-Content-Length: $size" \
    -d "{\"name\":\"data.bin\",\"parents\":[\"$parent\"]}" \
    "$api/upload/drive/v3/files?uploadType=resumable")
  location=$(awk 'tolower($1) == "location:" {print $2}' "$folder/headers" | tr -d '\r')
  t2=$(curl -sS --fail -o "$folder/answer" -w '%{time_total}' "${auth[@]}" -H 'Expect:' -T "$file" "$location")
  awk -v a="$t1" -v b="$t2" 'BEGIN {printf "%.3f", a + b}'
}

# Seconds for the ranged GET; the seconds a following fsync of the file takes go to
# $folder/sync-seconds (the engine makes every finished file durable before it takes its
# final name; curl does not).
curl_download() {
  local t start end
  t=$(curl -sS --fail -o "$folder/curl-download.bin" -w '%{time_total}' "${auth[@]}" \
    -H "Range: bytes=0-$((size - 1))" "$api/drive/v3/files/$1?alt=media")
  start=$(date +%s.%N)
  sync "$folder/curl-download.bin"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}' > "$folder/sync-seconds"
  rm -f "$folder/curl-download.bin"
  echo "$t"
}

# Runs the driver; prints "seconds max_rss_kib".
ours() {
  local result
  result=$(HOME="$folder/home" "$driver" "$@" --api "$api" --token "$token" 2>>"$folder/engine.log") || true
  [[ $(jq -r .success <<< "$result") == true ]] || { echo "engine run failed: $result" >&2; tail -20 "$folder/engine.log" >&2; exit 1; }
  jq -r '"\(.seconds) \(.max_rss_kib)"' <<< "$result"
}

hash_time() {
  local start end digest
  start=$(date +%s.%N)
  digest=$(openssl md5 -r "$file" | awk '{print $1}')
  end=$(date +%s.%N)
  [[ "$digest" == "$expected_md5" ]] || { echo "openssl md5 differs" >&2; exit 1; }
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}'
}

declare -A times rss
add() { times[$1]+="$2 "; [[ -n "${3:-}" ]] && rss[$1]+="$3 "; return 0; }

echo "file: $size_mib MiB, runs: $runs, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((run = 1; run <= runs; run++)); do
  up=$(new_folder "run$run")
  add "curl upload" "$(curl_upload "$up")"
  source_id=$(jq -r .id "$folder/answer")
  seconds=$(curl_download "$source_id")
  add "curl download" "$seconds"
  add "curl download + fsync" "$(awk -v a="$seconds" -v b="$(cat "$folder/sync-seconds")" 'BEGIN {printf "%.3f", a + b}')"
  for verify in 1 0; do
    target=$(new_folder "ours$run-$verify")
    read -r seconds kib < <(ours upload --file "$file" --folder "$target" --verify "$verify" --data "$folder/data")
    add "ours upload verify=$verify" "$seconds" "$kib"
    remove "$target"
    mkdir -p "$folder/dest"
    read -r seconds kib < <(ours download --source "$source_id" --dest "$folder/dest" --verify "$verify")
    add "ours download verify=$verify" "$seconds" "$kib"
    got=$(openssl md5 -r "$folder/dest/data.bin" | awk '{print $1}')
    [[ "$got" == "$expected_md5" ]] || { echo "downloaded file differs" >&2; exit 1; }
    rm -rf "$folder/dest"
  done
  add "openssl md5" "$(hash_time)"
  remove "$up"
  echo "run $run done"
done

median() { tr ' ' '\n' <<< "$1" | grep -v '^$' | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
rate() { awk -v s="$1" -v m="$size_mib" 'BEGIN {printf "%.0f", m / s}'; }

printf '\n%-28s %9s %9s %10s %12s\n' case "median s" "MiB/s" "vs curl" "peak RSS MiB"
for name in "curl upload" "ours upload verify=1" "ours upload verify=0" \
            "curl download" "curl download + fsync" "ours download verify=1" "ours download verify=0" "openssl md5"; do
  m=$(median "${times[$name]}")
  ratio=-
  case "$name" in
    *upload*) ratio=$(awk -v a="$(median "${times[curl upload]}")" -v b="$m" 'BEGIN {printf "%.2f", a / b}') ;;
    *download*) ratio=$(awk -v a="$(median "${times[curl download]}")" -v b="$m" 'BEGIN {printf "%.2f", a / b}') ;;
    "openssl md5") ratio=$(awk -v a="$(median "${times[curl download]}")" -v b="$m" 'BEGIN {printf "%.2f", a / b}') ;;
  esac
  peak=-
  [[ -n "${rss[$name]:-}" ]] && peak=$(awk -v k="$(median "${rss[$name]}")" 'BEGIN {printf "%.0f", k / 1024}')
  printf '%-28s %9.3f %9s %10s %12s\n' "$name" "$m" "$(rate "$m")" "$ratio" "$peak"
done
echo "openssl md5's \"vs curl\" (against the download) is the ceiling of any verified transfer on this machine;"
echo "\"curl download + fsync\" is curl made as durable as the engine's finished files."
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The long run: Drive keeps the uploaded copy and the download writes another, so it needs
# twice the size on disk (the source is sparse).
(( growth_gib > 0 )) || exit 0
long_size=$((growth_gib * 1024 * 1024 * 1024))
free=$(( $(df --output=avail -k "$folder" | tail -1) * 1024 ))
if (( free < long_size * 2 + (1 << 30) )); then
  echo "memory growth: left out, $((free >> 30)) GiB free where $((long_size * 2 >> 30)) GiB are needed"
  exit 0
fi
long="$folder/long.bin"
truncate -s "$long_size" "$long"
target=$(new_folder long)
growth() { jq -r '"\(.seconds) \(.rss_at_tenth_kib) \(.rss_peak_after_kib) \(.rss_growth_kib)"'; }
result=$(HOME="$folder/home" "$driver" upload --file "$long" --folder "$target" --verify 1 --data "$folder/data" \
  --api "$api" --token "$token" 2>>"$folder/engine.log")
[[ $(jq -r .success <<< "$result") == true ]] || { echo "long upload failed: $result" >&2; exit 1; }
read -r up_s up_base up_peak up_growth < <(growth <<< "$result")
rm -f "$long"
long_id=$(curl -sS --fail -G "${auth[@]}" --data-urlencode "q='$target' in parents" "$api/drive/v3/files" | jq -r '.files[0].id')
mkdir -p "$folder/long-dest"
result=$(HOME="$folder/home" "$driver" download --source "$long_id" --dest "$folder/long-dest" --verify 1 \
  --api "$api" --token "$token" 2>>"$folder/engine.log")
[[ $(jq -r .success <<< "$result") == true ]] || { echo "long download failed: $result" >&2; exit 1; }
read -r down_s down_base down_peak down_growth < <(growth <<< "$result")
rm -rf "$folder/long-dest"
printf '\n%-30s %9s %14s %14s %12s\n' "$growth_gib GiB, verified" seconds "RSS at 10% MiB" "peak after MiB" "growth MiB"
for row in "upload $up_s $up_base $up_peak $up_growth" "download $down_s $down_base $down_peak $down_growth"; do
  read -r name s base peak grown <<< "$row"
  awk -v n="$name" -v s="$s" -v b="$base" -v p="$peak" -v g="$grown" \
    'BEGIN {printf "%-30s %9.1f %14.1f %14.1f %12.1f\n", n, s, b / 1024, p / 1024, g / 1024}'
done
