#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A long count's feedback as a user and a screen reader get it. F5 starts
# the count of a slow source; once the count has lasted half a second a
# progress bar shows below the controls, the window grows by its height, Run
# reads "Cancel" and the frame is busy, all read over AT-SPI. Escape cancels:
# the source is closed within half a second, the count field stays empty, no
# box shows and the window is as before. Then F5 counts a small export: the
# count field shows the number, and its name, which tells the number with the
# caption, changes with the event a screen reader hears
# (object:property-change:accessible-name).
#
# Usage: progress.sh PROGRAM SOURCE [FAULT_LIBRARY]
#   SOURCE  fifo  a FIFO whose writer sends a post now and then: the bar is a
#                 busy indicator, as a FIFO has no size
#           file  a 24 MiB export whose every read FAULT_LIBRARY holds up:
#                 the bar shows the share of its size read
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
source_kind=$2
fault_library=${3:-}

case $source_kind in
  fifo)
    slow=$work/slow.fifo
    mkfifo "$slow"
    # A post every 0.2 s for a minute, then the end; the writer goes when the
    # reader does (SIGPIPE).
    (for ((i = 0; i < 300; i++)); do
      printf 'Message-ID: <%d@example.invalid>\r\nbody\r\n' "$i"
      sleep 0.2
    done >"$slow") 2>/dev/null &
    background_pids+=("$!")
    # Qt's busy indicator: a bar from 0 to 0.
    bar_pattern='bar\|True\|0\|0\|.*'
    ;;
  file)
    [[ -f $fault_library ]] || fail "no fault library at '$fault_library'"
    slow=$work/large.txt
    for ((i = 1; i <= 1000; i++)); do
      printf 'Path: x\r\nMessage-ID: <%d@example.invalid>\r\nSubject: post\r\n\r\n%080d\r\n' "$i" 0
    done >"$work/block.txt"
    for ((i = 0; i < 192; i++)); do cat "$work/block.txt"; done >"$slow"
    # Every read of the export takes 40 ms more, so the count lasts seconds.
    wrapper=$work/slow-quorvale
    fault_report=$work/fault-report
    printf '#!/bin/sh\nexec env LD_PRELOAD=%q ASAN_OPTIONS=verify_asan_link_order=0 QUORVALE_FAULT_PATH=%q QUORVALE_FAULT_CALL=slow-read QUORVALE_FAULT_NTH=40 QUORVALE_FAULT_REPORT=%q %q "$@"\n' \
      "$fault_library" "$slow" "$fault_report" "$app" >"$wrapper"
    chmod +x "$wrapper"
    app=$wrapper
    # The share read, past its start and short of its end.
    bar_pattern='bar\|True\|0\|100\|([1-9]|[1-9][0-9])'
    ;;
  *) fail "unknown source: $source_kind" ;;
esac
export_file=$work/three.txt
printf 'Message-ID: <1@x>\r\n\r\nMessage-ID: <2@x>\r\nMessage-ID: <3@x>\r\n' >"$export_file"

start_desktop
start_accessibility_bus
start_app "$app"
wait_main_window
read -r _ _ _ height_before <<<"$(outer_geometry "$main_win")"

# Prints what a screen reader learns of the window, one line each:
#   frame|busy            the main window's frame and whether it is busy
#   bar|SHOWING|MIN|MAX|VALUE   the progress bar, when it is in the tree
#   button|NAME           the push button's name
#   count|NAME|TEXT       the count field (the field labelled "Number of Posts")
atspi_window() {
  atspi_query <<'PY'
for node in program_nodes():
    role = node.getRole()
    states = node.getState()
    if role == pyatspi.ROLE_FRAME:
        print("frame|%s" % states.contains(pyatspi.STATE_BUSY))
    elif role == pyatspi.ROLE_PROGRESS_BAR:
        value = node.queryValue()
        print("bar|%s|%g|%g|%g" % (states.contains(pyatspi.STATE_SHOWING),
                                   value.minimumValue, value.maximumValue,
                                   value.currentValue))
    elif role == pyatspi.ROLE_PUSH_BUTTON:
        print("button|%s" % node.name)
    elif role == pyatspi.ROLE_TEXT and node.name.startswith("Number of Posts"):
        print("count|%s|%s" % (node.name, node.queryText().getText(0, -1)))
PY
}

report=
seen() {
  report=$(atspi_window 2>"$work/atspi.err") || return 1
  grep -Eqx "$1" <<<"$report"
}

# press_run CHECK...: presses F5 until CHECK holds. The window manager may
# hand the focus back after the file dialog a moment before the program takes
# it as its own, and a key in between is lost; a second F5 while the count
# runs does nothing.
press_run() {
  local _
  for _ in 1 2 3 4 5; do
    keys F5
    poll_for 2 "$@" && return 0
  done
  return 1
}

