#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (override with FUZZ_BUILD_DIR)
# and runs each for FUZZ_SECONDS (default 20) from its seed corpus in fuzz/corpus/<target>.
# A longer run: FUZZ_SECONDS=3600 scripts/fuzz.sh [target ...]
# A crash leaves its input in build-fuzz/findings/<target>/ and fails the script.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-20}"

mapfile -t all < <(sed -n 's/^carrowen_fuzz_target(\([a-z_]*\) .*/\1/p' "$root/fuzz/CMakeLists.txt")
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=("${all[@]}")

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCARROWEN_LIBRARIES_ONLY=ON -DCARROWEN_BUILD_TESTS=OFF -DCARROWEN_FUZZ=ON -DCARROWEN_WERROR=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
failed=()
for target in "${targets[@]}"; do
  findings="$build/findings/$target"
  work="$build/corpus/$target"  # new inputs land here; the repository's seeds stay as they are
  mkdir -p "$findings" "$work"
  echo "== $target: ${seconds}s"
  start=$(date +%s)
  if ! (cd "$findings" && "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=1 "$work" "$root/fuzz/corpus/$target" 2>"$findings/log.txt"); then
    tail -n 40 "$findings/log.txt"
    failed+=("$target")
  fi
  grep -h '^stat::number_of_executed_units' "$findings/log.txt" || true
  echo "   $(( $(date +%s) - start ))s"
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "Fuzzing found crashes in: ${failed[*]} (inputs in $build/findings/)" >&2
  exit 1
fi
