#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, then
# checks that every command the scripts and tests call is there. Quick when
# everything is installed already.
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils imagemagick
)
# Commands called by scripts/, tests/CMakeLists.txt and tests/e2e/, each with
# the package that brings it.
COMMANDS=(
  cmake:cmake ctest:cmake c++:build-essential make:build-essential
  wx-config:libwxgtk3.2-dev
  clang:clang clang++:clang
  xvfb-run:xvfb Xvfb:xvfb xauth:xauth
  xdotool:xdotool xwininfo:x11-utils import:imagemagick
  cmp:diffutils mktemp:coreutils seq:coreutils tr:coreutils tee:coreutils nproc:coreutils
  sed:sed grep:grep
)

# dpkg lists the packages it knows; one it has never heard of is not listed.
declare -A installed=()
while read -r name status; do
  [ "$status" = "ii" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    SUDO=(sudo)
  fi
  echo "setup: installing ${missing[*]}"
  install() {
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -q --no-install-recommends "${missing[@]}"
  }
  # Package lists that are missing or out of date: update them and try again.
  if ! install; then
    "${SUDO[@]}" apt-get update -q
    install || { echo "setup: could not install: ${missing[*]}" >&2; exit 1; }
  fi
fi

absent=()
for entry in "${COMMANDS[@]}"; do
  command -v "${entry%%:*}" >/dev/null 2>&1 || absent+=("${entry%%:*} (package ${entry#*:})")
done
if [ ${#absent[@]} -gt 0 ]; then
  for a in "${absent[@]}"; do echo "setup: missing command: $a" >&2; done
  exit 1
fi
