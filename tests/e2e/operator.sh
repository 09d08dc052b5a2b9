#!/usr/bin/env bash
# The whole tool as an operator uses it, driven from outside with the mouse
# and the keyboard (xdotool) on an X display:
#   read a device holding a known key base, save the list to a text file,
#   clear the device, load the file, write it, and compare the device's
#   memory with the image the program's codec lays out for those keys.
# Usage: operator.sh PROGRAM KB_MKDEVICE KEYFILE
set -euo pipefail
program=$1
mkdevice=$2
keys=$3

work=$(mktemp -d /tmp/kb-e2e.XXXXXX)
shots="$work/shots"
mkdir -p "$shots"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  if [ "${keep:-0}" = 1 ]; then echo "work files kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

step() { echo "--- $*"; }
fail() {
  echo "FAILED: $*"
  import -window root "$shots/failure.png" 2>/dev/null || true
  keep=1
  exit 1
}

# The visible window of the program with exactly this name (xdotool's own
# name search does not match non-ASCII names here).
find_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return 0; }
  done
  return 1
}
# Waits for it and prints its id.
window() {
  for _ in $(seq 1 150); do
    find_window "$1" && return 0
    sleep 0.1
  done
  return 1
}
gone() {
  for _ in $(seq 1 300); do
    find_window "$1" >/dev/null || return 0
    sleep 0.1
  done
  return 1
}
geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; }

# Menu titles and items of the main window, by position in its menu bar.
menu() {   # menu TITLE_X ITEM_INDEX
  geometry "$main"
  click $((X + $1)) $((Y + 12))
  click $((X + $1 + 20)) $((Y + 40 + 26 * $2))
}
FILE_MENU=20
OPS_MENU=95

# Answers the progress dialog's final wait with its Close button.
close_progress() {
  local d
  d=$(window 'Выполнение...') || fail "no progress dialog"
  # Without pacing the operation is over at once; give the dialog time to
  # show its final text and its Close button.
  sleep 1.5
  geometry "$d"
  click $((X + WIDTH - 60)) $((Y + HEIGHT - 25))
  gone 'Выполнение...' || fail "the progress dialog stayed"
}

# Types a path into the file dialog now shown.
choose_file() {
  local d
  d=$(window "$1") || fail "no file dialog '$1'"
  sleep 0.5
  xdotool windowfocus --sync "$d" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+l
  sleep 0.3
  xdotool type --delay 20 "$2"
  sleep 0.3
  import -window root "$shots/filedialog.png" 2>/dev/null || true
  xdotool key Return
  gone "$1" || fail "the file dialog stayed"
}

step "help request: the usage box, then exit code 255 without a main window"
"$program" --help > "$work/help.log" 2>&1 &
pid=$!
box=""
for _ in $(seq 1 100); do
  box=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1 || true)
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "no usage box"
sleep 0.5
[ "$(xdotool getwindowname "$box")" != "q7t_vavod" ] || fail "the main window opened"
import -window root "$shots/usage.png" 2>/dev/null || true
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
set +e
wait "$pid"
code=$?
set -e
pid=""
[ "$code" = 255 ] || fail "a help request ended with $code, not 255"

step "device with a known key base"
device="$work/ds1996.bin"
"$mkdevice" --layout read "$keys" "$device" >/dev/null
expected_image="$work/expected.bin"
"$mkdevice" --layout written "$keys" "$expected_image" >/dev/null
tr -d '\r' < "$keys" | grep -v '^$' | sed 's/$/\r/' > "$work/expected.txt"

cd "$work"
export TMEX_EMULATED_DS1996="$device"
export TMEX_EMULATED_PACING=0
"$program" --log > "$work/program.log" 2>&1 &
pid=$!
main=$(window 'q7t_vavod') || fail "the main window did not open"
xdotool windowfocus --sync "$main" 2>/dev/null || true

step "read the device"
menu $OPS_MENU 0
close_progress
sleep 0.5
import -window root "$shots/read.png"

step "save the list"
menu $FILE_MENU 1
choose_file 'Сохранение базы ключей' "$work/saved.txt"
sleep 0.5
[ -f "$work/saved.txt" ] || fail "no file was saved"
cmp "$work/saved.txt" "$work/expected.txt" || fail "the saved file differs from the key base"

step "clear the device"
menu $OPS_MENU 1
q=$(window 'Предупреждение') || fail "no clear question"
sleep 0.5
import -window root "$shots/question.png"
xdotool windowfocus --sync "$q" 2>/dev/null || true
xdotool key Return
close_progress
"$mkdevice" --layout clear "$work/cleared.bin" >/dev/null
cmp "$device" "$work/cleared.bin" || fail "the device does not hold the clear pattern"

step "load the file"
menu $FILE_MENU 0
choose_file 'Загрузка базы ключей' "$work/saved.txt"

step "write the list"
menu $OPS_MENU 2
close_progress
cmp "$device" "$expected_image" || fail "the device does not hold the image of the key base"

step "exit"
menu $FILE_MENU 2
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then fail "the program did not end"; fi
wait "$pid" || fail "the program ended with an error"
pid=""
echo "operator run passed"
