#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A long count under X: Run on /dev/zero, on a FIFO that no one writes to (the
# open itself waits), on a FIFO whose writer is silent, on a silent pipe on
# standard input, or on a large export split across threads, keeps the window
# alive: it repaints after being covered and answers requests. A way of
# ending the program ends the count silently with exit code 0, the other
# threads of the count with it.
#
# Usage: long-count.sh PROGRAM SOURCE END [FAULT_LIBRARY]
#   SOURCE  zero         /dev/zero, typed into the file dialog
#           fifo         a FIFO without a writer, typed into the file dialog
#           fifo-silent  a FIFO whose writer never writes, typed likewise
#           stdin-pipe   a pipe on standard input that nothing is written to,
#                        as `sleep 300 | quorvale` gives it; no file is chosen
#           split        an 80 MiB export in the page cache, counted on every
#                        processor, each read held up by FAULT_LIBRARY
#   END     sigterm    SIGTERM, as a session ends
#           sighup     SIGHUP, as the terminal goes away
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
  fifo-silent)
    path=$work/silent.fifo
    mkfifo "$path"
    # Opened for reading and writing, the script's end does not wait for the
    # program's; it stays open, and silent, until the script ends.
    exec 3<>"$path"
    ;;
  stdin-pipe)
    path=
    exec 3< <(exec sleep 300)
    background_pids+=("$!")
    export APP_STDIN=/dev/fd/3
    ;;
  split)
    [[ -f $fault_library ]] || fail "no fault library at '$fault_library'"
    path=$work/large.txt
    for ((i = 1; i <= 1000; i++)); do
      printf 'Path: x\r\nMessage-ID: <%d@example.invalid>\r\nSubject: post\r\n\r\n%080d\r\n' "$i" 0
    done >"$work/block.txt"
    for ((i = 0; i < 640; i++)); do cat "$work/block.txt"; done >"$path"
    # Every read of the export takes 300 ms more, so the count lasts long past
    # the checks below (its progress bar shows after half a second).
    wrapper=$work/slow-quorvale
    fault_report=$work/fault-report
    printf '#!/bin/sh\nexec env LD_PRELOAD=%q ASAN_OPTIONS=verify_asan_link_order=0 QUORVALE_FAULT_PATH=%q QUORVALE_FAULT_CALL=slow-read QUORVALE_FAULT_NTH=300 QUORVALE_FAULT_REPORT=%q %q "$@"\n' \
      "$fault_library" "$path" "$fault_report" "$app" >"$wrapper"
    chmod +x "$wrapper"
    app=$wrapper
    ;;
  *) fail "unknown source: $source_kind" ;;
esac
case $end in sigterm | sighup | close-box) ;; *) fail "unknown way of ending: $end" ;; esac

start_desktop
start_app "$app"
wait_main_window

if [[ -n $path ]]; then
  open_file_by_keyboard "$path"
  # Leaving the file-name field and coming back by Tab selects it, and Ctrl+C
  # makes the program the owner of the clipboard.
  keys shift+Tab Tab ctrl+c
  expect_clipboard "$(basename "$path")" "file-name field after File > Open"
fi
# The window before the count, which grows by the progress bar's height once
# the count has lasted half a second.
read -r wx wy ww wh <<<"$(outer_geometry "$main_win")"
# file name field -> count field -> Run button, Enter runs the count.
keys Tab Tab Return

# Whether a thread of the program is in the system call numbered $1 or $2.
in_system_call() {
  local task call
  for task in /proc/"$app_pid"/task/*/syscall; do
    read -r call _ <"$task" 2>/dev/null || continue
    [[ $call == "$1" || $call == "$2" ]] && return 0
  done
  return 1
}
# The count is under way: the source is open, the open of the FIFO waits (a
# thread is in open or openat), or a thread waits in read for the pipe.
counting() {
  case $source_kind in
    zero | split | fifo-silent) [[ $(readlink -f /proc/"$app_pid"/fd/* 2>/dev/null) == *"$path"* ]] ;;
    fifo) in_system_call 2 257 ;;
    stdin-pipe) in_system_call 0 0 ;;
  esac
}
wait_until "$STEP_DEADLINE" "count of ${path:-standard input} under way" counting
if [[ $source_kind == split ]] && (($(nproc) > 1)); then
  # The window's thread, the count's own and at least one more.
  split_under_way() { (($(counting_threads) > 2)); }
  wait_until "$STEP_DEADLINE" "the count split across threads" split_under_way
  log "the count runs on $(counting_threads) threads"
fi
# While it counts, the window's thread goes on: the program answers a request
# for the clipboard it owns, which only that thread can do.
if [[ -n $path ]]; then
  expect_clipboard "$(basename "$path")" "clipboard asked for during the count"
  log "the clipboard was answered during the count"
fi

# The window repaints after being covered: another window is put over it and
# taken away, and the window looks as it did before. (X keeps nothing of a
# covered window; what shows there again is what the program paints.)
# The count's progress shows first (the bar below the controls, a busy
# indicator that moves, and Run reading "Cancel"); what lies above the bar,
# the window as it was before, is compared.
grown() {
  local height
  read -r _ _ _ height <<<"$(outer_geometry "$main_win")"
  ((height > wh))
}
wait_until "$STEP_DEADLINE" "the progress bar below the controls" grown
shoot_window() { import -window root -crop "${ww}x${wh}+${wx}+${wy}" +repage "$1" 2>/dev/null; }
shoot_window "$work/before-cover.png" || fail "no screenshot of the window before covering it"
xmessage -geometry "${ww}x${wh}+${wx}+${wy}" -bg black -fg white -name cover \
  "$(printf '%*s' 300 '' | tr ' ' '#')" &
cover_pid=$!
background_pids+=("$cover_pid")
covered() {
  shoot_window "$work/covered.png" || return 1
  [[ $(compare -metric AE "$work/before-cover.png" "$work/covered.png" null: 2>&1) != 0 ]]
}
wait_until "$STEP_DEADLINE" "window over the main window" covered
kill "$cover_pid"
wait "$cover_pid" 2>/dev/null || true
difference=
repainted() {
  shoot_window "$work/after-cover.png" || return 1
  difference=$(compare -metric AE "$work/before-cover.png" "$work/after-cover.png" null: 2>&1)
  [[ $difference == 0 ]]
}
poll_for "$STEP_DEADLINE" repainted ||
  fail "the window did not repaint after being covered: $difference pixels differ"
log "the window repainted after being covered during the count"

if [[ $end == close-box ]]; then
  box=$(close_box_center "$main_win") || fail "no close box found in the title bar"
  read -r bx by <<<"$box"
  xdotool mousemove "$bx" "$by"
fi
# The count is still under way when the end comes, so that it is the end
# that stops it.
counting || fail "the count of ${path:-standard input} ended before $end"
started=$(now)
case $end in
  sigterm) kill -TERM "$app_pid" ;;
  sighup) kill -HUP "$app_pid" ;;
  close-box) xdotool click 1 ;;
esac
# The window goes within a second; the process's own exit may take longer in
# a sanitizer build, whose leak check runs then. There, where everything runs
# several times slower, only the order counts: the count was under way when
# the end came, and the window went after it.
wait_window_gone "$main_win" "the main window"
gone=$(awk -v a="$(now)" -v b="$started" 'BEGIN { printf "%.2f", a - b }')
log "the window went $gone s after $end"
if [[ ${QUORVALE_E2E_SANITIZED:-0} != 1 ]]; then
  later_than "$gone" 1 && fail "the window went only $gone s after $end"
fi
expect_exit_code 0 "$end during the count of ${path:-standard input}"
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
