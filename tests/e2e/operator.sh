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

# The visible windows of the program, one id a line.
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true; }
# The visible window of the program with exactly this name (xdotool's own
# name search does not match non-ASCII names here).
find_window() {
  local w
  for w in $(windows); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return 0; }
  done
  return 1
}
# Waits for it (at most about 30 s) and prints its id.
window() {
  for _ in $(seq 1 300); do
    find_window "$1" && return 0
    sleep 0.1
  done
  return 1
}
# Polls the command given until it succeeds, at most $1 tenths of a second.
until_true() {
  local n=$1; shift
  for _ in $(seq 1 "$n"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }
click() { xdotool mousemove --sync "$1" "$2" click 1; }
mapped() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
unmapped() { ! mapped "$1"; }

# A popup menu is an override-redirect window of the program that was not
# there before the click on its title.
new_popup() {   # new_popup WINDOWS_BEFORE
  local w
  for w in $(windows); do
    case " $1 " in *" $w "*) continue ;; esac
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' && { echo "$w"; return 0; }
  done
  return 1
}
# Chooses item ITEM_INDEX of the menu whose title is TITLE_X pixels into the
# menu bar, the menu holding ITEMS items of equal height. A title click that
# opens no menu and an item click that leaves the menu open are repeated.
menu() {   # menu TITLE_X ITEM_INDEX ITEMS
  local before popup attempt
  for attempt in 1 2 3 4 5; do
    before=" $(windows | tr '\n' ' ') "
    geometry "$main"
    click $((X + $1)) $((Y + 12))
    popup=$(until_true 100 new_popup "$before") || continue
    geometry "$popup"
    for _ in 1 2 3; do
      click $((X + 20)) $((Y + HEIGHT * (2 * $2 + 1) / (2 * $3)))
      until_true 50 unmapped "$popup" && return 0
    done
    xdotool key Escape
    until_true 50 unmapped "$popup" || true
  done
  fail "menu item $2 of the menu at $1 could not be chosen"
}
FILE_MENU=20
OPS_MENU=95

# The worker of a device operation is a thread without a name of its own;
# the library creates it (waiting to be started) before the progress dialog
# shows. Threads of the GTK stack carry names of their own.
unnamed_threads() {
  local t name
  name=$(basename "$program" | cut -c1-15)
  for t in /proc/"$pid"/task/*; do
    [ "${t##*/}" = "$pid" ] && continue
    [ "$(cat "$t/comm" 2>/dev/null)" = "$name" ] && echo "${t##*/}"
  done
  return 0
}
no_new_thread() {   # no_new_thread THREADS_BEFORE
  local t
  for t in $(unnamed_threads); do
    case " $1 " in *" $t "*) ;; *) return 1 ;; esac
  done
  return 0
}
threads_before=""
note_threads() { threads_before=" $(unnamed_threads | tr '\n' ' ') "; }

# Answers the progress dialog's final wait with its Close button, once the
# operation's thread has ended. A click that comes before the window has
# taken the end of the operation is taken as a Cancel of an operation that
# is already over and changes nothing; it is then repeated (a click after
# the dialog has gone falls on the main window's list and only selects).
close_progress() {
  local d
  d=$(window 'Выполнение...') || fail "no progress dialog"
  until_true 1200 no_new_thread "$threads_before" || fail "the operation did not end"
  for _ in $(seq 1 10); do
    find_window 'Выполнение...' >/dev/null || return 0
    geometry "$d"
    click $((X + WIDTH - 60)) $((Y + HEIGHT - 25))
    until_true 15 unmapped "$d" && return 0
  done
  fail "the progress dialog stayed"
}

# Types a path into the name field of the file dialog now shown (the save
# dialog's name field and the open dialog's location field both take a
# whole path) and answers it with Return. A Return that only closes the
# field's completion list leaves the dialog open; it is then pressed again
# (one more Return after the dialog has gone reaches the main window's list
# and does nothing there).
choose_file() {   # choose_file TITLE PATH open|save
  local d
  d=$(window "$1") || fail "no file dialog '$1'"
  xdotool windowfocus --sync "$d" 2>/dev/null || true
  if [ "$3" = open ]; then
    xdotool key --clearmodifiers ctrl+l
  fi
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$2"
  import -window root "$shots/filedialog.png" 2>/dev/null || true
  for _ in $(seq 1 10); do
    mapped "$d" || return 0
    xdotool key Return
    until_true 15 unmapped "$d" && return 0
  done
  fail "the file dialog stayed"
}

# Answers a message box with Return (its default button); a Return the box
# has not taken is pressed again while the box is still there.
answer() {
  for _ in 1 2 3 4 5; do
    mapped "$1" || return 0
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool key Return
    until_true 50 unmapped "$1" && return 0
  done
  fail "the message box stayed"
}

step "help request: the usage box, then exit code 255 without a main window"
"$program" --help > "$work/help.log" 2>&1 &
pid=$!
first_window() { windows | head -1 | grep .; }
box=$(until_true 300 first_window) || fail "no usage box"
import -window root "$shots/usage.png" 2>/dev/null || true
for w in $(windows); do
  [ "$(xdotool getwindowname "$w" 2>/dev/null)" != "q7t_vavod" ] || fail "the main window opened"
done
answer "$box"
ended() { ! kill -0 "$pid" 2>/dev/null; }
until_true 300 ended || fail "the program did not end after the usage box"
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
"$mkdevice" --layout clear "$work/cleared.bin" >/dev/null

cd "$work"
export TMEX_EMULATED_DS1996="$device"
export TMEX_EMULATED_PACING=0
"$program" --log > "$work/program.log" 2>&1 &
pid=$!
main=$(window 'q7t_vavod') || fail "the main window did not open"
xdotool windowfocus --sync "$main" 2>/dev/null || true

step "read the device"
note_threads
menu $OPS_MENU 0 3
close_progress
# With --log the read leaves its raw image in the working directory once
# the dialog is closed.
same() { cmp -s "$1" "$2"; }
until_true 300 same rd1996bin.bin "$device" || fail "the raw dump differs from the device"
import -window root "$shots/read.png" 2>/dev/null || true

step "save the list"
menu $FILE_MENU 1 3
choose_file 'Сохранение базы ключей' "$work/saved.txt" save
until_true 300 same "$work/saved.txt" "$work/expected.txt" || {
  [ -f "$work/saved.txt" ] || fail "no file was saved"
  cmp "$work/saved.txt" "$work/expected.txt"
  fail "the saved file differs from the key base"
}

step "clear the device"
note_threads
menu $OPS_MENU 1 3
q=$(window 'Предупреждение') || fail "no clear question"
import -window root "$shots/question.png" 2>/dev/null || true
answer "$q"
close_progress
cmp "$device" "$work/cleared.bin" || fail "the device does not hold the clear pattern"

step "load the file"
menu $FILE_MENU 0 3
choose_file 'Загрузка базы ключей' "$work/saved.txt" open

step "write the list"
note_threads
menu $OPS_MENU 2 3
close_progress
cmp "$device" "$expected_image" || fail "the device does not hold the image of the key base"

step "exit"
menu $FILE_MENU 2 3
until_true 300 ended || fail "the program did not end"
wait "$pid" || fail "the program ended with an error"
pid=""
echo "operator run passed"
