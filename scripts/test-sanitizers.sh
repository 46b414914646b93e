#!/usr/bin/env bash
# Builds the Qt-free libraries, both engines, the fakes and their tests with sanitizers and
# runs them: AddressSanitizer + UndefinedBehaviorSanitizer on all of them (build-asan/), and
# ThreadSanitizer on the engine, credential and thread tests (build-tsan/). The window program
# stays out: Qt WebEngine is not built with the sanitizers and its own threads drown the reports.
# Usage: scripts/test-sanitizers.sh [asan] [tsan]   (both when none is named)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
suites=("$@")
[ "${#suites[@]}" -gt 0 ] || suites=(asan tsan)

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
configure() {  # <build dir> <sanitizers>
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCARROWEN_LIBRARIES_ONLY=ON \
    -DCARROWEN_SANITIZE="$2" -DCARROWEN_WERROR=OFF "${launcher[@]}" >/dev/null
}

# Every finding stops its program, so it fails its test.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"

# The engine, credential and base thread tests, for ThreadSanitizer.
tsan_targets=(upload_engine_tests upload_planning_tests upload_run_tests download_engine_tests download_driver
              job_control_tests base_tests
              auth_tests)

for suite in "${suites[@]}"; do
  start=$(date +%s)
  case "$suite" in
    asan)
      configure "$root/build-asan" "address,undefined"
      cmake --build "$root/build-asan" --parallel "$(nproc)"
      built=$(date +%s)
      # The killed-job tests fork a process that runs threads: a child can inherit the
      # sanitizer allocator's lock held by another thread of the parent and hang in its
      # first malloc (seen under load). They run in the plain suite.
      ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$(nproc)" --timeout 300 \
        -E 'KilledMidFile'
      ;;
    tsan)
      configure "$root/build-tsan" "thread"
      cmake --build "$root/build-tsan" --parallel "$(nproc)" --target "${tsan_targets[@]}"
      built=$(date +%s)
      # Targets not built here leave placeholder tests named <target>_NOT_BUILT. The
      # killed-job tests fork a process that runs threads and is killed: ThreadSanitizer
      # cannot follow threads started after a fork, so they run in the other suites only.
      ctest --test-dir "$root/build-tsan" --output-on-failure --parallel "$(nproc)" --timeout 300 \
        -E '_NOT_BUILT$|KilledMidFile'
      ;;
    *) echo "unknown suite: $suite (asan or tsan)" >&2; exit 2 ;;
  esac
  end=$(date +%s)
  echo "$suite: build $((built - start))s, tests $((end - built))s"
done
