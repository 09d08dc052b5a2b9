#!/usr/bin/env bash
# Sets up, builds and starts the tool on its built-in emulated DS1996.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
exec build/q7t_vavod "$@"
