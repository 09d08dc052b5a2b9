#!/usr/bin/env bash
# Runs the thread-sensitive tests many times on a machine whose every core is
# kept busy: one test per process as ctest runs them, JOBS at once.
#   - every worker and device test (label core_threads) CORE_RUNS times under
#     the thread sanitizer and CORE_RUNS times under the address sanitizer
#     with its leak check (the tests set detect_leaks=1 themselves);
#   - the cancelling window tests (label gui_threads and the DeviceOperations
#     tests that cancel) GUI_RUNS times under the thread sanitizer.
# Prints the runs, failures and time of each part; exits non-zero on any
# failure. The logs of failed runs are kept under $LOG_DIR.
#
#   scripts/stress.sh
# Settings (environment): TSAN_DIR (build-tsan), ASAN_DIR (build-asan),
# CORE_RUNS (30), GUI_RUNS (20), JOBS (15), LOG_DIR (stress-logs), BUILD (1:
# build both trees first; 0: use them as they are).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

tsan_dir=${TSAN_DIR:-build-tsan}
asan_dir=${ASAN_DIR:-build-asan}
core_runs=${CORE_RUNS:-30}
gui_runs=${GUI_RUNS:-20}
jobs=${JOBS:-15}
log_dir=${LOG_DIR:-stress-logs}
build=${BUILD:-1}

if [ "$build" = 1 ]; then
  scripts/build.sh "$tsan_dir" -DKB_TSAN=ON -DKB_BENCH=OFF || exit 1
  scripts/build.sh "$asan_dir" -DKB_SANITIZE=ON -DKB_BENCH=OFF || exit 1
fi
mkdir -p "$log_dir"
log_dir=$(cd "$log_dir" && pwd)

# Everything runs under one X server, as in scripts/test.sh: the window tests
# need it, and ctest lists them only with a display.
if [ "${STRESS_DISPLAY:-}" != 1 ]; then
  STRESS_DISPLAY=1 TSAN_DIR="$tsan_dir" ASAN_DIR="$asan_dir" LOG_DIR="$log_dir" BUILD=0 \
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

# Keep every core busy until the end.
spinners=()
stop_spinners() {
  for pid in "${spinners[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${spinners[@]}"; do
    wait "$pid" 2>/dev/null
  done
  spinners=()
}
trap stop_spinners EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$(nproc)"); do
  ( while :; do :; done ) &
  spinners+=($!)
done

# Test numbers and names of a tree that ctest selects with the options given.
list_tests() {   # list_tests DIR [ctest selection options...]
  local dir="$1"; shift
  ctest --test-dir "$dir" -N "$@" | sed -nE 's/^ *Test +#([0-9]+): +(.*)$/\1 \2/p'
}

# One run of one test: ctest runs exactly that test number in its own process.
# Prints "ok" or "FAIL name"; a failed run's output is kept.
run_one() {   # run_one DIR NUMBER NAME RUN
  local dir="$1" number="$2" name="$3" run="$4"
  local out
  out=$(mktemp "$log_dir/run.XXXXXX")
  if ctest --test-dir "$dir" -I "$number,$number" --output-on-failure > "$out" 2>&1 &&
     grep -q '100% tests passed' "$out"; then
    rm -f "$out"
    echo ok
  else
    mv "$out" "$log_dir/$(echo "$name" | tr -c 'A-Za-z0-9._-' '_').run$run.log"
    echo "FAIL $name (run $run)"
  fi
}
export -f run_one
export log_dir

total_runs=0
total_failed=0
status=0

# Runs every selected test RUNS times, JOBS processes at once, in an order
# that mixes the tests.
stress() {   # stress TITLE DIR RUNS [ctest selection options...]
  local title="$1" dir="$2" runs="$3"; shift 3
  local tests
  tests=$(list_tests "$dir" "$@")
  local count
  count=$(echo "$tests" | grep -c . || true)
  if [ "$count" -eq 0 ]; then
    echo "$title: no tests selected"
    status=1
    return
  fi
  local started=$SECONDS
  local results
  results=$(for run in $(seq "$runs"); do
              echo "$tests" | while read -r number name; do echo "$number $name $run"; done
            done | shuf | xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1" "$2" "$3"' "$dir")
  local done failed
  done=$(echo "$results" | grep -c . || true)
  failed=$(echo "$results" | grep -c '^FAIL' || true)
  echo "$results" | grep '^FAIL' || true
  echo "$title: $count tests x $runs = $done runs, $failed failed, $((SECONDS - started)) s"
  total_runs=$((total_runs + done))
  total_failed=$((total_failed + failed))
  [ "$failed" -ne 0 ] && status=1
  return 0
}

started_all=$SECONDS
echo "=== $(nproc) cores kept busy; $jobs test processes at once"

TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
  stress "thread sanitizer, worker and device tests" "$tsan_dir" "$core_runs" -L core_threads

# The leak check is set by the tests themselves (tests/CMakeLists.txt); ctest
# also runs the window test programs to list their cases, and the GTK stack
# keeps memory of its own until exit.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  stress "address sanitizer with leak check, worker and device tests" "$asan_dir" "$core_runs" -L core_threads

TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan-gui.supp" G_SLICE=always-malloc \
  stress "thread sanitizer, cancelling window tests" "$tsan_dir" "$gui_runs" \
  -R '^(CloseDuringOperation[.]|ClosingWithAWorker[.]|DeviceOperations[.].*Cancel)'

stop_spinners
echo "stress: $total_runs runs, $total_failed failed, $((SECONDS - started_all)) s"
exit $status
