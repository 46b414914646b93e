#!/usr/bin/env bash
# Compares FileVerifier with `openssl md5` on the same file, both with a warm page cache.
# Usage: compare_md5.sh <verifier_benchmark binary> [size in MiB, default 1024] [runs, default 5]
set -euo pipefail

binary=${1:?usage: compare_md5.sh <verifier_benchmark binary> [size_mib] [runs]}
size_mib=${2:-1024}
runs=${3:-5}

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
file="$folder/data.bin"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$file"
cat "$file" > /dev/null  # warm the cache for both

now() { date +%s.%N; }

echo "== FileVerifier ($size_mib MiB, $runs runs)"
ours=$("$binary" --hash "$file" --runs "$runs")
echo "$ours"
our_best=$(awk '/^best/ {print $2}' <<< "$ours")
our_digest=$(awk '/^digest/ {print $2}' <<< "$ours")

echo "== openssl md5"
openssl md5 "$file" > /dev/null  # warm-up run
times=()
for ((i = 1; i <= runs; i++)); do
  start=$(now)
  their_digest=$(openssl md5 -r "$file" | awk '{print $1}')
  end=$(now)
  t=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}')
  times+=("$t")
  echo "run $i: $t s"
done
their_best=$(printf '%s\n' "${times[@]}" | sort -n | head -1)
their_median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
echo "digest $their_digest"
echo "best $their_best s median $their_median s"

echo "== summary"
[[ "$our_digest" == "$their_digest" ]] && echo "digests match" || { echo "DIGESTS DIFFER"; exit 1; }
awk -v a="$our_best" -v b="$their_best" \
  'BEGIN {printf "FileVerifier best %.3f s, openssl md5 best %.3f s, ratio %.3f\n", a, b, a / b}'
