#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour
# sanitizers) and runs each for a bounded time. Exits non-zero when a target
# fails to build or finds a crash, a sanitizer report or a broken invariant.
#   scripts/fuzz.sh [BUILD_DIR]      (default build-fuzz)
#   FUZZ_SECONDS=60 scripts/fuzz.sh  (time per target, default 20)
set -uo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-fuzz}"
seconds="${FUZZ_SECONDS:-20}"

cmake -S fuzz -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j"$(nproc)" || exit 1

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
run() {   # run TARGET MAX_LEN SEED_DIR [libFuzzer options...]
  local target="$1" maxlen="$2" seeds="$3"; shift 3
  local corpus="$dir/corpus/$target" artifacts="$dir/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  cp -n "$seeds"/* "$corpus"/ 2>/dev/null
  echo "--- $target for ${seconds}s"
  if "$dir/$target" -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 \
       -artifact_prefix="$artifacts" -print_final_stats=1 "$@" "$corpus" > "$dir/$target.log" 2>&1; then
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "$dir/$target.log" | tail -2
  else
    tail -40 "$dir/$target.log"
    echo "FAILED: $target (artifacts in $artifacts)"
    status=1
  fi
}

# Image seeds: all 0xFF, all 0x00 and the clear pattern.
images="$dir/seeds/image"
mkdir -p "$images"
head -c 8192 /dev/zero | tr '\0' '\377' > "$images/ff"
head -c 8192 /dev/zero > "$images/zero"
{ printf '\x08\xaa\x00\x00\x00\x00\x01\x02'; head -c 8184 /dev/zero; } > "$images/clear"

run fuzz_key_line 256 fuzz/seeds/keyline
# Whole images from the start: the planes only matter at full length.
run fuzz_image 8192 "$images" -len_control=0
exit $status
