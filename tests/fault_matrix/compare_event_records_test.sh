#!/usr/bin/env bash
# compare_event_records.sh: matching folders pass; a changed record, or a case only one
# folder has, fails with that case named; a missing folder is misuse.
set -uo pipefail
script="$(cd "$(dirname "$0")" && pwd)/compare_event_records.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/before" "$work/after"
printf '== page\nonTransferLog ["upload","Uploading: f0.bin","info"]\n' > "$work/before/UploadMatrix.A_OneWorker.events"
printf '== job\nonTransferComplete ["download",true,"Downloaded"]\n' > "$work/before/DownloadMatrix.A_FourWorkers.events"
cp "$work/before/"*.events "$work/after/"

failures=0
expect() {  # expect CODE TEXT WHAT: the last run's exit code, and a line of its output
    if [[ $code -ne $1 ]] || ! grep -qF -- "$2" <<<"$out"; then
        echo "FAIL: $3: exit $code, output:"
        echo "$out"
        failures=$((failures + 1))
    fi
}
run() { out=$("$script" "$@" 2>&1); code=$?; }

run "$work/before" "$work/after"
expect 0 "all 2 case(s) match" "same records"

printf '== page\nonTransferLog ["upload","Uploading: f1.bin","info"]\n' > "$work/after/UploadMatrix.A_OneWorker.events"
run "$work/before" "$work/after"
expect 1 '+onTransferLog ["upload","Uploading: f1.bin","info"]' "a changed record"
expect 1 "=== UploadMatrix.A_OneWorker" "a changed record"
expect 1 "1 of 2 case(s) differ" "a changed record"

cp "$work/before/UploadMatrix.A_OneWorker.events" "$work/after/"
rm "$work/after/DownloadMatrix.A_FourWorkers.events"
run "$work/before" "$work/after"
expect 1 "=== DownloadMatrix.A_FourWorkers: only in $work/before" "a case gone"

run "$work/before" "$work/missing"
expect 2 "usage:" "a missing folder"

[[ $failures -eq 0 ]] && echo "compare_event_records: all checks passed"
exit $((failures > 0))
