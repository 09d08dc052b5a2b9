#!/usr/bin/env bash
# Configures and builds one tree: every target, or only the ones named.
#   scripts/build.sh DIR [--target NAME]... [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$1"; shift
targets=()
while [ $# -gt 0 ] && [ "$1" = --target ]; do
  targets+=(--target "$2"); shift 2
done
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
