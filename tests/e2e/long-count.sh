#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A long count under X: Run on /dev/zero, on a FIFO that no one writes to (the
# open itself waits), or on a large export split across threads, keeps the
# window answering, and a way of ending the program ends the count silently
# with exit code 0, the other threads of the count with it.
#
# Usage: long-count.sh PROGRAM SOURCE END [FAULT_LIBRARY]
#   SOURCE  zero   /dev/zero, typed into the file dialog
#           fifo   a FIFO without a writer, typed into the file dialog
#           split  an 80 MiB export in the page cache, counted on every
#                  processor, each read held up by FAULT_LIBRARY
#   END     sigterm    SIGTERM, as a session ends
#           close-box  a click on the close box: the window manager's close
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
source_kind=$2
end=$3
fault_library=${4:-}

case $source_kind in
  zero) path=/dev/zero ;;
  fifo)
    path=$work/silent.fifo
    mkfifo "$path"
    ;;
  split)
    [[ -f $fault_library ]] || fail "no fault library at '$fault_library'"
    path=$work/large.txt
    for ((i = 1; i <= 1000; i++)); do
      printf 'Path: x\r\nMessage-ID: <%d@example.invalid>\r\nSubject: post\r\n\r\n%080d\r\n' "$i" 0
    done >"$work/block.txt"
    for ((i = 0; i < 640; i++)); do cat "$work/block.txt"; done >"$path"
    # Every read of the export takes 40 ms more, so the count lasts seconds.
    wrapper=$work/slow-quorvale
    fault_report=$work/fault-report
    printf '#!/bin/sh\nexec env LD_PRELOAD=%q ASAN_OPTIONS=verify_asan_link_order=0 QUORVALE_FAULT_PATH=%q QUORVALE_FAULT_CALL=slow-read QUORVALE_FAULT_NTH=40 QUORVALE_FAULT_REPORT=%q %q "$@"\n' \
      "$fault_library" "$path" "$fault_report" "$app" >"$wrapper"
    chmod +x "$wrapper"
    app=$wrapper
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

# The count is under way: the source is open, or the open of the FIFO waits
# (the system call in progress is open or openat). A split count has started
# a thread for each processor but the window's own.
counting() {
  case $source_kind in
    zero | split) [[ $(readlink -f /proc/"$app_pid"/fd/* 2>/dev/null) == *"$path"* ]] ;;
    fifo) read -r call _ </proc/"$app_pid"/syscall && [[ $call == 2 || $call == 257 ]] ;;
  esac
}
wait_until "$STEP_DEADLINE" "count of $path under way" counting
# The count's threads carry the program's name; Qt names its own threads.
counting_threads() {
  local task name main count=0
  main=$(cat /proc/"$app_pid"/comm 2>/dev/null) || return 0
  for task in /proc/"$app_pid"/task/*/comm; do
    name=$(cat "$task" 2>/dev/null) || continue
    [[ $name == "$main" ]] && count=$((count + 1))
  done
  echo "$count"
}
if [[ $source_kind == split ]] && (($(nproc) > 1)); then
  split_under_way() { (($(counting_threads) > 1)); }
  wait_until "$STEP_DEADLINE" "the count split across threads" split_under_way
  log "the count runs on $(counting_threads) threads"
fi
# While it reads, the count lets events through: the program answers a request
# for the clipboard it owns, which only its window's thread can do. (An open
# that waits for a writer lets nothing through until a signal comes.)
if [[ $source_kind != fifo ]]; then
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
# The split count stopped where it stood: far fewer reads than the whole
# export takes (one per 256 KiB), and no descriptor of it left open.
if [[ $source_kind == split ]]; then
  whole=$(($(stat -c %s "$path") / (256 * 1024)))
  report=$(cat "$fault_report" 2>/dev/null) || fail "the fault library wrote no report"
  reads=$(sed -n 's/.*calls=//p' <<<"$report")
  log "the count made $reads of the $whole reads the whole export takes"
  ((reads < whole * 3 / 4)) || fail "the count went on after $end: $reads of $whole reads made"
  [[ $report == open=0* ]] || fail "the export was left open: $report"
fi
