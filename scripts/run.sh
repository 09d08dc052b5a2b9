#!/usr/bin/env bash
# Sets up, builds the program and the device tool (no tests, no benchmarks)
# and starts the tool on its built-in emulated DS1996. The emulated device
# gets a small demo key base the first time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build --target q7t_vavod --target kb_mkdevice
device="${TMEX_EMULATED_DS1996:-${XDG_DATA_HOME:-$HOME/.local/share}/q7t_vavod/ds1996.bin}"
if [ ! -e "$device" ]; then
  mkdir -p "$(dirname "$device")"
  build/kb_mkdevice tools/demo-keys.txt "$device"
fi
exec build/q7t_vavod "$@"
