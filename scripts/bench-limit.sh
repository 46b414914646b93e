#!/usr/bin/env bash
# The bandwidth limit of the real engines: a limited upload and download against the fake
# Drive on 127.0.0.1, each with one and with several workers, and the rate they reached
# beside the limit. A run counts as within the limit when its rate is within 10% of it.
# With --window, also one limited upload and download through the real window program on
# the Drive sandbox (benchmarks/limit_window.mjs), the limit set in its settings.
#
# Usage: scripts/bench-limit.sh [--size-mib N] [--limit-mbps N] [--build DIR] [--window] [--window-only]
#   --size-mib    size of the test file (default 100)
#   --limit-mbps  the limit in megabits per second (default 80, that is 10 MB/s)
#   --build       configured build folder (default: build); its fake_google and
#                 transfer_driver are built first
#   --window      afterwards the same limit through the window program (needs the program
#                 built with its page, and Node.js; runs in a private keyring session)
#   --window-only only that
set -euo pipefail

size_mib=100
limit_mbps=80
build=build
engines=1
window=0
while (($#)); do
  case "$1" in
    --size-mib) size_mib=$2; shift 2 ;;
    --limit-mbps) limit_mbps=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --window) window=1; shift ;;
    --window-only) window=1; engines=0; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

repository=$(cd "$(dirname "$0")/.." && pwd)
cd "$repository"

# The window program on the sandbox, as the end-to-end tests start it.
window_run() {
  cmake --build "$build" --target carrowen fake_google >/dev/null
  "$repository/scripts/npm-ci-if-changed.sh" tests/e2e >/dev/null
  local library
  library=$(dirname "$(find "$build" -name 'libcarrowen_shared.so*' -print -quit)")
  "$repository/tests/platform/run-with-keyring.sh" node "$repository/benchmarks/limit_window.mjs" \
    --build "$(cd "$build" && pwd)" --library-dir "$(cd "$library" && pwd)" --size-mib "$size_mib" --limit-mbps "$limit_mbps"
}
if ((!engines)); then
  window_run
  exit
fi

cmake --build "$build" --target fake_google transfer_driver >/dev/null
fake="$build/tests/fakes/fake_google"
driver="$build/benchmarks/transfer_driver"

folder=$(mktemp -d)
token=bench-limit-token
source "$repository/scripts/bench-fake.sh"
bench_folder=$folder

size=$((size_mib * 1024 * 1024))
mkdir -p "$folder/several"
head -c "$size" /dev/urandom > "$folder/data.bin"
for n in 1 2 3 4; do head -c $((size / 4)) /dev/urandom > "$folder/several/part$n.bin"; done
expected_md5=$(openssl md5 -r "$folder/data.bin" | awk '{print $1}')

start_fake_google "$folder" --accept-token "$token" --content-dir "$folder/drive"
auth=(-H "Authorization: Bearer $token")
new_folder() {
  curl -sS --fail "${auth[@]}" -H 'Content-Type: application/json' \
    -d "{\"name\":\"$1\",\"mimeType\":\"application/vnd.google-apps.folder\"}" "$api/drive/v3/files" | jq -r .id
}

# Runs the driver under the limit; prints its seconds.
limited() {
  local result
  result=$(HOME="$folder/home" "$driver" "$@" --limit-mbps "$limit_mbps" --api "$api" --token "$token" \
    2>>"$folder/engine.log") || true
  [[ $(jq -r .success <<< "$result") == true ]] || { echo "engine run failed: $result" >&2; tail -20 "$folder/engine.log" >&2; exit 1; }
  jq -r .seconds <<< "$result"
}

failed=0
report() {  # name bytes seconds
  awk -v name="$1" -v bytes="$2" -v s="$3" -v limit="$limit_mbps" 'BEGIN {
    mbps = bytes * 8 / s / 1e6; off = (mbps - limit) / limit * 100
    printf "%-28s %8.2f s %8.2f Mbps  %+6.1f%% of the limit  %s\n", name, s, mbps, off, (off <= 10 && off >= -10) ? "within 10%" : "OUTSIDE 10%"
    exit (off <= 10 && off >= -10) ? 0 : 1 }' || failed=1
}

echo "limit: $limit_mbps Mbps, file: $size_mib MiB (and 4 files of a quarter), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
up=$(new_folder one)
report "upload, one file" "$size" "$(limited upload --file "$folder/data.bin" --folder "$up" --data "$folder/data")"
source_id=$(curl -sS --fail "${auth[@]}" -G "$api/drive/v3/files" --data-urlencode "q='$up' in parents" | jq -r '.files[0].id')
up4=$(new_folder four)
report "upload, 4 workers" "$(( (size / 4) * 4 ))" \
  "$(limited upload --file "$folder/several" --folder "$up4" --workers 4 --data "$folder/data")"
mkdir -p "$folder/dest" "$folder/dest4"
report "download, one file" "$size" "$(limited download --source "$source_id" --dest "$folder/dest")"
got=$(openssl md5 -r "$folder/dest/data.bin" | awk '{print $1}')
[[ "$got" == "$expected_md5" ]] || { echo "downloaded file differs" >&2; exit 1; }
report "download, 4 workers" "$(( (size / 4) * 4 ))" "$(limited download --source "$up4" --dest "$folder/dest4" --workers 4)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
if ((window)); then
  window_run || failed=1
fi
exit "$failed"
