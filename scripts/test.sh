#!/usr/bin/env bash
# Sets up and runs every test: the normal build, the address and
# undefined-behaviour sanitizer build, the thread-sanitizer run of the worker
# and device tests, and the fuzz targets. GUI tests run under Xvfb.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1

jobs=$(nproc)
total_passed=0
total_failed=0
status=0

run_ctest() {   # run_ctest DIR [ctest options...]
  local dir="$1"; shift
  local log="$dir.ctest.log"
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$line" ]; then
    local failed all
    failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
    all=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
    total_passed=$((total_passed + all - failed))
    total_failed=$((total_failed + failed))
  fi
  [ "$rc" -ne 0 ] && status=1
  return 0
}

echo "=== normal build"
scripts/build.sh build || exit 1
run_ctest build

echo "=== address + undefined-behaviour sanitizer build"
scripts/build.sh build-asan -DKB_SANITIZE=ON -DKB_BENCH=OFF || exit 1
# The window-free tests turn the leak check on for themselves (see
# tests/CMakeLists.txt); the GTK stack of the GUI tests keeps memory of its
# own until exit.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest build-asan

echo "=== thread sanitizer: worker, device, device-operation and window-closing tests"
scripts/build.sh build-tsan -DKB_TSAN=ON -DKB_BENCH=OFF || exit 1
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(pwd)/tests/tsan.supp" \
  run_ctest build-tsan -L core_threads
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(pwd)/tests/tsan-gui.supp" G_SLICE=always-malloc \
  run_ctest build-tsan -R '^(CloseDuringOperation|DeviceOperations|ClosingWithAWorker)[.]|TextsFromAnotherThread'

if [ -x scripts/fuzz.sh ]; then
  echo "=== fuzz targets"
  scripts/fuzz.sh || status=1
fi

echo "total: ${total_passed} passed, ${total_failed} failed"
exit $status
