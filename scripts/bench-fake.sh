# Sourced by the benchmarks: the fake Google on 127.0.0.1 for the length of the script.
# start_fake_google FOLDER ARGS... starts it with its standard input on descriptor 3 (it
# serves until that closes, and answers each line written there with the number of Drive
# requests it served, into FOLDER/fake-out) and sets $api; the EXIT trap stops it and
# removes FOLDER.
fake_pid=
bench_folder=  # removed with the fake: set by the script to its temporary folder
stop_fake_google() {
  [[ -n "$fake_pid" ]] && { exec 3>&- 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true; }
  [[ -n "$bench_folder" ]] && rm -rf "$bench_folder"
  return 0
}
trap stop_fake_google EXIT

start_fake_google() {
  bench_folder=$1
  shift
  mkfifo "$bench_folder/fake-in"
  "$fake" "$@" < "$bench_folder/fake-in" > "$bench_folder/fake-out" &
  fake_pid=$!
  exec 3>"$bench_folder/fake-in"
  for _ in $(seq 100); do [[ -s "$bench_folder/fake-out" ]] && break; sleep 0.1; done
  api=$(head -1 "$bench_folder/fake-out" | jq -r .google_api_root)
  [[ "$api" == http://127.0.0.1:* ]] || { echo "fake_google did not start" >&2; exit 1; }
}