open_file_by_keyboard "$slow"
source_open() { [[ $(readlink -f /proc/"$app_pid"/fd/* 2>/dev/null) == *"$slow"* ]]; }
press_run source_open || fail "F5 did not start the count of $slow"
poll_for "$STEP_DEADLINE" seen "$bar_pattern" ||
  fail "no progress bar like '$bar_pattern' over AT-SPI: '$report' $(head -c 500 "$work/atspi.err")"
# A screen reader's view follows the window's events: what changed with the
# bar may come a moment later.
poll_for "$STEP_DEADLINE" seen 'frame\|True' || fail "the frame is not busy during the count: '$report'"
poll_for "$STEP_DEADLINE" seen 'button\|Cancel' || fail "Run does not read Cancel: '$report'"
log "over AT-SPI during the count: ${report//$'\n'/; }"
read -r _ _ _ height_during <<<"$(outer_geometry "$main_win")"
((height_during > height_before)) ||
  fail "the window did not grow for the bar: $height_before then $height_during"
log "the window grew from $height_before to $height_during pixels for the bar"
if [[ -n ${QUORVALE_E2E_ARTIFACTS:-} ]]; then
  mkdir -p "$QUORVALE_E2E_ARTIFACTS"
  read -r wx wy ww wh <<<"$(outer_geometry "$main_win")"
  import -window root -crop "${ww}x${wh}+${wx}+${wy}" +repage \
    "$QUORVALE_E2E_ARTIFACTS/quorvale-progress-$source_kind.png" 2>/dev/null || true
fi

started=$(now)
keys Escape
source_closed() { ! source_open; }
wait_until "$STEP_DEADLINE" "$slow closed after Escape" source_closed
closed=$(awk -v a="$(now)" -v b="$started" 'BEGIN { printf "%.2f", a - b }')
log "$slow was closed $closed s after Escape"
# In a sanitizer build, where everything runs several times slower, only the
# order is checked: the source was open up to Escape and closed after it.
if [[ ${QUORVALE_E2E_SANITIZED:-0} != 1 ]]; then
  later_than "$closed" 0.5 && fail "$slow was closed only $closed s after Escape"
fi

poll_for "$STEP_DEADLINE" seen 'frame\|False' || fail "the frame stays busy: '$report'"
poll_for "$STEP_DEADLINE" seen 'button\|Run' || fail "Run's caption after Cancel: '$report'"
bar_hidden() { seen 'bar\|False\|.*' || ! grep -q '^bar|' <<<"$report"; }
poll_for "$STEP_DEADLINE" bar_hidden || fail "the bar still shows after Cancel: '$report'"
grep -qx 'count|Number of Posts|' <<<"$report" || fail "count field after Cancel: '$report'"
read -r _ _ _ height_after <<<"$(outer_geometry "$main_win")"
((height_after == height_before)) ||
  fail "the window did not shrink back: $height_before before, $height_after after"
[[ $(active_window) == "$main_win" ]] || fail "another window (a box?) is active after Cancel"
log "after Escape: ${report//$'\n'/; }"

# F5 counts a regular file; the count's name tells the number, with the
# event a screen reader listens for.
open_file_by_keyboard "$export_file"
timeout 30 "$atspi_python" - "$app_pid" >"$work/names" 2>"$work/listener.err" <<'PY' &
import sys
import pyatspi

pid = int(sys.argv[1])


def on_name(event):
    if event.source.get_process_id() != pid:
        return
    # Qt sends the object itself with the event: its new name is the name now.
    name = event.source.name
    print("%s|%s" % (event.source.getRoleName(), name), flush=True)
    if name.startswith("Number of Posts:"):
        pyatspi.Registry.stop()


pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")
print("listening", flush=True)
pyatspi.Registry.start()
PY
listener=$!
background_pids+=("$listener")
wait_until "$STEP_DEADLINE" "the AT-SPI listener" grep -q '^listening' "$work/names"
press_run seen 'count\|Number of Posts: 3\|3' ||
  fail "the count of 3 posts over AT-SPI: '$report'"
log "after F5: ${report//$'\n'/; }"
announced() { grep -q '|Number of Posts: 3$' "$work/names"; }
poll_for "$STEP_DEADLINE" announced ||
  fail "no name change event for the count: '$(cat "$work/names")' $(head -c 300 "$work/listener.err")"
log "name change events: $(grep -v '^listening' "$work/names" | tr '\n' ';')"

keys alt+f
keys e
expect_exit_code 0 "File > Exit"
