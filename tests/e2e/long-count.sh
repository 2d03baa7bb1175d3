#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A count that never ends under X: Run on /dev/zero, or on a FIFO that no one
# writes to (the open itself waits), keeps the window answering, and a way of
# ending the program ends the count silently with exit code 0.
#
# Usage: long-count.sh PROGRAM SOURCE END
#   SOURCE  zero   /dev/zero, typed into the file dialog
#           fifo   a FIFO without a writer, typed into the file dialog
#   END     sigterm    SIGTERM, as a session ends
#           close-box  a click on the close box: the window manager's close
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
source_kind=$2
end=$3

case $source_kind in
  zero) path=/dev/zero ;;
  fifo)
    path=$work/silent.fifo
    mkfifo "$path"
    ;;
  *) fail "unknown source: $source_kind" ;;
esac
case $end in sigterm | close-box) ;; *) fail "unknown way of ending: $end" ;; esac

start_desktop
start_app "$app"
wait_main_window

open_file_by_keyboard "$path"
# Leaving the file-name field and coming back by Tab selects it, and Ctrl+C
# makes the program the owner of the clipboard.
keys shift+Tab Tab ctrl+c
expect_clipboard "$(basename "$path")" "file-name field after File > Open"
# file name field -> count field -> Run button, Enter runs the count.
keys Tab Tab Return

# The count is under way: /dev/zero is open, or the open of the FIFO waits
# (the system call in progress is open or openat).
counting() {
  case $source_kind in
    zero) [[ $(readlink -f /proc/"$app_pid"/fd/* 2>/dev/null) == *"/dev/zero"* ]] ;;
    fifo) read -r call _ </proc/"$app_pid"/syscall && [[ $call == 2 || $call == 257 ]] ;;
  esac
}
wait_until "$STEP_DEADLINE" "count of $path under way" counting
# While it reads, the count lets events through: the program answers a request
# for the clipboard it owns, which only its window's thread can do. (An open
# that waits for a writer lets nothing through until a signal comes.)
if [[ $source_kind == zero ]]; then
  expect_clipboard "$(basename "$path")" "clipboard asked for during the count"
  log "the clipboard was answered during the count"
fi

# The window still repaints during the count: its title bar's close box is
# found, and the window still has its name.
app_windows_named Quorvale | grep -qx "$main_win" || fail "the main window lost its title during the count"

started=$(now)
case $end in
  sigterm) kill -TERM "$app_pid" ;;
  close-box)
    box=$(close_box_center "$main_win") || fail "no close box found in the title bar"
    read -r bx by <<<"$box"
    xdotool mousemove "$bx" "$by" click 1
    ;;
esac
expect_exit_code 0 "$end during the count of $path"
log "ended $(awk -v a="$(now)" -v b="$started" 'BEGIN { printf "%.2f", a - b }') s after $end"
